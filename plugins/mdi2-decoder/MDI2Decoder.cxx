/*
 * Decodes an MADC bank into ADC and TDC lists and the end-of-event time stamp of the flow event.
 * Init binds each property to a member so the flow event reads the data in place. ClearValues
 * empties the per-event lists but keeps timestamp_. DecodeWords classifies each 32-bit word by
 * kind: headers are reported, ADC data go to adc_, TDC data append bus and value, and end-of-event
 * words set the time stamp.
 */
#include "MDI2Decoder.h"

#include <pulseflow/boards/MadcWords.h>
#include <pulseflow/boards/WordReports.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>

#include <iostream>

MDI2Decoder::MDI2Decoder(const std::string& name) : BankDecoder(name, Adoption::kPlain) {
    description = "Decode Midas events from MDI2 modules";
    AddFlowEventInput();
    AddEventInput();
    AddBankInput();
    outputs.emplace_back("fevent", pf::kFlowEvent, "Decoded MDI2 FlowEvent");
    Instantiated();
}

void MDI2Decoder::Init() {
    FlowEvent& event = BeginProperties();
    event["ADCBusNo"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 2, 2), &adc_.bus);
    event["TDCBusNo"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 2, 2), &tdcBus_);
    event["ADCSampleNo"] = FlowProperty(pf::kVectorShort, FlowBinning(), &adc_.channels);
    event["ADCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 4096, 4096), &adc_.values);
    event["TDCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 4096, 4096), &tdcValues_);
    event["Overflow"] = FlowProperty(pf::kVectorShort, FlowBinning(), &adc_.overflows);
    event["MTimestamp"] = FlowProperty(pf::kInt, FlowBinning(), &timestamp_);
    event.SetBinnings();
}

void MDI2Decoder::ClearValues() {
    adc_.Clear();
    tdcBus_.clear();
    tdcValues_.clear();
}

void MDI2Decoder::DecodeWords(const boards::BankWords& words) {
    namespace madc = boards::madc;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t word = words[i];
        switch (madc::WordKind(word)) {
        case madc::kHeader:
            madc::ReportHeader(word, GetName());
            break;
        case madc::kData:
            switch (madc::DataWordKind(word)) {
            case madc::kAdcDatum:
                adc_.Add(word);
                break;
            case madc::kTdcDatum:
                // An overflowing TDC datum is still stored after the message is printed.
                if (madc::Overflow(word)) std::cout << "TDC overflow!" << std::endl;
                tdcBus_.push_back(static_cast<short>(madc::Bus(word)));
                tdcValues_.push_back(static_cast<short>(madc::Value(word)));
                break;
            // Other data-word kinds are ignored without a report.
            default:
                break;
            }
            break;
        case madc::kEndOfEvent:
            // The last end-of-event word of a bank wins; a bank without one keeps the previous
            // time stamp, since ClearValues leaves it.
            timestamp_ = static_cast<std::int32_t>(madc::EndOfEventTimestamp(word));
            break;
        // Words of any other kind are skipped silently.
        default:
            break;
        }
    }
}

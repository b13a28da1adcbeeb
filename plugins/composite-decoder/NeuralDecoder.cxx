/*
 * Decodes the banks of each MIDAS event into member buffers that the flow event's properties point
 * at, then sends the flow event. The constructor declares the inputs and one flow-event output,
 * and Init binds each property to a member by address. Decode runs the five bank steps in a fixed
 * order, then the ADC–TDC matching and the per-channel ADC time stamps, then sends. A bank step
 * resets the flow event and clears its own buffers only when its bank is present, so the buffers
 * of an absent bank keep the values of the last event that had one.
 */
#include "NeuralDecoder.h"

#include <pulseflow/boards/IO32Words.h>
#include <pulseflow/boards/MadcWords.h>
#include <pulseflow/boards/V1190Words.h>
#include <pulseflow/boards/V785Words.h>
#include <pulseflow/boards/WordReports.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>

namespace {

constexpr const char* kIO32Bank = "IO32";
constexpr const char* kAdcBank = "ADC0";
constexpr const char* kTdcBank = "TDC0";
constexpr const char* kMadcBank = "MADC";
// A pattern with a one-digit index, handed to the VF48 bank reader.
constexpr const char* kVF48Banks = "WFA%1d";

/// The IO32 time-stamp channel of the ADC gates.
constexpr std::size_t kAdcGateChannel = 1;

} // namespace

NeuralDecoder::NeuralDecoder(const std::string& name)
    : BankDecoder(name, Adoption::kPlain), vf48Banks_(kVF48Banks) {
    description = "Decode Midas events from IO32 modules";
    AddFlowEventInput();
    AddEventInput();
    outputs.emplace_back("fevent", pf::kFlowEvent, "Decoded IO32 FlowEvent");
    Instantiated();
}

void NeuralDecoder::Init() {
    // Sized before the element addresses below are taken; resizing it later could reallocate it
    // and leave those properties pointing at moved vectors.
    io32_.timestamps.resize(boards::io32::kTimestampChannels);
    FlowEvent& event = BeginProperties();
    const FlowBinning none;
    event["Scaler"] = FlowProperty(pf::kVectorInt, none, &io32_.scalers);
    event["ProtonTime"] = FlowProperty(pf::kVectorInt, none, &io32_.timestamps[0]);
    event["ADCTime"] = FlowProperty(pf::kVectorInt, none, &io32_.timestamps[kAdcGateChannel]);
    event["MADCTime"] = FlowProperty(pf::kVectorInt, none, &io32_.timestamps[2]);
    // Channel 3 gets this name too, and the VF48 times below take it over: its time stamps are
    // decoded but not published.
    event["VFTime"] = FlowProperty(pf::kVectorInt, none, &io32_.timestamps[3]);
    event["ScTimestamp"] = FlowProperty(pf::kUInt32, none, &io32_.scalerTimestamp);
    event["TDCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 128, 128), &tdc_.channels);
    event["TDCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 262144, 262144), &tdc_.values);
    event["ADCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 32, 32), &adc_.channels);
    event["ADCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 4096, 4096), &adc_.values);
    event["VFModuleIndex"] = FlowProperty(pf::kVectorShort, none, &vf48_.moduleIndex);
    event["VFChannel"] = FlowProperty(pf::kVectorShort, none, &vf48_.channel);
    event["VFSignal"] = FlowProperty(pf::kVectorVectorShort, none, &vf48_.signal);
    event["VFTime"] = FlowProperty(pf::kVectorShort, none, &vf48_.time);
    event["VFTimestamps"] = FlowProperty(pf::kVectorInt, none, &vf48_.timestamp);
    event["VFPulseheight"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 1024, 1024), &vf48_.pulseHeight);
    event["VFCharge"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 2048, 2048), &vf48_.charge);
    event["VFPedestal"] = FlowProperty(pf::kVectorFloat, none, &vf48_.pedestal);
    event["VFWidth"] = FlowProperty(pf::kVectorShort, none, &vf48_.width);
    event["MADCBusNo"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 2, 2), &madc_.bus);
    event["MADCSampleNo"] = FlowProperty(pf::kVectorShort, none, &madc_.channels);
    event["MADCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 4096, 4096), &madc_.values);
    event["MOverflow"] = FlowProperty(pf::kVectorShort, none, &madc_.overflows);
    event["TDCmatched"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 262144, 262144), &tdcMatched_);
    event["ADCTimeMatched"] = FlowProperty(pf::kVectorInt, none, &adcTimeMatched_);
    // Runs only after every property exists.
    event.SetBinnings();
}

void NeuralDecoder::Decode(TMidasEvent& event) {
    EnsureProperties();
    decodeIO32(&event);
    decodeV785(&event);
    decodeV1190(&event);
    decodeMDI2(&event);
    decodeVF48(&event);
    // Matches this event's adc_ and tdc_, either of which may still hold an earlier event's data
    // when its bank was absent.
    matcher_.Match(adc_, tdc_, tdcMatched_);
    adcTimeMatched_.clear();
    // Each time stamp is repeated kAdcChannels times, so N stamps give N * kAdcChannels entries.
    if (io32_.timestamps.size() > kAdcGateChannel)
        for (const std::int32_t stamp : io32_.timestamps[kAdcGateChannel])
            adcTimeMatched_.insert(adcTimeMatched_.end(), composite::kAdcChannels, stamp);
    // Sent for every event, whichever steps found their bank.
    SendFlowEvent(0);
}

boards::BankWords NeuralDecoder::Locate(const TMidasEvent* event, const char* name) const {
    // A null event yields an empty BankWords, which counts as not found.
    return event ? boards::LocateWords(*event, name, GetName()) : boards::BankWords();
}

template <class Clear, class Word>
int NeuralDecoder::EachWord(const TMidasEvent* event, const char* name, Clear clear, Word word) {
    const boards::BankWords words = Locate(event, name);
    // An absent bank returns before the reset, so neither the flow event nor the step's buffers
    // are touched.
    if (!words.found()) return 1;
    CurrentFlowEvent()->Reset();
    clear();
    for (std::size_t i = 0; i < words.size(); ++i) word(words[i]);
    return 0;
}

int NeuralDecoder::decodeIO32(TMidasEvent* event) {
    // A bank of two words or fewer counts as absent and leaves even the flow event as it is.
    const boards::BankWords words = Locate(event, kIO32Bank);
    if (words.size() <= boards::io32::kScalerCountIndex) return 1;
    CurrentFlowEvent()->Reset();
    io32_.Clear();
    io32_.Decode(words, GetName());
    return 0;
}

int NeuralDecoder::decodeV785(TMidasEvent* event) {
    namespace v785 = boards::v785;
    return EachWord(
        event, kAdcBank, [this] { adc_.Clear(); },
        [this](std::uint32_t word) {
            // Words that are not data go to the reporter instead of being stored.
            if (v785::Type(word) == v785::kDatum)
                adc_.Add(v785::Channel(word), static_cast<short>(v785::Value(word)));
            else
                v785::ReportWord(word);
        });
}

int NeuralDecoder::decodeV1190(TMidasEvent* event) {
    namespace v1190 = boards::v1190;
    return EachWord(
        event, kTdcBank, [this] { tdc_.Clear(); },
        [this](std::uint32_t word) {
            // Only hits with the edge bit clear are stored; the time is cut to its low 16 bits
            // through uint16 and then stored as a short.
            if (v1190::Type(word) != v1190::kHit)
                v1190::ReportWord(word);
            else if (!v1190::Edge(word))
                tdc_.Add(v1190::Channel(word),
                         static_cast<short>(static_cast<std::uint16_t>(v1190::Time(word))));
        });
}

int NeuralDecoder::decodeMDI2(TMidasEvent* event) {
    namespace madc = boards::madc;
    return EachWord(
        event, kMadcBank, [this] { madc_.Clear(); },
        [this](std::uint32_t word) {
            // Every word goes to the header reporter; only ADC data words are kept.
            madc::ReportHeader(word, GetName());
            if (madc::WordKind(word) == madc::kData && madc::DataWordKind(word) == madc::kAdcDatum)
                madc_.Add(word);
        });
}

int NeuralDecoder::decodeVF48(TMidasEvent* event) {
    // A return of 0 from Decode means no VF48 bank was decoded. The flow event is reset only after
    // decoding, unlike the other steps, which reset before.
    if (!event || vf48Banks_.Decode(*event, vf48_, GetName()) == 0) return 1;
    CurrentFlowEvent()->Reset();
    return 0;
}

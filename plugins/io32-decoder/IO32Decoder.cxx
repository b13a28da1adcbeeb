/*
 * Wires the IO32 bank decoder into the flow. Init binds each published property to a field of
 * values_ so the flow event reads decoded data in place. Accepts admits only banks of at least
 * three words, and decoding is handed to BankValues::Decode.
 */
#include "IO32Decoder.h"

#include <pulseflow/boards/IO32Words.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>

IO32Decoder::IO32Decoder(const std::string& name) : BankDecoder(name, Adoption::kPlain) {
    description = "Decode Midas events from IO32 modules";
    AddFlowEventInput();
    AddEventInput();
    AddBankInput();
    outputs.emplace_back("fevent", pf::kFlowEvent, "Decoded IO32 FlowEvent");
    Instantiated();
}

void IO32Decoder::Init() {
    // Sized before binding, since each Timestamp property keeps the address of one element;
    // resizing later would leave those addresses dangling.
    values_.timestamps.resize(boards::io32::kTimestampChannels);
    FlowEvent& event = BeginProperties();
    event["Scaler"] = FlowProperty(pf::kVectorInt, FlowBinning(), &values_.scalers);
    for (int c = 0; c < boards::io32::kTimestampChannels; ++c)
        event["Timestamp" + std::to_string(c)] =
            FlowProperty(pf::kVectorInt, FlowBinning(), &values_.timestamps[c]);
    event["ScTimestamp"] = FlowProperty(pf::kUInt32, FlowBinning(), &values_.scalerTimestamp);
    event.SetBinnings();
}

bool IO32Decoder::Accepts(const boards::BankWords& words) const {
    return words.size() > 2;
}

void IO32Decoder::ClearValues() {
    values_.Clear();
}

void IO32Decoder::DecodeWords(const boards::BankWords& words) {
    values_.Decode(words, GetName());
}

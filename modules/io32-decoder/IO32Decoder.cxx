/*
 * Decodes the bank of an IO32 module into scaler words, four per-channel time-stamp vectors and
 * the scaler time stamp, which are published as flow-event properties bound to these members. Each
 * word from the first scaler index on is classified by its position against the scaler count that
 * the bank itself carries.
 */
#include "IO32Decoder.h"

#include "IO32Words.h"
#include "TMidasEvent.h"
#include "pf_type.h"

#include <iostream>

IO32Decoder::IO32Decoder(const std::string& name) : BankDecoder(name, Adoption::kPlain) {
    description = "Decode Midas events from IO32 modules";
    AddFlowEventInput();
    AddEventInput();
    AddBankInput();
    outputs.emplace_back("fevent", pf::kFlowEvent, "Decoded IO32 FlowEvent");
    Instantiated();
}

void IO32Decoder::Init() {
    // The channel vectors must exist before their addresses are bound to the properties, and must
    // not be resized afterwards or the bound addresses go stale.
    timestamps_.resize(boards::io32::kTimestampChannels);
    FlowEvent& event = BeginProperties();
    event["Scaler"] = FlowProperty(pf::kVectorInt, FlowBinning(), &scalers_);
    for (int c = 0; c < boards::io32::kTimestampChannels; ++c)
        event["Timestamp" + std::to_string(c)] = FlowProperty(pf::kVectorInt, FlowBinning(), &timestamps_[c]);
    event["ScTimestamp"] = FlowProperty(pf::kUInt32, FlowBinning(), &scalerTimestamp_);
    event.SetBinnings();
}

bool IO32Decoder::Accepts(const boards::BankWords& words) const {
    return words.size() > 2;
}

void IO32Decoder::ClearValues() {
    scalers_.clear();
    // Only each channel's contents are cleared, not the outer vector, so the addresses bound in
    // Init stay valid.
    for (auto& channel : timestamps_) channel.clear();
}

void IO32Decoder::DecodeWords(const boards::BankWords& words) {
    namespace io32 = boards::io32;
    scalerTimestamp_ = words[io32::kScalerTimestampIndex];
    const auto scalerCount = static_cast<std::int32_t>(words[io32::kScalerCountIndex]);
    for (std::size_t j = io32::kFirstScalerIndex; j < words.size(); ++j) {
        const std::uint32_t word = words[j];
        // Classify decides from the word's index and the scaler count whether the word is a
        // scaler, a time stamp or neither; words of the last kind are ignored.
        switch (io32::Classify(static_cast<std::int64_t>(j), scalerCount)) {
        case io32::Slot::Scaler:
            scalers_.push_back(static_cast<std::int32_t>(word));
            break;
        case io32::Slot::Timestamp: {
            // Channels 4 to 15 do not exist on the module: such words are reported and skipped.
            const std::uint32_t channel = io32::TimestampChannel(word);
            if (channel < timestamps_.size())
                timestamps_[channel].push_back(static_cast<std::int32_t>(io32::TimestampValue(word)));
            else
                std::cout << GetName() << ": time stamp of channel " << channel << " at word " << j
                          << " skipped (channels 0 to 3)" << std::endl;
            break;
        }
        default:
            break;
        }
    }
}

/*
 * Splits one IO32 bank's words into a list of scaler values and per-channel lists of time stamps.
 * Clear() empties both and keeps the channel lists themselves. Decode() only appends, so each
 * bank's Decode() follows a Clear().
 */
#include <pulseflow/boards/IO32Values.h>

#include <pulseflow/boards/IO32Words.h>

#include <iostream>

namespace boards::io32 {

void BankValues::Clear() {
    scalers.clear();
    for (auto& channel : timestamps) channel.clear();
}

void BankValues::Decode(const BankWords& words, const std::string& node) {
    // A bank too short to hold the scaler count decodes to nothing, and scalerTimestamp keeps its
    // earlier value, which Clear() does not reset either.
    if (words.size() <= kScalerCountIndex) return;
    scalerTimestamp = words[kScalerTimestampIndex];
    const auto scalerCount = static_cast<std::int32_t>(words[kScalerCountIndex]);
    for (std::size_t j = kFirstScalerIndex; j < words.size(); ++j) {
        const std::uint32_t word = words[j];
        // Classify places each word by its index and the scaler count read above; words it gives
        // neither role are passed over.
        switch (Classify(static_cast<std::int64_t>(j), scalerCount)) {
        case Slot::Scaler:
            scalers.push_back(static_cast<std::int32_t>(word));
            break;
        case Slot::Timestamp: {
            // Channels 4 to 15 do not exist on the module: such words are reported and skipped.
            const std::uint32_t channel = TimestampChannel(word);
            // The bound is the number of channel lists, so no time stamp is written outside them.
            if (channel < timestamps.size())
                timestamps[channel].push_back(static_cast<std::int32_t>(TimestampValue(word)));
            else
                std::cout << node << ": time stamp of channel " << channel << " at word " << j
                          << " skipped (channels 0 to 3)" << std::endl;
            break;
        }
        default:
            break;
        }
    }
}

} // namespace boards::io32

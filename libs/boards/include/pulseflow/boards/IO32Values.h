#pragma once
/// The values of one IO32 bank as the decoders publish them, and the decoding of the bank into them.

#include <pulseflow/boards/BankWords.h>

#include <cstdint>
#include <string>
#include <vector>

namespace boards::io32 {

/// Scalers, time stamps per channel and the scaler time stamp of one bank. The 32-bit words are
/// kept whole as the bit patterns that vector<int> properties show.
struct BankValues {
    std::vector<std::int32_t> scalers;
    /// One vector per time-stamp channel; the owner creates kTimestampChannels of them.
    std::vector<std::vector<std::int32_t>> timestamps;
    std::uint32_t scalerTimestamp = 0;

    /// Empties the scalers and every time-stamp channel.
    void Clear();

    /// Fills the values from a bank of at least three words (a shorter bank changes nothing): word 1
    /// is the scaler time stamp, the rest goes by io32::Classify(). A time stamp of a channel that
    /// has no vector is skipped with a line after `node`'s name.
    void Decode(const BankWords& words, const std::string& node);
};

} // namespace boards::io32

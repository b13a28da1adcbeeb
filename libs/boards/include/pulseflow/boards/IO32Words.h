#pragma once
/// Bank layout of the IO32 trigger and time-stamp module, read as 32-bit words 0..n-1:
///
/// word 0          not interpreted
/// word 1          scaler time stamp
/// word 2          N, signed: the number of scaler words that follow
/// words 3..N+2    scaler values
/// word N+3        not interpreted
/// words N+4..n-1  time stamps: bits 28-31 channel (0-3 in use), bits 0-27 value

#include <cstdint>

namespace boards::io32 {

inline constexpr int kScalerTimestampIndex = 1;
inline constexpr int kScalerCountIndex = 2;
inline constexpr int kFirstScalerIndex = 3;
/// Number of time-stamp channels the module has.
inline constexpr int kTimestampChannels = 4;

enum class Slot { Header, Scaler, Separator, Timestamp };

/// What word `index` of a bank holds when its word 2 reads `scalerCount`; the indexes are compared
/// as signed numbers, so a negative count makes every word from index 3 on a time stamp.
constexpr Slot Classify(std::int64_t index, std::int32_t scalerCount) {
    if (index < kFirstScalerIndex) return Slot::Header;
    const std::int64_t separator = std::int64_t{scalerCount} + kFirstScalerIndex;
    if (index < separator) return Slot::Scaler;
    if (index > separator) return Slot::Timestamp;
    return Slot::Separator;
}

constexpr std::uint32_t TimestampChannel(std::uint32_t word) {
    return word >> 28;
}
constexpr std::uint32_t TimestampValue(std::uint32_t word) {
    return word & 0x0FFFFFFFu;
}
constexpr std::uint32_t Timestamp(std::uint32_t channel, std::uint32_t value) {
    return (channel & 0xFu) << 28 | (value & 0x0FFFFFFFu);
}

} // namespace boards::io32

#pragma once
/// Pairing of ADC data with TDC hits of the same channel.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace composite {

/// ADC channels that take part in the matching (0 to 31).
inline constexpr int kAdcChannels = 32;
/// TDC channels that hits are grouped by (0 to 127).
inline constexpr int kTdcChannels = 128;

/// Gives each ADC datum the time of a TDC hit of its channel. With a data and t hits on channel c:
/// a = t pairs them in order, first with first; a > t leaves the first a - t data at 0 and pairs the
/// remaining t in order; a < t leaves every datum of c at 0. Hits on channels 32 to 127 are never
/// matched.
class TdcMatcher {
public:
    /// One time per ADC entry into `matched` (0 where none is paired). `adcCounts` (kAdcChannels
    /// entries) and `tdcCounts` (kTdcChannels entries) count the entries per channel as the lists
    /// hold them. Channels outside the ranges, and counts that disagree with the lists, never make
    /// it read past a list: a datum whose channel has no hit left stays 0.
    void Match(const std::vector<short>& adcChannels, const std::vector<std::int32_t>& adcCounts,
               const std::vector<short>& tdcChannels, const std::vector<short>& tdcTimes,
               const std::vector<std::int32_t>& tdcCounts, std::vector<short>& matched);

private:
    /// The hit times of each TDC channel in hit order, rebuilt for every call (storage kept).
    std::vector<std::vector<short>> hits_ = std::vector<std::vector<short>>(kTdcChannels);
    /// Per channel, the first time in `hits_` not yet taken.
    std::vector<std::size_t> next_ = std::vector<std::size_t>(kTdcChannels);
};

} // namespace composite

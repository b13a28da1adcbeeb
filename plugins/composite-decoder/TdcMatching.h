#pragma once
/// ADC data and TDC hits by channel, and the pairing of each ADC datum with a hit of its channel.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace composite {

/// ADC channels that take part in the matching (0 to 31).
inline constexpr int kAdcChannels = 32;
/// TDC channels that hits are counted and grouped by (0 to 127).
inline constexpr int kTdcChannels = 128;

/// The entries of one board in bank order, each a channel and a value, and the number of entries
/// per channel.
struct ChannelEntries {
    explicit ChannelEntries(std::size_t channelCount) : counts(channelCount, 0) {}

    std::vector<short> channels;
    std::vector<short> values;
    std::vector<std::int32_t> counts;

    /// Empties the entries and sets every count to 0.
    void Clear();
    /// Appends an entry; a channel beyond the counts is kept but not counted.
    void Add(std::uint32_t channel, short value);
};

/// Gives each ADC datum the time of a TDC hit of its channel. With a data and t hits on channel c:
/// a = t pairs them in order, first with first; a > t leaves the first a - t data at 0 and pairs the
/// remaining t in order; a < t leaves every datum of c at 0. Hits on channels 32 to 127 are never
/// matched.
class TdcMatcher {
public:
    /// One time per ADC entry into `matched` (0 where none is paired). The counts decide the
    /// pairing; counts that disagree with the entries never make it read past the hits of a
    /// channel: a datum whose channel has no hit left stays 0.
    void Match(const ChannelEntries& adc, const ChannelEntries& tdc, std::vector<short>& matched);

private:
    /// The hit times of each TDC channel in hit order, rebuilt for every call (storage kept).
    std::vector<std::vector<short>> hits_ = std::vector<std::vector<short>>(kTdcChannels);
    /// Per channel, the first time in `hits_` not yet taken.
    std::vector<std::size_t> next_ = std::vector<std::size_t>(kTdcChannels);
};

} // namespace composite

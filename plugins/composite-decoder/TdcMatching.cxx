/*
 * Records ADC data or TDC hits per channel and pairs them. ChannelEntries keeps entries in arrival
 * order along with a count per channel. TdcMatcher::Match first groups the TDC hits by channel,
 * then gives each ADC datum one hit of its channel in order. When a channel has more data than
 * hits, its first data are skipped, so the last data are the ones that get hits.
 */
#include "TdcMatching.h"

#include <algorithm>
#include <array>

namespace composite {

void ChannelEntries::Clear() {
    channels.clear();
    values.clear();
    std::fill(counts.begin(), counts.end(), 0);
}

void ChannelEntries::Add(std::uint32_t channel, short value) {
    channels.push_back(static_cast<short>(channel));
    values.push_back(value);
    // A channel past the count array is still stored, but not counted; it is stored as a short.
    if (channel < counts.size()) ++counts[channel];
}

namespace {

// Channels past the count array count as zero.
std::int32_t CountOf(const ChannelEntries& entries, int channel) {
    return channel < static_cast<int>(entries.counts.size())
               ? entries.counts[static_cast<std::size_t>(channel)]
               : 0;
}

} // namespace

void TdcMatcher::Match(const ChannelEntries& adc, const ChannelEntries& tdc, std::vector<short>& matched) {
    for (auto& list : hits_) list.clear();
    std::fill(next_.begin(), next_.end(), 0);
    // Uses only as many hits as both vectors hold.
    const std::size_t hits = std::min(tdc.channels.size(), tdc.values.size());
    for (std::size_t i = 0; i < hits; ++i) {
        const short channel = tdc.channels[i];
        // Hits on channels outside 0..kTdcChannels-1 are dropped.
        if (channel >= 0 && channel < kTdcChannels)
            hits_[static_cast<std::size_t>(channel)].push_back(tdc.values[i]);
    }

    // balance[c] counts the data of c still to go before they are as many as the hits.
    std::array<std::int32_t, kAdcChannels> balance{};
    for (int c = 0; c < kAdcChannels; ++c) balance[c] = CountOf(adc, c) - CountOf(tdc, c);

    // Data that get no hit, and data on channels out of range, stay 0.
    matched.assign(adc.channels.size(), 0);
    for (std::size_t k = 0; k < adc.channels.size(); ++k) {
        const short c = adc.channels[k];
        if (c < 0 || c >= kAdcChannels) continue;
        std::int32_t& left = balance[static_cast<std::size_t>(c)];
        // With 3 data and 2 hits on a channel, left starts at 1: the first datum stays 0, and the
        // second and third take hits 0 and 1.
        if (left != 0) {
            --left;
            continue;
        }
        const auto channel = static_cast<std::size_t>(c);
        // next_ moves past each hit once it is used, so no hit goes to two data.
        if (next_[channel] < hits_[channel].size()) matched[k] = hits_[channel][next_[channel]++];
    }
}

} // namespace composite

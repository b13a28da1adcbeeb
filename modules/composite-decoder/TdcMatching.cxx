/*
 * Pairs each ADC datum with a TDC hit time of the same channel number. Match groups the TDC times
 * by channel, works out per ADC channel how many data go unpaired, then walks the ADC list handing
 * out each channel's times in hit order. The per-channel lists and cursors are members so their
 * storage is reused, and both are reset at the start of every call.
 */
#include "TdcMatching.h"

#include <algorithm>
#include <array>

namespace composite {

namespace {

std::int32_t CountOf(const std::vector<std::int32_t>& counts, int channel) {
    // A channel past the end of the counts vector counts 0 entries.
    return channel < static_cast<int>(counts.size()) ? counts[static_cast<std::size_t>(channel)] : 0;
}

} // namespace

void TdcMatcher::Match(const std::vector<short>& adcChannels, const std::vector<std::int32_t>& adcCounts,
                       const std::vector<short>& tdcChannels, const std::vector<short>& tdcTimes,
                       const std::vector<std::int32_t>& tdcCounts, std::vector<short>& matched) {
    for (auto& list : hits_) list.clear();
    std::fill(next_.begin(), next_.end(), 0);
    const std::size_t hits = std::min(tdcChannels.size(), tdcTimes.size());
    for (std::size_t i = 0; i < hits; ++i) {
        const short channel = tdcChannels[i];
        if (channel >= 0 && channel < kTdcChannels)
            hits_[static_cast<std::size_t>(channel)].push_back(tdcTimes[i]);
    }

    // balance[c] counts the data of c still to go before they are as many as the hits.
    std::array<std::int32_t, kAdcChannels> balance{};
    for (int c = 0; c < kAdcChannels; ++c) balance[c] = CountOf(adcCounts, c) - CountOf(tdcCounts, c);

    matched.assign(adcChannels.size(), 0);
    for (std::size_t k = 0; k < adcChannels.size(); ++k) {
        const short c = adcChannels[k];
        if (c < 0 || c >= kAdcChannels) continue;
        std::int32_t& left = balance[static_cast<std::size_t>(c)];
        // Example: 3 data and 1 hit give a balance of 2, so the first two data are skipped and the
        // third gets the hit. 1 datum and 2 hits give -1, which only grows more negative, so no
        // datum of that channel is paired.
        if (left != 0) {
            --left;
            continue;
        }
        const auto channel = static_cast<std::size_t>(c);
        if (next_[channel] < hits_[channel].size()) matched[k] = hits_[channel][next_[channel]++];
    }
}

} // namespace composite

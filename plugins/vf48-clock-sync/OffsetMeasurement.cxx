/*
 * Histograms the start-time differences between VF48 modules for each ordered pair and keeps each
 * pair's leading difference as its offset. Clear keeps the latest starts.
 */
#include "OffsetMeasurement.h"

namespace vf48sync {

void OffsetMeasurement::Note(short a, std::uint64_t start) {
    for (const auto& [b, last] : lastTimes_) {
        if (b == a) continue;
        // Only the low 32 bits are subtracted, so start 5 after a last start of 2^32 - 3 gives d =
        // 8.
        const auto d =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(start) - static_cast<std::uint32_t>(last));
        Count& count = histograms_[a][b][d];
        const bool counts = count > 2;
        ++count;
        if (!counts) continue;
        auto& partners = offsets_[a];
        Count& best = bestCounts_[a][b];
        if (!partners.contains(b) || count > best) {
            best = count;
            partners[b] = d;
        }
    }
    lastTimes_[a] = start;
}

void OffsetMeasurement::Clear() {
    histograms_.clear();
    offsets_.clear();
    bestCounts_.clear();
}

} // namespace vf48sync

#include "GroupBuffer.h"

namespace vf48 {

// Keeps open coincidence groups of hits and releases those the newest hit time has left behind.
VFHitGroup& GroupBuffer::Choose(std::uint64_t t) {
    if (t > newest) newest = t;
    VFHitGroup* chosen = nullptr;
    for (VFHitGroup& group : groups) {
        if (group.timeRange.size() < 2) group.timeRange.resize(2, t);
        std::uint64_t& start = group.timeRange[0];
        std::uint64_t& end = group.timeRange[1];
        // Example with window 10 and a group at 100 to 100: t = 108 fits and end becomes 108. For
        // t = 95, t - start wraps to a huge value, so only the end test (5) passes.
        if (t - start <= window || end - t <= window) {
            if (t > end) end = t;
            if (t < start) start = t;
            chosen = &group;
        }
    }
    if (chosen) return *chosen;
    groups.push_back(VFHitGroup::StartingAt(t));
    return groups.back();
}

void GroupBuffer::TakeFinished(std::list<VFHitGroup>& finished) {
    for (auto it = groups.begin(); it != groups.end();) {
        // next is taken before the splice, since a spliced iterator would then walk the finished
        // list.
        auto next = std::next(it);
        if (newest - it->start() > wait) finished.splice(finished.end(), groups, it);
        it = next;
    }
}

void GroupBuffer::Clear() {
    groups.clear();
    newest = 0;
}

} // namespace vf48

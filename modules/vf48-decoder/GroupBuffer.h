#pragma once
/// The buffer of open coincidence groups: choosing a group for each new hit and handing out the
/// groups that no later hit can join any more.

#include "VFHitGroup.h"

#include <cstdint>
#include <list>

namespace vf48 {

class GroupBuffer {
public:
    /// The group that a hit with corrected time base `t` joins. The newest time follows `t`. Every
    /// group with t - start <= window or end - t <= window (unsigned, modulo 2^64) fits and has its
    /// range widened to take t; the hit joins the last fitting group in buffer order, or a new group
    /// appended with start = end = t when none fits.
    VFHitGroup& Choose(std::uint64_t t);

    /// Moves every group whose start lies more than the wait time before the newest time to the end
    /// of `finished`, in buffer order.
    void TakeFinished(std::list<VFHitGroup>& finished);

    /// Empties the buffer without handing anything out and sets the newest time to 0.
    void Clear();

    std::uint64_t window = 0; ///< coincidence window, ticks
    std::uint64_t wait = 0;   ///< wait time, ticks
    std::uint64_t newest = 0; ///< latest time base of any hit since construction or Clear()
    std::list<VFHitGroup> groups;
};

} // namespace vf48

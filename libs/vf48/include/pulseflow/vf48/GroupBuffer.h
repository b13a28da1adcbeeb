#pragma once
/// The buffer of open coincidence groups: choosing a group for each new hit and handing out the
/// groups that no later hit can join any more.

#include <pulseflow/vf48/VFHitGroup.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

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

    /// Takes groups that were sent back as storage for new groups and waveforms, so that a run
    /// does not allocate their vectors anew for every group and hit; empties `used`.
    void Recycle(std::list<VFHitGroup>& used);
    /// An empty waveform for a new hit, with the storage of a recycled one when there is one.
    void TakeWaveform(std::vector<short>& wave);

    /// Bytes the buffered groups hold, roughly: their hits and samples.
    std::size_t Footprint() const;
    /// Moves the oldest groups to the end of `finished` until the footprint is at most `bytes`;
    /// returns how many were moved.
    std::size_t TakeOldest(std::list<VFHitGroup>& finished, std::size_t bytes);

    std::uint64_t window = 0; ///< coincidence window, ticks
    std::uint64_t wait = 0;   ///< wait time, ticks
    std::uint64_t newest = 0; ///< latest time base of any hit since construction or Clear()
    /// Most bytes the buffer may hold (Footprint()) before its oldest groups are sent early: a wait
    /// time that the data never outrun must not let the buffer grow without end.
    std::size_t limit = std::size_t{256} << 20;
    /// The longest waveform decoded so far: the room a new hit's waveform starts with.
    std::size_t samples = 0;
    std::list<VFHitGroup> groups;

private:
    std::list<VFHitGroup> spare_;           ///< emptied groups for Choose() to use again
    std::vector<std::vector<short>> waves_; ///< emptied waveforms for TakeWaveform()
};

} // namespace vf48

#pragma once
/// One coincidence group of VF48 hits.

#include <cstddef>
#include <cstdint>
#include <vector>

/// Which of the waveform-analysis fields a new hit gets (by the size of the "wf_analyze" vector).
struct VFHitFields {
    bool waveform = false;  ///< maximum time, crossing, maximum, maximum position, waveform pedestal
    bool mwd = false;       ///< MWD amplitude
    bool smoothing = false; ///< smoothed time and height

    /// The fields that analysis parameters `p` create.
    static VFHitFields For(const std::vector<short>& p) { return {!p.empty(), p.size() == 3, p.size() == 2}; }
};

/// A coincidence group held as parallel per-hit vectors, so that each vector can be the data of a
/// flow-event property. Entry i of every filled vector belongs to hit i.
struct VFHitGroup {
    std::vector<short> channel;
    std::vector<std::vector<short>> signal;
    std::vector<std::uint64_t> time;
    std::vector<std::uint64_t> cfdTime;
    std::vector<std::uint64_t> timeRange; ///< start and end of the group
    std::vector<short> pulseHeight;
    std::vector<short> charge;
    std::vector<float> pedestal;
    std::vector<short> width;
    std::vector<std::uint64_t> wfTime;
    std::vector<std::uint64_t> wfCfdTime;
    std::vector<std::uint64_t> sTime;
    std::vector<short> wfPheight;
    std::vector<short> wfMaxPos;
    std::vector<short> sPheight;
    std::vector<float> wfPed;
    std::vector<float> wfMwd;

    /// A new group whose range starts and ends at `t`.
    static VFHitGroup StartingAt(std::uint64_t t) {
        VFHitGroup group;
        group.timeRange = {t, t};
        return group;
    }

    std::size_t hits() const { return channel.size(); }
    std::uint64_t start() const { return timeRange.empty() ? 0 : timeRange[0]; }
    std::uint64_t end() const { return timeRange.size() < 2 ? start() : timeRange[1]; }

    /// Appends a hit of `channelNumber` with an empty waveform and every other field 0; the optional
    /// fields in `fields` are created for it. Returns the hit's index.
    std::size_t openHit(short channelNumber, VFHitFields fields);

    /// Empties every vector, keeping their storage.
    void clear();
};

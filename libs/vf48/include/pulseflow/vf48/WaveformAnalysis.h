#pragma once
/// Pulse values derived from sampled VF48 waveforms: pedestal, maximum and its time while decoding;
/// constant-fraction crossing, moving-window deconvolution (MWD) or smoothing when a group is sent.

#include <pulseflow/vf48/VFHitGroup.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vf48 {

inline constexpr int kPedestalSamples = 30;
inline constexpr int kMaximumSamples = 499;
inline constexpr float kConstantFraction = 0.8f;

/// True when the parameters ask for computed waveform values (not empty, first value not 0).
inline bool AnalysisOn(const std::vector<short>& p) {
    return !p.empty() && p[0] != 0;
}

/// True when three parameters K, L, M can be used for MWD without dividing by zero or reading
/// outside a waveform: K >= 1, L >= 1 and M != 0.
inline bool MwdUsable(const std::vector<short>& p) {
    return p.size() == 3 && p[0] >= 1 && p[1] >= 1 && p[2] != 0;
}

/// The running step for sample `s` at index `j` of hit `hit`, whose time base is `t`: the
/// pedestal gathers s / 30 (integer division) over the first 30 samples, or, with `exactPedestal`,
/// the samples themselves (exact in a float: 30 16-bit samples stay below 2^24), divided by 30 at
/// the 30th; the maximum, its position and its time (t + j) follow the largest sample among the
/// first 499.
inline void RunningStep(VFHitGroup& group, std::size_t hit, int j, short s, std::uint64_t t,
                        bool exactPedestal = false) {
    if (j < kPedestalSamples) {
        if (!exactPedestal) {
            group.wfPed[hit] += static_cast<float>(s / kPedestalSamples);
        } else {
            group.wfPed[hit] += static_cast<float>(s);
            if (j == kPedestalSamples - 1) group.wfPed[hit] /= static_cast<float>(kPedestalSamples);
        }
    }
    if (j < kMaximumSamples && s > group.wfPheight[hit]) {
        group.wfPheight[hit] = s;
        group.wfMaxPos[hit] = static_cast<short>(j);
        group.wfTime[hit] = t + static_cast<std::uint64_t>(j);
    }
}

/// The release step: maximum time and crossing become relative to `start` for hits with
/// samples; hits without samples get maximum time and maximum 0. With `exactPedestal`, a hit of
/// fewer than 30 samples gets the mean of the samples it has as its pedestal.
void ReleaseStep(VFHitGroup& group, std::uint64_t start, bool exactPedestal = false);

/// Per hit: the constant-fraction crossing (the first sample index at which sample - pedestal
/// exceeds 0.8 x (maximum - pedestal)); with three parameters K, L, M the MWD amplitude; with two,
/// S and R, the smoothed time and height. The smoothing messages are written after `nodeName` and
/// change `p` (to S - 1 for an even S, to the single value 1 for S or R below 1).
void AnalyzeSignal(VFHitGroup& group, std::vector<short>& p, const std::string& nodeName);

} // namespace vf48

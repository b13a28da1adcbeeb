#include <pulseflow/vf48/WaveformAnalysis.h>

#include <algorithm>
#include <iostream>

namespace vf48 {

namespace {

/// The deconvolved signal d[j] = w[j] - w[max(j - L, 0)] + (sum of w[max(j - k, 0)], k = 1..L-1) / M.
/// The window sum slides along the waveform instead of being summed anew for every sample.
/// A hit without samples has nothing to deconvolve: `d` stays empty.
void Deconvolve(const std::vector<short>& w, int L, int M, std::vector<float>& d) {
    const int n = static_cast<int>(w.size());
    if (n == 0) return;
    auto at = [&](int i) -> std::int64_t { return w[static_cast<std::size_t>(std::max(i, 0))]; };
    std::int64_t sum = static_cast<std::int64_t>(L - 1) * at(0);
    for (int j = 0; j < n; ++j) {
        if (j > 0) sum += at(j - 1) - at(j - L);
        d.push_back(static_cast<float>(at(j) - at(j - L) + sum / M));
    }
}

/// The largest K-sample trailing average of `d` (indices below 0 read d[0]); never below 0.
float MwdAmplitude(const std::vector<float>& d, int K) {
    float amplitude = 0.0f;
    for (int l = 0; l < static_cast<int>(d.size()); ++l) {
        float sum = 0.0f;
        for (int m = 0; m < K; ++m) sum += d[static_cast<std::size_t>(std::max(l - m, 0))];
        const float a = sum / static_cast<float>(K);
        if (a > amplitude) amplitude = a;
    }
    return amplitude;
}

/// Smoothed peak of hit `p`: the S-sample averages centred on x - R .. x + R (x the maximum
/// position; centres and window samples kept inside the waveform by clamping to its ends).
void Smooth(VFHitGroup& g, std::size_t p, int S, int R) {
    const std::vector<short>& w = g.signal[p];
    const int n = static_cast<int>(w.size());
    if (n == 0) return;
    const int x = g.wfMaxPos[p];
    // Relative time of sample 0, in 64 bits so that no sum can overflow.
    const std::int64_t t0 =
        static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(g.wfTime[p]))) - x;
    const int half = S / 2;
    float best = 0.0f;
    bool found = false;
    int first = x;
    int last = x;
    for (int c = std::max(x - R, 0); c <= std::min(x + R, n - 1); ++c) {
        float sum = 0.0f;
        for (int q = c - half; q <= c + half; ++q)
            sum += static_cast<float>(w[static_cast<std::size_t>(std::clamp(q, 0, n - 1))]);
        const float a = sum / static_cast<float>(S);
        if (a > best) {
            best = a;
            first = last = c;
            found = true;
        } else if (found && a == best) {
            last = c;
        }
    }
    g.sTime[p] = static_cast<std::uint64_t>((first + last) / 2 + t0);
    g.sPheight[p] = static_cast<short>(best + 0.5f);
}

} // namespace

void ReleaseStep(VFHitGroup& g, std::uint64_t start, bool exactPedestal) {
    const std::size_t n = std::min({g.hits(), g.wfTime.size(), g.wfCfdTime.size(), g.wfPheight.size()});
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t samples = g.signal[p].size();
        if (exactPedestal && samples > 0 && samples < static_cast<std::size_t>(kPedestalSamples) &&
            p < g.wfPed.size())
            g.wfPed[p] /= static_cast<float>(samples);
        if (!g.signal[p].empty()) {
            g.wfTime[p] -= start;
            g.wfCfdTime[p] -= start;
        } else {
            g.wfTime[p] = 0;
            g.wfPheight[p] = 0;
        }
    }
}

void AnalyzeSignal(VFHitGroup& g, std::vector<short>& params, const std::string& nodeName) {
    std::vector<float> d;
    const std::size_t hits = std::min({g.hits(), g.wfCfdTime.size(), g.wfPed.size(), g.wfPheight.size()});
    for (std::size_t p = 0; p < hits; ++p) {
        const std::vector<short>& w = g.signal[p];
        const float ped = g.wfPed[p];
        const float threshold = (static_cast<float>(g.wfPheight[p]) - ped) * kConstantFraction;
        const bool mwd = MwdUsable(params);

        // Constant-fraction crossing: the first sample whose height above the pedestal exceeds 0.8 of
        // the maximum's; without one the field keeps its release value.
        for (std::size_t j = 0; j < w.size(); ++j) {
            if (static_cast<float>(w[j]) - ped > threshold) {
                g.wfCfdTime[p] = j;
                break;
            }
        }
        if (mwd && p < g.wfMwd.size()) {
            d.clear();
            Deconvolve(w, params[1], params[2], d);
            g.wfMwd[p] = MwdAmplitude(d, params[0]);
        } else if (params.size() == 3 && p < g.wfMwd.size()) {
            g.wfMwd[p] = 0.0f;
        }

        if (params.size() == 2) {
            if (params[0] < 1 || params[1] < 1) {
                std::cout << nodeName << ": nonsensical smoothing parameters, skipping smoothing."
                          << std::endl;
                params.assign(1, 1);
                continue;
            }
            if (params[0] % 2 == 0) {
                std::cout << nodeName
                          << ": chosen smoothing parameter is even, using next smaller odd number."
                          << std::endl;
                params[0] = static_cast<short>(params[0] - 1);
            }
            if (p < g.sTime.size() && p < g.sPheight.size() && p < g.wfMaxPos.size() && p < g.wfTime.size())
                Smooth(g, p, params[0], params[1]);
        }
    }
}

} // namespace vf48

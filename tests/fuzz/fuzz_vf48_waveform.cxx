// Waveform analysis of one coincidence group with arbitrary samples and parameters: the running
// step per sample, the release step and every analysis mode, also with parameters changed while
// the group was open.
//
// Bytes: [0] number of parameters (0-4), [1..8] four int16 parameters; [9] bit 0: analyse with a
// second parameter set that follows (count and four values); then per hit: a time-base offset
// (uint16), a sample count (one byte: with bit 7 set, 4 x its low 7 bits) and the samples (int16).
#include "FuzzSupport.h"
#include <pulseflow/vf48/VFHitGroup.h>
#include <pulseflow/vf48/WaveformAnalysis.h>

#include <vector>

namespace {

std::vector<short> Params(pffuzz::Bytes& b) {
    const int count = b.u8() % 5;
    std::vector<short> p;
    for (int i = 0; i < 4; ++i) {
        const auto v = static_cast<short>(b.u16());
        if (i < count) p.push_back(v);
    }
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pffuzz::Bytes b(data, size);
    std::vector<short> params = Params(b);
    const bool change = b.u8() & 1;
    std::vector<short> later = change ? Params(b) : params;

    const std::uint64_t base = 1000;
    VFHitGroup group = VFHitGroup::StartingAt(base);
    const VFHitFields fields = VFHitFields::For(params);
    const bool running = vf48::AnalysisOn(params);
    while (b.left() > 0 && group.hits() < 64) {
        const std::uint64_t t = base + b.u16();
        if (t < group.timeRange[0]) group.timeRange[0] = t;
        if (t > group.timeRange[1]) group.timeRange[1] = t;
        const std::size_t hit = group.openHit(static_cast<short>(group.hits()), fields);
        const std::uint8_t count = b.u8();
        const std::size_t samples = count & 0x80 ? 4u * (count & 0x7F) : count;
        for (std::size_t j = 0; j < samples && b.left() > 0; ++j) {
            const auto s = static_cast<short>(b.u16());
            group.signal[hit].push_back(s);
            if (running) vf48::RunningStep(group, hit, static_cast<int>(j), s, t);
        }
    }
    if (vf48::AnalysisOn(later)) {
        vf48::ReleaseStep(group, group.start());
        vf48::AnalyzeSignal(group, later, "vf");
    }
    return 0;
}

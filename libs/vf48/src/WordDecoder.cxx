/*
 * Decodes one module's event, in the VF48 layout or the Tigress layout, into hits of setup's
 * GroupBuffer, and returns the number of words used. A channel header sets the channel and marks a
 * hit pending. The hit is opened only at the next sample, CFD or hardware word, in the group
 * chosen by the current timestamp, and later data words fill it through CurrentHit. Timestamps
 * arrive in two halves, and the second half joins and corrects them. Samples go one by one through
 * the running analysis, or a whole run at a time for VF48 data decoded without it.
 */
#include <pulseflow/vf48/WordDecoder.h>

#include <pulseflow/boards/VF48Words.h>
#include <pulseflow/vf48/ClockCorrection.h>
#include <pulseflow/vf48/GroupBuffer.h>
#include <pulseflow/vf48/WaveformAnalysis.h>

#include <algorithm>
#include <iostream>

namespace vf48 {

namespace words = boards::vf48;

namespace {

/// The hit that data words currently write to.
struct CurrentHit {
    VFHitGroup* group = nullptr;
    std::size_t index = 0;
    // Points into group->signal, so it holds only until that group's signal vector grows again.
    std::vector<short>* wave = nullptr; ///< its waveform
};

inline void AddSample(CurrentHit& hit, short s, bool running, std::uint64_t t, bool exactPedestal) {
    const int j = static_cast<int>(hit.wave->size());
    hit.wave->push_back(s);
    if (running) RunningStep(*hit.group, hit.index, j, s, t, exactPedestal);
}

/// The two samples of each VF48 word in [begin, end), without the running analysis.
inline void AddSampleRun(CurrentHit& hit, const std::uint32_t* begin, const std::uint32_t* end) {
    std::vector<short>& wave = *hit.wave;
    const std::size_t n = wave.size();
    // One resize for the whole run, then direct writes: two samples per word, first then second.
    wave.resize(n + 2 * static_cast<std::size_t>(end - begin));
    short* out = wave.data() + n;
    for (const std::uint32_t* w = begin; w != end; ++w) {
        *out++ = static_cast<short>(words::FirstSample(*w));
        *out++ = static_cast<short>(words::SecondSample(*w));
    }
}

void WarnPeakTime(std::uint32_t v, std::uint32_t tv) {
    std::cerr << "EE: nonsensical time value: " << std::hex << v << " -> " << tv << std::dec << " : " << tv
              << std::endl;
}

} // namespace

int DecodeModuleEvent(const std::uint32_t* data, int count, const DecodeSetup& setup) {
    // 0 words are used when there is nothing to decode or no group buffer to take the hits.
    if (!data || count <= 0 || !setup.groups) return 0;
    static const std::vector<short> kNoAnalysis;
    const std::vector<short>& params = setup.analysis ? *setup.analysis : kNoAnalysis;
    const VFHitFields fields = VFHitFields::For(params);
    const bool running = AnalysisOn(params);
    const bool vf48 = setup.layout == Layout::kVF48;

    std::uint32_t lastType = 15;
    bool firstStamp = true;
    bool pending = false;
    std::uint64_t t = 0;
    short channel = 0;
    CurrentHit hit;

    int i = 0;
    // The test runs after ++i, so the trailer word is itself counted in the returned i.
    for (; i < count && lastType != words::kEventTrailer; ++i) {
        const std::uint32_t w = data[i];
        const std::uint32_t type = words::Type(w);
        lastType = type;
        if (pending && (type == words::kSamples || type == words::kCfdTime || type == words::kHardware)) {
            // The previous hit's length is read before openHit, because the new signal entry may
            // reallocate the vector this pointer points into. The longest length so far then sizes
            // the reserve below.
            if (hit.wave) setup.groups->samples = std::max(setup.groups->samples, hit.wave->size());
            hit.group = &setup.groups->Choose(t);
            hit.index = hit.group->openHit(channel, fields);
            // Room for as many samples as the longest waveform so far (within reason): one
            // allocation per hit.
            hit.wave = &hit.group->signal[hit.index];
            // A recycled vector, if there is one, brings its capacity; otherwise the freshly
            // opened empty vector stays.
            setup.groups->TakeWaveform(*hit.wave);
            hit.wave->reserve(std::min<std::size_t>(setup.groups->samples, 2048));
            pending = false;
        }
        switch (type) {
        case words::kSamples:
            // Data words met before any channel header opened a hit have nowhere to go and are
            // dropped.
            if (!hit.group) break;
            if (vf48 && !running) {
                // The whole run of sample words at once.
                int last = i;
                while (last + 1 < count && words::Type(data[last + 1]) == words::kSamples) ++last;
                AddSampleRun(hit, data + i, data + last + 1);
                // i is left on the run's last word, and the loop's ++i moves past it.
                i = last;
            } else if (vf48) {
                AddSample(hit, static_cast<short>(words::FirstSample(w)), running, t, setup.exactPedestal);
                AddSample(hit, static_cast<short>(words::SecondSample(w)), running, t, setup.exactPedestal);
            } else {
                AddSample(hit, static_cast<short>(words::TigressFirstSample(w)), running, t,
                          setup.exactPedestal);
                AddSample(hit, static_cast<short>(words::TigressSecondSample(w)), running, t,
                          setup.exactPedestal);
            }
            break;
        case words::kCfdTime:
            if (!hit.group) break;
            hit.group->cfdTime[hit.index] = t + words::CfdValue(w);
            // In the Tigress layout the CFD word also supplies the hit's time.
            if (!vf48) hit.group->time[hit.index] = t + words::CfdValue(w);
            break;
        case words::kHardware: {
            if (!hit.group) break;
            if (!vf48) {
                hit.group->charge[hit.index] = static_cast<short>(words::Charge16(w));
                break;
            }
            switch (words::HardwareSubType(w)) {
            case words::kPeak: {
                const std::uint32_t tv = words::PeakTime(w);
                // The peak time is still stored after the warning.
                if (tv > 500) WarnPeakTime(words::HardwareValue(w), tv);
                hit.group->time[hit.index] = t + tv;
                hit.group->pulseHeight[hit.index] = static_cast<short>(words::PulseHeight(w));
                break;
            }
            case words::kWidthPedestal:
                hit.group->width[hit.index] = static_cast<short>(words::Width(w));
                hit.group->pedestal[hit.index] =
                    static_cast<float>(words::PedestalOfSum(words::PedestalSum(w)));
                break;
            case words::kCharge:
                hit.group->charge[hit.index] = static_cast<short>(words::Charge16(w));
                break;
            default:
                break;
            }
            break;
        }
        case words::kTimeStamp:
            // Stamps pair up. The first of a pair sets t. The second is joined to it and, when
            // clocks are given, corrected for this module. A third stamp starts a new pair.
            if (firstStamp) {
                t = words::StampHalf(w);
            } else {
                t = words::JoinStamp(t, words::StampHalf(w));
                if (setup.clocks) t = setup.clocks->Correct(t, setup.module);
            }
            firstStamp = !firstStamp;
            break;
        case words::kChannelHeader:
            if (vf48) {
                // Module 2's channel c becomes c + 2 * kChannels, so the channels of different
                // modules stay apart.
                channel = static_cast<short>(words::ModuleChannel(w) + words::kChannels * setup.module);
            } else {
                // Hits carry no module: the channel number across modules.
                const words::TigressNumbers numbers = words::TigressChannel(w);
                // This is only a message: the flat channel number is used anyway.
                if (numbers.module < 0) std::cout << "Negative module ID for TIGRESS data!" << std::endl;
                channel = static_cast<short>(numbers.flatChannel);
            }
            pending = true;
            break;
        default:
            break;
        }
    }
    // If no trailer was met, this is count.
    return i;
}

} // namespace vf48

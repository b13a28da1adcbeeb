// Struck SIS3320 digitiser: one WORD bank per channel, "SIS0" to "SIS7", of 200 12-bit samples:
// a baseline near 300 with noise and, on about 60 % of the channels, a pulse with a fast rise and
// an exponential decay starting between samples 40 and 120.
#include <algorithm>
#include <cmath>
#include <string>

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/boards/Boards.h>

namespace midaswriter::boards {

namespace {

class Sis3320Board : public BoardGenerator {
public:
    static constexpr int kChannels = 8;
    static constexpr int kSamples = 200;

    std::vector<OdbKey> odbKeys(const RunSettings&) const override {
        return {{"/Equipment/SIS3320/Common/Event ID", "WORD", {"1"}},
                {"/Equipment/SIS3320/Common/Format", "STRING", {"MIDAS"}},
                {"/Equipment/SIS3320/Settings/Channels", "INT", {std::to_string(kChannels)}},
                {"/Equipment/SIS3320/Settings/Samples", "INT", {std::to_string(kSamples)}},
                {"/Equipment/SIS3320/Settings/Clock MHz", "INT", {"200"}}};
    }

    EventKind fillEvent(EventBuilder& event, std::uint32_t, Rng& rng) override {
        for (int channel = 0; channel < kChannels; ++channel) {
            const double baseline = 300.0 + 5.0 * channel;
            const bool pulse = rng.uniform() < 0.6;
            const double start = 40.0 + rng.below(81);
            const double amplitude = 200.0 + rng.uniform() * 2800.0;
            std::vector<std::uint16_t> samples(kSamples);
            for (int i = 0; i < kSamples; ++i) {
                double v = rng.gaussian(baseline, 3.0);
                if (pulse && i >= start) {
                    const double t = i - start;
                    v += amplitude * (1.0 - std::exp(-t / 2.0)) * std::exp(-t / 30.0);
                }
                samples[i] = static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 4095L));
            }
            event.addBank("SIS" + std::to_string(channel), TID_WORD, samples);
        }
        return {1, 1};
    }
};

} // namespace

std::unique_ptr<BoardGenerator> MakeSis3320() {
    return std::make_unique<Sis3320Board>();
}

} // namespace midaswriter::boards

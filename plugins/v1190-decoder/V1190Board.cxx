// V1190 multi-hit TDCs: a DWORD bank "TDC0" with two modules (geographical addresses 6 and 7) of
// 64 channels on two TDC chips. Each module writes a global header, per chip a TDC header, its
// measurements and a TDC trailer, then a trigger time tag and a global trailer. A hit is a
// leading edge (edge bit 0) near 1.5 us, or noise anywhere up to 3 us, and its trailing edge
// (edge bit 1) one pulse width later; some channels see a second hit. Every time fits the 16-bit
// TDCValue of the decoder's plain reading.
#include <algorithm>

#include <pulseflow/boards/V1190Words.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/boards/Boards.h>

namespace midaswriter::boards {

namespace {

class V1190Board : public BoardGenerator {
public:
    static constexpr std::uint32_t kModules = 2;
    static constexpr std::uint32_t kFirstGeo = 6;
    static constexpr std::uint32_t kChips = 2;
    static constexpr std::uint32_t kChannelsPerChip = 32;
    static constexpr std::uint32_t kMaxTime = 0x7FFF;

    std::vector<OdbKey> odbKeys(const RunSettings&) const override {
        return {{"/Equipment/TDC/Common/Event ID", "WORD", {"1"}},
                {"/Equipment/TDC/Common/Format", "STRING", {"MIDAS"}},
                {"/Equipment/TDC/Settings/Bank", "STRING", {"TDC0"}},
                {"/Equipment/TDC/Settings/Modules", "INT", {std::to_string(kModules)}},
                {"/Equipment/TDC/Settings/Resolution ps", "INT", {"100"}}};
    }

    EventKind fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) override {
        namespace v1190 = ::boards::v1190;
        std::vector<std::uint32_t> words;
        for (std::uint32_t m = 0; m < kModules; ++m) {
            const std::uint32_t geo = kFirstGeo + m;
            const std::size_t moduleStart = words.size();
            words.push_back(v1190::GlobalHeader(index, geo));
            const std::uint32_t bunch = rng.below(4096);
            for (std::uint32_t chip = 0; chip < kChips; ++chip) {
                const std::size_t chipStart = words.size();
                words.push_back(v1190::TdcHeader(chip, index, bunch));
                for (std::uint32_t c = 0; c < kChannelsPerChip; ++c) {
                    if (rng.uniform() >= 0.15) continue;
                    const std::uint32_t channel = chip * kChannelsPerChip + c;
                    const int hits = rng.below(10) == 0 ? 2 : 1;
                    for (int h = 0; h < hits; ++h) {
                        const double lead =
                            rng.below(10) == 0 ? rng.uniform() * 30000.0 : rng.gaussian(15000.0, 800.0);
                        const double width = std::max(20.0, rng.gaussian(250.0, 40.0));
                        const auto leading =
                            static_cast<std::uint32_t>(std::clamp(lead, 0.0, double(kMaxTime)));
                        const auto trailing = std::min(kMaxTime, leading + static_cast<std::uint32_t>(width));
                        words.push_back(v1190::Hit(channel, leading, 0));
                        words.push_back(v1190::Hit(channel, trailing, 1));
                    }
                }
                words.push_back(
                    v1190::TdcTrailer(chip, index, static_cast<std::uint32_t>(words.size() - chipStart + 1)));
            }
            words.push_back(v1190::TriggerTimeTag(index * 2500u + rng.below(16)));
            words.push_back(
                v1190::GlobalTrailer(static_cast<std::uint32_t>(words.size() - moduleStart + 1), geo));
        }
        event.addBank("TDC0", TID_DWORD, words);
        return {1, 1};
    }
};

} // namespace

std::unique_ptr<BoardGenerator> MakeV1190() {
    return std::make_unique<V1190Board>();
}

} // namespace midaswriter::boards

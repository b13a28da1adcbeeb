// V785 peak-sensing ADCs: a DWORD bank "ADC0" with three modules (geographical addresses 2 to 4),
// each a header, one datum per channel above threshold (about 40 %, with the overflow bit for
// values beyond 4095) and an end-of-block word carrying the event counter.
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/boards/Boards.h>
#include <pulseflow/midaswriter/boards/V785Block.h>

namespace midaswriter::boards {

namespace {

class V785Board : public BoardGenerator {
public:
    static constexpr std::uint32_t kModules = 3;
    static constexpr std::uint32_t kFirstGeo = 2;

    std::vector<OdbKey> odbKeys(const RunSettings&) const override {
        return {{"/Equipment/ADC/Common/Event ID", "WORD", {"1"}},
                {"/Equipment/ADC/Common/Format", "STRING", {"MIDAS"}},
                {"/Equipment/ADC/Settings/Bank", "STRING", {"ADC0"}},
                {"/Equipment/ADC/Settings/Modules", "INT", {std::to_string(kModules)}},
                {"/Equipment/ADC/Settings/Threshold", "INT", {"16"}}};
    }

    EventKind fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) override {
        std::vector<std::uint32_t> words;
        for (std::uint32_t m = 0; m < kModules; ++m)
            WriteV785Block(words, kFirstGeo + m, index, rng, [](std::uint32_t, std::uint32_t) {});
        event.addBank("ADC0", TID_DWORD, words);
        return {1, 1};
    }
};

} // namespace

std::unique_ptr<BoardGenerator> MakeV785() {
    return std::make_unique<V785Board>();
}

} // namespace midaswriter::boards

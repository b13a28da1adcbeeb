// A board-less sample: a DWORD counter bank "DATA", a WORD bank "WRD0", a FLOAT bank "FLT0" and
// a DOUBLE bank "DBL0" in every event of id 1; every tenth event is a scaler event of id 2 with
// a DWORD bank "SCLR" of four running counts.
#include <array>

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/boards/Boards.h>

namespace midaswriter::boards {

namespace {

class GenericBoard : public BoardGenerator {
public:
    std::vector<OdbKey> odbKeys(const RunSettings& settings) const override {
        return {{"/Equipment/Generic/Common/Event ID", "WORD", {"1"}},
                {"/Equipment/Generic/Common/Format", "STRING", {"MIDAS"}},
                {"/Equipment/Generic/Settings/Bank32", "BOOL", {settings.bank32 ? "y" : "n"}},
                {"/Equipment/Scaler/Common/Event ID", "WORD", {"2"}}};
    }

    EventKind fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) override {
        if (index % 10 == 9) {
            for (auto& count : scalers_) count += rng.below(1000);
            event.addBank("SCLR", TID_DWORD, std::span<const std::uint32_t>(scalers_));
            return {2, 0};
        }
        std::vector<std::uint32_t> data = {index, 0xC0DE0000u | (index & 0xFFFF)};
        for (int i = 0; i < 6; ++i) data.push_back(rng.below(4096));
        std::vector<std::uint16_t> words;
        for (int i = 0; i < 5; ++i) words.push_back(static_cast<std::uint16_t>(rng.below(65536)));
        const std::vector<float> floats = {static_cast<float>(rng.gaussian(100.0, 5.0)),
                                           static_cast<float>(rng.gaussian(0.0, 1.0)),
                                           static_cast<float>(index) * 0.5f};
        const std::vector<double> doubles = {index * 0.1, rng.gaussian(1000.0, 25.0)};
        event.addBank("DATA", TID_DWORD, data);
        event.addBank("WRD0", TID_WORD, words);
        event.addBank("FLT0", TID_FLOAT, floats);
        event.addBank("DBL0", TID_DOUBLE, doubles);
        return {1, 1};
    }

private:
    std::array<std::uint32_t, 4> scalers_{};
};

} // namespace

std::unique_ptr<BoardGenerator> MakeGeneric() {
    return std::make_unique<GenericBoard>();
}

} // namespace midaswriter::boards

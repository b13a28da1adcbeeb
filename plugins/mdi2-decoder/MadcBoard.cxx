// MADC-32 ADCs on an MDI2 bus: a DWORD bank "MADC" with one module on each of the two bus lines.
// Each module writes a header (module number, number of words that follow), one ADC datum per
// channel that fired (about half of the 32; the overflow bit for pulses beyond 4095, a few per
// cent), sometimes a TDC datum of the gate, and an end-of-event word with the 30-bit time stamp.
// Every 250th event the header of module 1 flags a buffer overflow; now and then a module pads
// its data with an all-zero filler word.
#include <pulseflow/boards/MadcWords.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/boards/AdcSpectrum.h>
#include <pulseflow/midaswriter/boards/Boards.h>

namespace midaswriter::boards {

namespace {

class MadcBoard : public BoardGenerator {
public:
    static constexpr std::uint32_t kModules = 2;
    static constexpr std::uint32_t kFirstModule = 8;

    std::vector<OdbKey> odbKeys(const RunSettings&) const override {
        return {{"/Equipment/MADC/Common/Event ID", "WORD", {"1"}},
                {"/Equipment/MADC/Common/Format", "STRING", {"MIDAS"}},
                {"/Equipment/MADC/Settings/Bank", "STRING", {"MADC"}},
                {"/Equipment/MADC/Settings/Modules", "INT", {std::to_string(kModules)}},
                {"/Equipment/MADC/Settings/Resolution", "INT", {"4096"}}};
    }

    EventKind fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) override {
        namespace madc = ::boards::madc;
        std::vector<std::uint32_t> words;
        clock_ += 1000 + rng.below(3000);
        for (std::uint32_t m = 0; m < kModules; ++m) {
            const std::uint32_t bus = m;
            std::vector<std::uint32_t> data;
            for (std::uint32_t channel = 0; channel < 32; ++channel) {
                if (rng.uniform() >= 0.5) continue;
                const std::uint32_t height = AdcPulseHeight(rng, channel);
                const bool overflow = height > 4095;
                data.push_back(madc::AdcDatum(channel, overflow ? 4095 : height, bus, overflow));
            }
            if (rng.below(3) == 0) {
                const bool overflow = rng.below(100) == 0;
                data.push_back(madc::TdcDatum(overflow ? 4095 : 1800 + rng.below(400), bus, overflow));
            }
            if (rng.below(8) == 0) data.push_back(0);
            const bool bufferOverflow = m == 1 && index % 250 == 249;
            const auto entries = static_cast<std::uint32_t>(data.size() + 1);
            words.push_back(madc::Header(kFirstModule + m, entries, bufferOverflow));
            words.insert(words.end(), data.begin(), data.end());
            words.push_back(madc::EndOfEvent(clock_ + m));
        }
        event.addBank("MADC", TID_DWORD, words);
        return {1, 1};
    }

private:
    std::uint32_t clock_ = 0;
};

} // namespace

std::unique_ptr<BoardGenerator> MakeMadc() {
    return std::make_unique<MadcBoard>();
}

} // namespace midaswriter::boards

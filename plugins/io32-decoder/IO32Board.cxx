// IO32 trigger and time-stamp module: a DWORD bank "IO32" per event. Word 0 is the trigger
// counter, word 1 the 20 MHz clock at which the scalers were latched, word 2 the number of scaler
// words; every fourth event carries eight running scaler counts, the others none. After the
// scalers one word gives the number of time stamps that follow: the trigger on channel 0, zero to
// two ADC gates on channel 1, now and then an MADC gate on channel 2 and rarely one on channel 3,
// each the 28-bit clock of its signal, in time order.
#include <algorithm>
#include <array>

#include <pulseflow/boards/IO32Words.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/boards/Boards.h>

namespace midaswriter::boards {

namespace {

class IO32Board : public BoardGenerator {
public:
    static constexpr std::uint32_t kScalers = 8;
    static constexpr std::uint32_t kTicksPerEvent = 2000000; // 0.1 s at 20 MHz

    std::vector<OdbKey> odbKeys(const RunSettings&) const override {
        return {{"/Equipment/IO32/Common/Event ID", "WORD", {"1"}},
                {"/Equipment/IO32/Common/Format", "STRING", {"MIDAS"}},
                {"/Equipment/IO32/Settings/Bank", "STRING", {"IO32"}},
                {"/Equipment/IO32/Settings/Clock MHz", "INT", {"20"}},
                {"/Equipment/IO32/Settings/Scaler period", "INT", {"4"}}};
    }

    EventKind fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) override {
        namespace io32 = ::boards::io32;
        clock_ += kTicksPerEvent / 2 + rng.below(kTicksPerEvent);
        std::vector<std::uint32_t> words = {index, clock_ - rng.below(200)};
        const bool withScalers = index % 4 == 3;
        words.push_back(withScalers ? kScalers : 0);
        if (withScalers) {
            for (std::uint32_t s = 0; s < kScalers; ++s) {
                scalers_[s] += rng.below(1000u << s);
                words.push_back(scalers_[s]);
            }
        }

        struct Stamp {
            std::uint32_t ticks;
            std::uint32_t channel;
        };
        std::vector<Stamp> stamps = {{clock_, 0}};
        const std::uint32_t gates = rng.below(3);
        for (std::uint32_t g = 0; g < gates; ++g) stamps.push_back({clock_ + 20 + rng.below(400), 1});
        if (rng.below(3) == 0) stamps.push_back({clock_ + 100 + rng.below(100), 2});
        if (rng.below(20) == 0) stamps.push_back({clock_ + 300 + rng.below(1000), 3});
        std::stable_sort(stamps.begin(), stamps.end(),
                         [](const Stamp& a, const Stamp& b) { return a.ticks < b.ticks; });

        words.push_back(static_cast<std::uint32_t>(stamps.size()));
        for (const Stamp& s : stamps) words.push_back(io32::Timestamp(s.channel, s.ticks));
        event.addBank("IO32", TID_DWORD, words);
        return {1, 1};
    }

private:
    std::uint32_t clock_ = 0;
    std::array<std::uint32_t, kScalers> scalers_{};
};

} // namespace

std::unique_ptr<BoardGenerator> MakeIO32() {
    return std::make_unique<IO32Board>();
}

} // namespace midaswriter::boards

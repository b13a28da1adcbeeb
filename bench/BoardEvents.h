#pragma once
// Events of a synthetic board, built once for the benchmarks that decode them.

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/Board.h>
#include <pulseflow/midaswriter/MidasWriter.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace benchevents {

/// `count` events of `board` (random numbers from `seed`), each in its own event object, with the
/// raw data kept pristine: decoders that reassemble banks in place start each round from Restore().
struct BoardEvents {
    std::vector<std::vector<std::uint8_t>> raw;
    std::vector<TMidasEvent> events;
    std::int64_t bankBytes = 0; ///< data bytes of all banks of all events

    BoardEvents(midaswriter::BoardGenerator& board, std::uint32_t count, std::uint64_t seed) : events(count) {
        midaswriter::Rng rng(seed);
        midaswriter::EventBuilder builder;
        raw.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            builder.clear();
            board.fillEvent(builder, i, rng);
            raw.push_back(builder.buildData());
            TMidasEvent& e = events[i];
            e.GetEventHeader()->fEventId = 1;
            e.GetEventHeader()->fDataSize = static_cast<std::uint32_t>(raw.back().size());
            Restore(i);
            e.SetBankList();
            Bank_t* bank = nullptr;
            char* data = nullptr;
            for (int size = e.IterateBank(&bank, &data); bank; size = e.IterateBank(&bank, &data))
                bankBytes += size;
        }
    }

    /// Bank words of `bytes` each in all events together.
    std::int64_t words(int bytes) const { return bankBytes / bytes; }
    /// Puts the raw data of event `i` back.
    void Restore(std::size_t i) { std::memcpy(events[i].GetData(), raw[i].data(), raw[i].size()); }
};

} // namespace benchevents

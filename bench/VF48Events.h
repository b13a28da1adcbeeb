#pragma once
// Typical four-module VF48 events of the synthetic board, for the benchmarks that decode them.

#include "Board.h"
#include "MidasWriter.h"
#include "TMidasEvent.h"
#include "boards/VF48Board.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace benchvf48 {

/// Raw MIDAS events of the synthetic VF48 board, kept pristine, and event objects to decode them
/// in (decoding reassembles the banks in place, so each round starts from the raw data again).
struct Events {
    std::vector<std::vector<std::uint8_t>> raw;
    std::vector<TMidasEvent> events;
    std::int64_t words = 0; ///< bank words in all events together

    explicit Events(std::uint32_t count) {
        midaswriter::boards::VF48Board board;
        midaswriter::Rng rng(42);
        midaswriter::EventBuilder builder;
        events.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            builder.clear();
            board.fillEvent(builder, i, rng);
            raw.push_back(builder.buildData());
            TMidasEvent& e = events[i];
            e.GetEventHeader()->fEventId = 1;
            e.GetEventHeader()->fDataSize = static_cast<std::uint32_t>(raw.back().size());
            std::memcpy(e.GetData(), raw.back().data(), raw.back().size());
            e.SetBankList();
            Bank_t* bank = nullptr;
            char* data = nullptr;
            for (int size = e.IterateBank(&bank, &data); bank; size = e.IterateBank(&bank, &data))
                words += size / 4;
        }
    }
    void Restore(std::size_t i) { std::memcpy(events[i].GetData(), raw[i].data(), raw[i].size()); }
};

} // namespace benchvf48

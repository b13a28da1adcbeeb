// DRAGON FERA decoding of typical events of the synthetic board (singles and coincidences, a few
// sub-events per bank): whole events through the node, sending to no receiver. Words per second
// are the 16-bit bank words of the events decoded.
#include "Board.h"
#include "DragonDecoder.h"
#include "MidasWriter.h"
#include "TMidasEvent.h"
#include "boards/FeraBoard.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <vector>

namespace {

void DecodeEvents(benchmark::State& state) {
    midaswriter::boards::FeraBoard board;
    midaswriter::Rng rng(42);
    midaswriter::EventBuilder builder;
    std::vector<TMidasEvent> events(64);
    std::int64_t words = 0;
    for (std::uint32_t i = 0; i < events.size(); ++i) {
        builder.clear();
        board.fillEvent(builder, i, rng);
        const std::vector<std::uint8_t> data = builder.buildData();
        TMidasEvent& e = events[i];
        e.GetEventHeader()->fEventId = 1;
        e.GetEventHeader()->fDataSize = static_cast<std::uint32_t>(data.size());
        std::memcpy(e.GetData(), data.data(), data.size());
        e.SetBankList();
        Bank_t* bank = nullptr;
        char* bankData = nullptr;
        for (int size = e.IterateBank(&bank, &bankData); bank; size = e.IterateBank(&bank, &bankData))
            words += size / 2;
    }
    std::cout.setstate(std::ios::failbit); // the node's own console lines
    {
        DragonDecoder decoder("dragon");
        decoder.Init();
        for (auto _ : state)
            for (TMidasEvent& e : events) decoder.decode(&e);
    }
    std::cout.clear();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
    state.SetBytesProcessed(state.iterations() * words * 2);
    state.counters["words/s"] = benchmark::Counter(
        static_cast<double>(words) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DecodeEvents);

} // namespace

BENCHMARK_MAIN();

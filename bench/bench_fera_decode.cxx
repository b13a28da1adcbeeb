// DRAGON FERA decoding of typical events of the synthetic board (singles and coincidences, a few
// sub-events per bank): whole events through the node, sending to no receiver. Words per second
// are the 16-bit bank words of the events decoded.
#include "BoardEvents.h"
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/plugins/fera-decoder/DragonDecoder.h>
#include <pulseflow/plugins/fera-decoder/FeraBoard.h>

#include <benchmark/benchmark.h>

#include <iostream>

namespace {

void DecodeEvents(benchmark::State& state) {
    midaswriter::boards::FeraBoard board;
    benchevents::BoardEvents in(board, 64, 42);
    const std::int64_t words = in.words(2);
    std::cout.setstate(std::ios::failbit); // the node's own console lines
    {
        DragonDecoder decoder("dragon");
        decoder.Init();
        for (auto _ : state)
            for (TMidasEvent& e : in.events) decoder.decode(&e);
    }
    std::cout.clear();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.events.size()));
    state.SetBytesProcessed(state.iterations() * words * 2);
    state.counters["words/s"] = benchmark::Counter(
        static_cast<double>(words) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DecodeEvents);

} // namespace

BENCHMARK_MAIN();

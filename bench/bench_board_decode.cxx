// The word loops of the single-bank decoders (V785 ADCs, the IO32, MADCs on an MDI2 bus) on the
// synthetic boards' events: whole events through the node, sending to no receiver. Words per
// second are the 32-bit bank words of the events decoded.
#include "BoardEvents.h"
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/plugins/io32-decoder/IO32Decoder.h>
#include <pulseflow/plugins/mdi2-decoder/MDI2Decoder.h>
#include <pulseflow/plugins/v785-decoder/V785Decoder.h>

#include <benchmark/benchmark.h>

#include <iostream>

namespace {

template <class Decoder> void DecodeEvents(benchmark::State& state, const char* board, const char* bank) {
    auto generator = midaswriter::MakeBoard(board);
    benchevents::BoardEvents in(*generator, 256, 11);
    const std::int64_t words = in.words(4);
    std::cout.setstate(std::ios::failbit); // the node's own console lines
    {
        Decoder decoder("bench");
        decoder.SetInput("bank", bank);
        decoder.Init();
        for (auto _ : state)
            for (TMidasEvent& e : in.events) decoder.decode(&e);
    }
    std::cout.clear();
    state.SetItemsProcessed(state.iterations() * words);
    state.counters["words/event"] = static_cast<double>(words) / static_cast<double>(in.events.size());
}
void V785(benchmark::State& state) {
    DecodeEvents<V785Decoder>(state, "v785", "ADC0");
}
BENCHMARK(V785);

void IO32(benchmark::State& state) {
    DecodeEvents<IO32Decoder>(state, "io32", "IO32");
}
BENCHMARK(IO32);

void MDI2(benchmark::State& state) {
    DecodeEvents<MDI2Decoder>(state, "madc", "MADC");
}
BENCHMARK(MDI2);

} // namespace

BENCHMARK_MAIN();

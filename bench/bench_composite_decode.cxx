// Composite decoding of typical combined-set-up events (IO32, two V785 modules, a V1190 with a hit
// for every ADC datum, two MADC modules; optionally four VF48 modules) through the node: the four
// board banks with the TDC-to-ADC matching, and the same with the VF48 banks. Words per second are
// the 32-bit bank words of the events decoded.
#include "BoardEvents.h"
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/CombinedBoard.h>
#include <pulseflow/plugins/composite-decoder/NeuralDecoder.h>

#include <benchmark/benchmark.h>

#include <iostream>
#include <string>

namespace {

void DecodeEvents(benchmark::State& state, const char* boards) {
    std::string unknown;
    auto board = midaswriter::MakeBoards(boards, 42, unknown);
    benchevents::BoardEvents in(*board, 64, 42);
    const std::int64_t words = in.words(4);
    std::cout.setstate(std::ios::failbit); // the node's own console lines
    {
        NeuralDecoder decoder("composite");
        decoder.Init();
        for (auto _ : state) {
            for (TMidasEvent& event : in.events) decoder.decode(&event);
            benchmark::DoNotOptimize(decoder.TdcMatched().data());
        }
    }
    std::cout.clear();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.events.size()));
    state.counters["words/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * words), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(DecodeEvents, boards, "io32,adc-tdc,madc")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeEvents, boards_and_vf48, "io32,adc-tdc,madc,vf48-wfa")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

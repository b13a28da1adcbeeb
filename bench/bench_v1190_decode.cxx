// V1190 decoding of the synthetic two-module TDC bank (about 20 hits per module), with the plain
// reading and with every option on (full width, modules by GEO, times relative to channel 0).
// Words per second are the 32-bit bank words of the events decoded.
#include "BoardEvents.h"
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/plugins/v1190-decoder/V1190Decoder.h>

#include <benchmark/benchmark.h>

#include <iostream>
#include <string>
#include <utility>

namespace {

void DecodeEvents(benchmark::State& state, std::vector<std::pair<std::string, std::string>> options) {
    auto board = midaswriter::MakeBoard("v1190");
    benchevents::BoardEvents in(*board, 256, 7);
    const std::int64_t words = in.words(4);
    std::cout.setstate(std::ios::failbit); // the node's own console lines
    std::cerr.setstate(std::ios::failbit); // its notes
    {
        V1190Decoder decoder("tdc");
        decoder.SetInput("bank", "TDC0");
        for (const auto& [input, text] : options) decoder.SetInput(input, text);
        decoder.Init();
        for (auto _ : state) {
            for (TMidasEvent& e : in.events) decoder.decode(&e);
            benchmark::DoNotOptimize(decoder.Channels().data());
        }
    }
    std::cout.clear();
    std::cerr.clear();
    state.SetItemsProcessed(state.iterations() * words);
    state.counters["words/event"] = static_cast<double>(words) / static_cast<double>(in.events.size());
}
BENCHMARK_CAPTURE(DecodeEvents, plain, {});
BENCHMARK_CAPTURE(DecodeEvents, all_options,
                  {{"fullWidth", "true"}, {"moduleMarker", "geo"}, {"referenceChannel", "0"}});

} // namespace

BENCHMARK_MAIN();

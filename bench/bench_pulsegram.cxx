// The Pulsegram producer on typical four-module VF48 events of the synthetic board: one Pulsegram per
// module event, reassembled, decoded, optionally analysed, sent and released. Words per second are
// the 32-bit bank words of the events.
#include "BoardEvents.h"
#include <pulseflow/plugins/pulsegram-producer/PulsegramProducer.h>

#include <benchmark/benchmark.h>

#include <iostream>

namespace {

void ProducePulsegrams(benchmark::State& state, const char* analyze) {
    auto board = midaswriter::MakeBoard("vf48");
    benchevents::BoardEvents in(*board, 64, 42);
    std::cout.setstate(std::ios::failbit); // the node's own console lines
    {
        PulsegramProducer producer("pg");
        producer.SetInput("bank", "WF%2d");
        producer.SetInput("analyze", analyze);
        for (auto _ : state) {
            for (std::size_t i = 0; i < in.events.size(); ++i) {
                in.Restore(i);
                producer.produce(&in.events[i]);
            }
        }
        benchmark::DoNotOptimize(producer.sent());
    }
    std::cout.clear();
    state.SetItemsProcessed(state.iterations() * in.words(4));
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(in.events.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(ProducePulsegrams, not_analysed, "false");
BENCHMARK_CAPTURE(ProducePulsegrams, analysed, "true");

} // namespace

BENCHMARK_MAIN();

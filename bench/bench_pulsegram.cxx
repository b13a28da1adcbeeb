// The Pulsegram producer on typical four-module VF48 events (see VF48Events.h): one Pulsegram per
// module event, reassembled, decoded, optionally analysed, sent and released. Words per second are
// the 32-bit bank words of the events.
#include "PulsegramProducer.h"
#include "VF48Events.h"

#include <benchmark/benchmark.h>

#include <iostream>

namespace {

void ProducePulsegrams(benchmark::State& state, const char* analyze) {
    benchvf48::Events in(64);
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
    state.SetItemsProcessed(state.iterations() * in.words);
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(in.events.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(ProducePulsegrams, not_analysed, "false");
BENCHMARK_CAPTURE(ProducePulsegrams, analysed, "true");

} // namespace

BENCHMARK_MAIN();

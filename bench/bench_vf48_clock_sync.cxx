// VF48 clock synchronisation: noting coincidence groups of 16 modules whose triggers come at random
// spacing (so that almost every difference to another module's previous trigger is new), and what
// the pair histograms then hold. Groups per second are the groups noted; "entries/group" is the
// number of histogram entries that each noted group adds, which sets the memory a run needs.
#include <pulseflow/plugins/vf48-clock-sync/OffsetMeasurement.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Group {
    short module;
    std::uint64_t start;
};

/// `triggers` triggers of 16 modules with offsets of module x 1000 ticks, spaced 20 000 ticks
/// plus an exponential part of mean 40 000.
std::vector<Group> Groups(int triggers) {
    std::mt19937_64 rng(3);
    std::exponential_distribution<double> extra(1.0 / 40000.0);
    std::vector<Group> groups;
    std::uint64_t t = 1000000;
    for (int k = 0; k < triggers; ++k) {
        for (short m = 0; m < 16; ++m) groups.push_back({m, t - 1000u * static_cast<std::uint64_t>(m)});
        t += 20000 + static_cast<std::uint64_t>(extra(rng));
    }
    return groups;
}

void NoteGroups(benchmark::State& state) {
    const std::vector<Group> groups = Groups(static_cast<int>(state.range(0)));
    std::size_t entries = 0;
    for (auto _ : state) {
        vf48sync::OffsetMeasurement m;
        for (const Group& g : groups) m.Note(g.module, g.start);
        state.PauseTiming();
        entries = 0;
        for (const auto& [a, partners] : m.histograms())
            for (const auto& [b, h] : partners) entries += h.size();
        benchmark::DoNotOptimize(m.offsets().size());
        state.ResumeTiming();
    }
    state.counters["groups/s"] =
        benchmark::Counter(static_cast<double>(groups.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["entries/group"] = static_cast<double>(entries) / static_cast<double>(groups.size());
}
BENCHMARK(NoteGroups)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

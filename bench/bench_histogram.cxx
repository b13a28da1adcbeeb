// Histogram filling (per value and through the node), writing a folder with pictures, reading
// histograms.json back.
#include <pulseflow/core/pf_type.h>
#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/plugins/histogram/Histogrammer.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <random>

namespace {

std::vector<short> AdcValues(size_t n) {
    std::mt19937 rng(1);
    std::normal_distribution<double> g(1000, 50);
    std::vector<short> v(n);
    for (auto& x : v) x = static_cast<short>(g(rng));
    return v;
}

void FillValues(benchmark::State& state) {
    auto values = AdcValues(1 << 16);
    pfhisto::Histogram1D h("ADCValue", *pfhisto::Axis::Uniform(0, 4096, 4096));
    for (auto _ : state)
        for (short v : values) h.Fill(v);
    benchmark::DoNotOptimize(h.counts().data());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(FillValues);

/// A decoder-like event (32 channels with values, a multiplicity), and a quiet histogram node with
/// the channel-versus-value matrix that it feeds.
struct AdcNode {
    FlowEvent e;
    std::vector<short> ch = std::vector<short>(32), val = AdcValues(32);
    int mult = 32;
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    std::optional<Histogrammer> h;

    AdcNode() {
        for (int i = 0; i < 32; ++i) ch[i] = static_cast<short>(i);
        e["ADCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 32, 32), &ch);
        e["ADCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 4096, 4096), &val);
        e["Multiplicity"] = FlowProperty(pf::kInt, FlowBinning(0, 33, 33), &mult);
        h.emplace("bench");
        std::vector<std::string> pairs = {"ADCChannel:ADCValue"};
        h->setPairs(&pairs);
    }
    ~AdcNode() {
        h->Reset(); // nothing to write
        h.reset();
        std::cout.rdbuf(saved);
    }
};

void NodeFill(benchmark::State& state) {
    AdcNode n;
    for (auto _ : state) n.h->fill(&n.e);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NodeFill);

/// A live-view snapshot of the node (histograms.json as text), as the run thread makes one about
/// once a second while a page watches, after 10000 events.
void Snapshot(benchmark::State& state) {
    AdcNode n;
    auto many = AdcValues(32 * 10000);
    for (int k = 0; k < 10000; ++k) {
        std::copy(many.begin() + 32 * k, many.begin() + 32 * (k + 1), n.val.begin());
        n.h->fill(&n.e);
    }
    size_t bytes = 0;
    for (auto _ : state) {
        n.h->fill(&n.e); // something changed since the last snapshot
        auto json = n.h->Snapshot();
        bytes = json->size();
        benchmark::DoNotOptimize(json->data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(Snapshot)->Unit(benchmark::kMillisecond);

/// Ten ADC spectra and a 32-channel matrix of 100000 values, as a run of the demo graph has them.
struct RunHistograms {
    std::vector<pfhisto::Histogram1D> h1;
    pfhisto::Histogram2D m{"ADCChannel:ADCValue", *pfhisto::Axis::Uniform(0, 32, 32),
                           *pfhisto::Axis::Uniform(0, 4096, 4096)};
    pfhisto::Collection c{"bench", {}, {&m}};

    RunHistograms() {
        auto values = AdcValues(100000);
        for (int i = 0; i < 10; ++i) {
            h1.emplace_back("ADC" + std::to_string(i), *pfhisto::Axis::Uniform(0, 4096, 4096));
            for (short v : values) h1.back().Fill(v + 100 * i);
        }
        for (size_t i = 0; i < values.size(); ++i)
            m.Fill(static_cast<double>(i % 32), values[i] + 50 * (i % 32));
        for (auto& h : h1) c.h1.push_back(&h);
    }
};

void WriteFolder(benchmark::State& state) {
    RunHistograms run;
    auto dir = std::filesystem::temp_directory_path() / "pf-bench-histograms";
    for (auto _ : state) {
        std::string error;
        if (!pfhisto::WriteFolder(dir, run.c, error, {.pictures = state.range(0) != 0}))
            state.SkipWithError(error.c_str());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(WriteFolder)->Arg(0)->Arg(1)->ArgNames({"pictures"})->Unit(benchmark::kMillisecond);

/// Reading a run's histograms.json back, as `pfhost merge` does for every folder it adds.
void ReadJson(benchmark::State& state) {
    RunHistograms run;
    const std::string text = pfhisto::JsonText(run.c, std::vector<std::string>(run.c.h1.size() + 1, "h"));
    for (auto _ : state) {
        pfhisto::Loaded loaded;
        std::string error;
        if (!pfhisto::ReadJsonText(text, "bench.json", loaded, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(loaded.h2.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(ReadJson)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

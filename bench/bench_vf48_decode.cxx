// VF48 decoding of typical four-module events (raw group layout, 100 samples per channel, about 30
// channels hit per trigger): whole events through the node, and reassembly alone. Words per second
// are the 32-bit bank words of the events decoded.
#include "BoardEvents.h"
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/plugins/vf48-decoder/VFDecoder.h>
#include <pulseflow/vf48/Reassembler.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

/// Typical four-module events of the synthetic VF48 board.
benchevents::BoardEvents VF48Events() {
    auto board = midaswriter::MakeBoard("vf48");
    return {*board, 64, 42};
}

void DecodeEvents(benchmark::State& state, const char* analysis) {
    benchevents::BoardEvents in = VF48Events();
    // With failbit set, writes to std::cout do nothing, which keeps the decoder's console output
    // out of the timing.
    std::cout.setstate(std::ios::failbit); // the node's own console lines
    {
        // The decoder lives in this inner block, so it is also destroyed while std::cout is still
        // muted.
        VFDecoder decoder("vf");
        decoder.SetInput("bank", "WF%2d");
        decoder.SetInput("c_time", "1e-6");
        decoder.SetInput("wf_analyze", analysis);
        decoder.Init();
        for (auto _ : state) {
            for (std::size_t i = 0; i < in.events.size(); ++i) {
                in.Restore(i);
                // Each event is restored before every decode, in every iteration.
                decoder.decode(&in.events[i]);
            }
            // Keeps the decoded channel data observable, so the decode work is not optimised away.
            benchmark::DoNotOptimize(decoder.record().channel.data());
        }
    }
    // Without this, every later write to std::cout, including the benchmark's own report, would be
    // dropped.
    std::cout.clear();
    // With the items set, the library reports bank words per second: in.words(4) words for each
    // pass over the events.
    state.SetItemsProcessed(state.iterations() * in.words(4));
    state.counters["words/event"] = static_cast<double>(in.words(4)) / static_cast<double>(in.events.size());
    // kIsIterationInvariantRate multiplies the count by the iterations and divides by the elapsed
    // time, which gives events per second.
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(in.events.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
// Each capture decodes the same events with a different wf_analyze text and is named after that
// text.
BENCHMARK_CAPTURE(DecodeEvents, no_waveform_analysis, "");
BENCHMARK_CAPTURE(DecodeEvents, basic_analysis, "-1");
BENCHMARK_CAPTURE(DecodeEvents, mwd_50_100_400, "50 100 400");
BENCHMARK_CAPTURE(DecodeEvents, smoothing_5_3, "5 3");

void Reassemble(benchmark::State& state) {
    benchevents::BoardEvents in = VF48Events();
    vf48::Reassembler reassembler;
    std::vector<std::vector<std::uint32_t>> banks;
    for (TMidasEvent& e : in.events) {
        Bank_t* bank = nullptr;
        char* data = nullptr;
        // IterateBank returns the bank size in bytes and leaves bank null after the last one. The
        // banks are copied out before timing, so walking the MIDAS event is not measured.
        for (int size = e.IterateBank(&bank, &data); bank; size = e.IterateBank(&bank, &data)) {
            // size / 4 turns bytes into 32-bit words, and the memcpy copies exactly that many
            // words.
            banks.emplace_back(static_cast<std::size_t>(size / 4));
            std::memcpy(banks.back().data(), data, banks.back().size() * 4);
        }
    }
    std::vector<std::uint32_t> work;
    for (auto _ : state) {
        for (const auto& bank : banks) {
            // Run takes a mutable pointer, so it gets a fresh copy of each bank on every pass.
            work.assign(bank.begin(), bank.end());
            benchmark::DoNotOptimize(reassembler.Run(work.data(), static_cast<int>(work.size())));
        }
    }
    state.SetItemsProcessed(state.iterations() * in.words(4));
}
BENCHMARK(Reassemble);

} // namespace

BENCHMARK_MAIN();

// V1190 decoding of the synthetic two-module TDC bank (about 20 hits per module), with the plain
// reading and with every option on (full width, modules by GEO, times relative to channel 0).
// Words per second are the 32-bit bank words of the events decoded.
#include "Board.h"
#include "MidasWriter.h"
#include "TMidasEvent.h"
#include "V1190Decoder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Events {
    std::vector<TMidasEvent> events;
    std::int64_t words = 0;

    explicit Events(std::uint32_t count) : events(count) {
        auto board = midaswriter::MakeBoard("v1190");
        midaswriter::Rng rng(7);
        midaswriter::EventBuilder builder;
        for (std::uint32_t i = 0; i < count; ++i) {
            builder.clear();
            board->fillEvent(builder, i, rng);
            const std::vector<std::uint8_t> data = builder.buildData();
            TMidasEvent& e = events[i];
            e.GetEventHeader()->fEventId = 1;
            e.GetEventHeader()->fDataSize = static_cast<std::uint32_t>(data.size());
            std::memcpy(e.GetData(), data.data(), data.size());
            e.SetBankList();
            int length = 0, type = 0;
            void* bank = nullptr;
            if (e.FindBank("TDC0", &length, &type, &bank)) words += length;
        }
    }
};

void DecodeEvents(benchmark::State& state, std::vector<std::pair<std::string, std::string>> options) {
    Events in(256);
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
    state.SetItemsProcessed(state.iterations() * in.words);
    state.counters["words/event"] = static_cast<double>(in.words) / static_cast<double>(in.events.size());
}
BENCHMARK_CAPTURE(DecodeEvents, plain, {});
BENCHMARK_CAPTURE(DecodeEvents, all_options,
                  {{"fullWidth", "true"}, {"moduleMarker", "geo"}, {"referenceChannel", "0"}});

} // namespace

BENCHMARK_MAIN();

// Composite decoding of typical combined-set-up events (IO32, two V785 modules, a V1190 with a hit
// for every ADC datum, two MADC modules; optionally four VF48 modules) through the node: the four
// board banks with the TDC-to-ADC matching, and the same with the VF48 banks. Words per second are
// the 32-bit bank words of the events decoded.
#include "Board.h"
#include "CombinedBoard.h"
#include "MidasWriter.h"
#include "NeuralDecoder.h"
#include "TMidasEvent.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

/// Events of the generators `boards`, each in its own event object.
struct Events {
    std::vector<TMidasEvent> events;
    std::int64_t words = 0; ///< bank words in all events together

    Events(const std::string& boards, std::uint32_t count) {
        std::string unknown;
        auto board = midaswriter::MakeBoards(boards, 42, unknown);
        midaswriter::Rng rng(42);
        midaswriter::EventBuilder builder;
        events.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            builder.clear();
            board->fillEvent(builder, i, rng);
            const std::vector<std::uint8_t> raw = builder.buildData();
            TMidasEvent& e = events[i];
            e.GetEventHeader()->fEventId = 1;
            e.GetEventHeader()->fDataSize = static_cast<std::uint32_t>(raw.size());
            std::memcpy(e.GetData(), raw.data(), raw.size());
            e.SetBankList();
            Bank_t* bank = nullptr;
            char* data = nullptr;
            for (int size = e.IterateBank(&bank, &data); bank; size = e.IterateBank(&bank, &data))
                words += size / 4;
        }
    }
};

void DecodeEvents(benchmark::State& state, const char* boards) {
    Events in(boards, 64);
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
        benchmark::Counter(static_cast<double>(state.iterations() * in.words), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(DecodeEvents, boards, "io32,adc-tdc,madc")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeEvents, boards_and_vf48, "io32,adc-tdc,madc,vf48-wfa")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

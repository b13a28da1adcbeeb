// The description-driven bank decoder per event: a 500-count INT scaler bank spread over one,
// sixteen or all-but-skipped slots, and a 16-bit WORD bank; elements per second.
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/plugins/bank-decoder/MidasDecoder.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

/// An event holding one bank of `count` elements of `type` (values 0, 1, 2, ...).
template <class T> void Load(TMidasEvent& event, std::uint32_t type, std::size_t count) {
    std::vector<T> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<T>(i);
    midaswriter::EventBuilder builder;
    builder.addBank("BANK", type, values);
    const std::vector<std::uint8_t> data = builder.buildData();
    EventHeader_t* header = event.GetEventHeader();
    header->fEventId = 1;
    header->fDataSize = static_cast<std::uint32_t>(data.size());
    std::memcpy(event.GetData(), data.data(), data.size());
}

template <class T> void Decode(benchmark::State& state, std::uint32_t type, const std::string& description) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    TMidasEvent event;
    Load<T>(event, type, count);
    // Replacing the console buffer with none makes the decoder's console output fail silently; the
    // decoder lives in the inner block so that its destructor also runs before the buffer is
    // restored.
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    {
        MidasDecoder decoder("bench");
        decoder.SetInput("banks", "BANK");
        decoder.SetInput("BANK", description);
        // Every iteration decodes the same single event that Load filled once, so the timing
        // covers the decoding alone and not the building of the event.
        for (auto _ : state) decoder.decode(&event);
    }
    std::cout.rdbuf(saved);
    // Items are elements, not events: Arg(500) run for 1000 iterations reports 500000 elements.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

void IntOneSlot(benchmark::State& state) {
    Decode<std::int32_t>(state, TID_INT, "Counts");
}
BENCHMARK(IntOneSlot)->Arg(500)->Arg(8192);

void IntSixteenSlots(benchmark::State& state) {
    std::string description;
    // Builds the sixteen names "C0 " to "C15 ", each followed by a space, so the string ends in a
    // trailing space.
    for (int i = 0; i < 16; ++i) description += "C" + std::to_string(i) + " ";
    Decode<std::int32_t>(state, TID_INT, description);
}
BENCHMARK(IntSixteenSlots)->Arg(500)->Arg(8192);

void IntFewNamedSlots(benchmark::State& state) {
    // The same INT bank, read through a description that mixes ".", "*" and the names S7 to S17;
    // this case is run only with 500 elements.
    Decode<std::int32_t>(state, TID_INT, ". * * * * * * * S7 S8 S9 S10 S11 S12 S13 S14 * * S17");
}
BENCHMARK(IntFewNamedSlots)->Arg(500);

void WordTwoSlots(benchmark::State& state) {
    Decode<std::uint16_t>(state, TID_WORD, "Channel Value");
}
BENCHMARK(WordTwoSlots)->Arg(500)->Arg(8192);

} // namespace

BENCHMARK_MAIN();

// The MIDAS event side of every run: walking the banks of an event (the walk every decoder starts
// with, the bank list the file source builds, a bank lookup by name), and reading a whole file of
// such events through TMidasFile, plain, gzip and LZ4. Bytes per second are the events' bytes; a
// file is timed by the wall clock, since its reading is spread over the read-ahead thread.
#include "BoardEvents.h"
#include <pulseflow/boards/BankWalk.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midas/TMidasFile.h>
#include <pulseflow/midaswriter/CombinedBoard.h>
#include <pulseflow/midaswriter/MidasWriter.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

/// Events of the four boards of a typical set-up (VF48, V785, V1190, IO32).
benchevents::BoardEvents SetupEvents(std::uint32_t count) {
    std::string unknown;
    auto board = midaswriter::MakeBoards("vf48,v785,v1190,io32", 5, unknown);
    return {*board, count, 5};
}

void BankWalk(benchmark::State& state) {
    benchevents::BoardEvents in = SetupEvents(64);
    std::uint64_t banks = 0;
    for (auto _ : state)
        for (const TMidasEvent& e : in.events)
            boards::ForEachBank(e, [&](const boards::BankView&) { ++banks; });
    benchmark::DoNotOptimize(banks);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.events.size()));
}
BENCHMARK(BankWalk);

void BankList(benchmark::State& state) {
    benchevents::BoardEvents in = SetupEvents(64);
    for (auto _ : state)
        for (TMidasEvent& e : in.events) {
            e.ClearKeepingBuffer(); // forgets the list, as a read does
            e.GetEventHeader()->fEventId = 1;
            e.GetEventHeader()->fDataSize = static_cast<std::uint32_t>(in.raw[&e - in.events.data()].size());
            e.ReserveData(e.GetDataSize());
            benchmark::DoNotOptimize(e.SetBankList());
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.events.size()));
}
BENCHMARK(BankList);

void FindBank(benchmark::State& state) {
    benchevents::BoardEvents in = SetupEvents(64);
    for (auto _ : state)
        for (const TMidasEvent& e : in.events) {
            void* data = nullptr;
            benchmark::DoNotOptimize(e.LocateBank(nullptr, "TDC0", &data));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.events.size()));
}
BENCHMARK(FindBank);

/// A file of `events` events of the typical set-up, written once per name.
std::string SetupFile(const std::string& suffix, std::uint32_t events) {
    const auto path = std::filesystem::temp_directory_path() / ("pf-bench-read.mid" + suffix);
    std::string unknown;
    auto board = midaswriter::MakeBoards("vf48,v785,v1190,io32", 5, unknown);
    midaswriter::FileWriter writer(path.string());
    midaswriter::RunSettings settings;
    settings.events = events;
    midaswriter::WriteRun(writer, *board, settings);
    writer.close();
    return path.string();
}

void ReadFile(benchmark::State& state, const std::string& suffix) {
    const std::string path = SetupFile(suffix, 4000);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        TMidasFile file;
        if (!file.Open(path)) {
            state.SkipWithError(file.GetLastError().c_str());
            break;
        }
        TMidasEvent event;
        while (file.Read(&event)) {
            event.SetBankList();
            bytes += static_cast<std::int64_t>(sizeof(EventHeader_t) + event.GetDataSize());
        }
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(bytes);
}
BENCHMARK_CAPTURE(ReadFile, plain, std::string())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ReadFile, gzip, std::string(".gz"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ReadFile, lz4, std::string(".lz4"))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// One begin-of-run ODB through ODBQuery: parsing the real K600 XML ODB and the real JSON ODB,
// then evaluating a handful of mappings on each.
#include <pulseflow/odb/ODBDocument.h>
#include <pulseflow/odb/ODBQuery.h>
#include <pulseflow/testing/OdbTestData.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the file whole from the PF_REAL_DATA directory; if it cannot be opened, nothing is
// inserted and the result is empty, which Evaluate reports as a skipped benchmark.
std::string ReadFile(const std::string& name) {
    std::ifstream in(std::string(PF_REAL_DATA) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Evaluate(benchmark::State& state, const std::string& text, const std::vector<std::string>& paths) {
    if (text.empty()) {
        state.SkipWithError("real ODB not available");
        return;
    }
    // The queries get their paths once, outside the timed loop.
    std::vector<ODBQuery> queries(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) queries[i].setODBPath(paths[i]);
    for (auto _ : state) {
        // The document is parsed again in every iteration, so the time covers parsing plus all the
        // evaluations, and the byte rate counts the whole text once per iteration.
        const odb::ODBDocument document(text.c_str());
        for (ODBQuery& q : queries) benchmark::DoNotOptimize(q.evaluate(document));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void XmlOdb(benchmark::State& state) {
    // Static, so the file is read only once per process, however often the benchmark runs.
    static const std::string text = ReadFile("run00626_BOR_odb.xml");
    Evaluate(state, text,
             {"/Runinfo/Run number", "/Programs/ODBEdit/Check interval",
              "/Equipment/WireChamber/Variables/QDC0[*]", "/System/Clients/16622/Transition START[1]",
              "/Logger/Channels/0/Statistics/Disk level"});
}
BENCHMARK(XmlOdb)->Unit(benchmark::kMillisecond);

void JsonOdb(benchmark::State& state) {
    // The JSON ODB text comes from a compressed run file through odbtest::RunText, also read only
    // once.
    static const std::string text = odbtest::RunText(std::string(PF_REAL_DATA) + "/run00407sub0000.mid.lz4");
    Evaluate(state, text,
             {"/Runinfo/Run number", "/Experiment/Buffer sizes/SYSMSG",
              "/Equipment/MPMT-HighVoltage01/Variables/HV00[*]",
              "/Equipment/MPMT-HighVoltage01/Settings/Rate up[9]", "/System/Buffers/SYSMSG/Size"});
}
BENCHMARK(JsonOdb)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

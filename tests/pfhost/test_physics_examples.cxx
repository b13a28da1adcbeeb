// The physics examples through pfhost: calibrated energies and a TDC gate on the demo run, a broken
// line stopping the graph before it runs, per-channel spectra and a gated TDC spectrum on the real
// K600 run 626, and scaler rates with their run totals.
#include <pulseflow/testing/JsonDocument.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pftest::Contains;
using pftest::ShellQuote;

/// Runs an example from the source folder (its tables and gates are named from there) with
/// `settings` ("node.input=text" each) and pictures off.
pftest::CommandResult RunExample(const std::string& graph, const std::vector<std::string>& settings) {
    std::string command = "cd " + ShellQuote(pftest::SourceDir().string()) + " && " +
                          ShellQuote(pftest::PfhostPath().string()) + " run " + ShellQuote(graph) +
                          " --set histo.pictures=false";
    for (const std::string& s : settings) command += " --set " + ShellQuote(s);
    return pftest::RunCommand(command);
}

/// The histogram of that name in a histograms.json.
const json* Find(const json& doc, const std::string& name) {
    for (const json& h : doc["histograms"])
        if (h["name"] == name) return &h;
    return nullptr;
}

/// The centre of the fullest bin of a one-dimensional histogram within [lo, hi), and its width.
std::pair<double, double> PeakBetween(const json& h, double lo, double hi) {
    const double min = h["x"]["min"], max = h["x"]["max"];
    const double width = (max - min) / h["x"]["bins"].get<double>();
    const json& counts = h["counts"];
    double best = -1, centre = NAN;
    for (size_t i = 0; i < counts.size(); ++i) {
        const double c = min + (static_cast<double>(i) + 0.5) * width;
        if (c < lo || c >= hi || counts[i].get<double>() <= best) continue;
        best = counts[i].get<double>();
        centre = c;
    }
    return {centre, width};
}

/// The demo run, as scripts/demo writes it, once for the tests of this file.
const fs::path& DemoRun() {
    static pftest::TempDir dir;
    static const fs::path run = [] {
        const fs::path file = dir / "run00042.mid.gz";
        const auto r = pftest::RunCommand(ShellQuote((pftest::BuildDir() / "bin" / "midas-write").string()) +
                                          " " + ShellQuote(file.string()) +
                                          " --run 42 --events 20000 --board v785,v1190,io32 --seed 42");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return file;
    }();
    return run;
}

TEST(CalibratedExample, PutsEachPeakWhereTheTableSaysAndGatesTheTdc) {
    pftest::TempDir dir;
    const auto r = RunExample("examples/calibrated.yaml",
                              {"src.file=" + DemoRun().string(), "histo.folder=" + (dir / "h").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json doc = pftest::ReadJsonDocument(dir / "h" / "histograms.json");
    const json* e = Find(doc, "E");
    ASSERT_TRUE(e);
    // The two lines the table calibrates to: within one bin of their energies.
    for (double energy : {511.0, 1274.5}) {
        const auto [peak, width] = PeakBetween(*e, energy - 100, energy + 100);
        EXPECT_LE(std::fabs(peak - energy), width) << "peak at " << peak << " for the line at " << energy;
    }
    // Every kept TDC time lies in the prompt window, and some were kept.
    const json* t = Find(doc, "T");
    ASSERT_TRUE(t);
    EXPECT_GT((*t)["entries"].get<long>(), 10000);
    EXPECT_EQ((*t)["stats"]["min"].get<double>() >= 1400, true);
    EXPECT_EQ((*t)["stats"]["max"].get<double>() <= 1600, true);
    EXPECT_EQ((*t)["underflow"], 0);
    EXPECT_EQ((*t)["overflow"], 0);
    // The channels of the kept hits were shortened with them.
    const json* pair = Find(doc, "TDCChannel:T");
    ASSERT_TRUE(pair);
    EXPECT_EQ((*pair)["unpaired"], 0);
    EXPECT_EQ((*pair)["entries"], (*t)["entries"]);
    // One energy spectrum per ADC channel, as one group.
    int members = 0;
    for (const json& h : doc["histograms"]) members += h.value("group", "") == "E by ADCChannel";
    EXPECT_EQ(members, 32);
    EXPECT_TRUE(Contains(r.out, "calc: 20000 events, 20000 sent on")) << r.out;
}

TEST(CalibratedExample, ABrokenLineStopsTheGraphWithItsLineAndColumn) {
    pftest::TempDir dir;
    std::string graph = pftest::ReadFile(pftest::SourceDir() / "examples" / "calibrated.yaml");
    const std::string good = "line: T = TDCValue * 0.1";
    const size_t at = graph.find(good);
    ASSERT_NE(at, std::string::npos);
    graph.replace(at, good.size(), "line: T = TDCValue * * 0.1");
    const int line =
        1 + static_cast<int>(std::count(graph.begin(), graph.begin() + static_cast<long>(at), '\n'));
    pftest::WriteFile(dir / "broken.yaml", graph);
    const auto r = RunExample((dir / "broken.yaml").string(),
                              {"src.file=" + DemoRun().string(), "histo.folder=" + (dir / "h").string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(
        Contains(r.err, "broken.yaml:" + std::to_string(line) +
                            ": calc.line: column 16 of \"T = TDCValue * * 0.1\": Unexpected operator"))
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "h")) << "nothing ran";
}

TEST(K600PhysicsExample, OneSpectrumPerAdcChannelAndTheGatedTdcPeaksInNanoseconds) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    pftest::TempDir dir;
    const auto r = RunExample("examples/k600-physics.yaml",
                              {"src.file=" + (pftest::RealDataDir() / "run00626.mid.gz").string(),
                               "histo.folder=" + (dir / "h").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json doc = pftest::ReadJsonDocument(dir / "h" / "histograms.json");
    std::map<std::string, long> members;
    for (const json& h : doc["histograms"])
        if (h.value("group", "") == "ADCValue by ADCModule ADCChannel") members[h["name"]] = h["entries"];
    EXPECT_EQ(members.size(), 192u) << "six modules of 32 channels";
    EXPECT_EQ(members["ADCValue[ADCModule=5,ADCChannel=31]"], 3423) << "one value per trigger event";
    // The peaks 561, 703, 797 and 855 ns before each module's reference hit (docs/k600.md).
    const json* t = Find(doc, "TDCns");
    ASSERT_TRUE(t);
    for (double ns : {-855.0, -797.0, -703.0, -561.0}) {
        const auto [peak, width] = PeakBetween(*t, ns - 20, ns + 20);
        EXPECT_LE(std::fabs(peak - ns), 2 * width) << "peak at " << peak << " for " << ns;
    }
    EXPECT_EQ((*t)["stats"]["max"].get<double>() < -500, true) << "the reference hits are outside the gate";
    // The QDC stays apart from the ADC under names of its own.
    const json* qdc = Find(doc, "QDCValue");
    ASSERT_TRUE(qdc);
    EXPECT_GT((*qdc)["entries"].get<long>(), 0);
    EXPECT_TRUE(Find(doc, "QDCChannel:QDCValue"));
}

TEST(ScalerRatesExample, RatesAgainstTimeWithTheRunTotals) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    pftest::TempDir dir;
    const auto r = RunExample("examples/scaler-rates.yaml",
                              {"src.file=" + (pftest::RealDataDir() / "run00626.mid.gz").string(),
                               "histo.folder=" + (dir / "h").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json doc = pftest::ReadJsonDocument(dir / "h" / "histograms.json");
    const json* perRead = Find(doc, "Scaler07");
    const json* rate = Find(doc, "Scaler07 rate");
    ASSERT_TRUE(perRead && rate);
    // The rate's total is the sum of every read of the run.
    EXPECT_EQ((*rate)["weight"]["total"].get<double>(), (*perRead)["stats"]["sum"].get<double>());
    EXPECT_EQ((*rate)["weight"]["rate"], "s");
    EXPECT_EQ((*rate)["entries"], 377) << "one entry per scaler event";
    EXPECT_EQ((*rate)["x"]["min"], 0);
    EXPECT_GE((*rate)["x"]["max"].get<double>(), 407) << "the whole run, 407 s";
    EXPECT_EQ((*rate)["x"]["title"], "Seconds since 2015-11-12 21:05:23 UTC");
    EXPECT_TRUE(Contains(r.out, "histo: Scaler07 rate: total ")) << r.out;
    for (const char* s : {"Scaler08", "Scaler13", "Scaler14", "Scaler17"})
        EXPECT_TRUE(Find(doc, std::string(s) + " rate")) << s;
    EXPECT_EQ((*Find(doc, "Scaler17 rate"))["x"]["bins"], 41) << "bins of 10 s over 408 s";
}

} // namespace

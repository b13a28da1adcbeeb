// Histograms end to end: a graph run that writes a histogram folder, and `pfhost merge`.
#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/testing/JsonDocument.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using pftest::ShellQuote;

/// A graph of test records into the histogram node, with `extra` parameters of the node (fixed
/// binnings for the properties that have none, so that runs can be merged). Each run gives the
/// seed and the folder with --set, so that the runs of one graph merge.
std::string Graph(const std::string& extra = "") {
    // The histogram's params are a list of one-key maps, so extra lines in the form "      - key:
    // value" join the same list. The source makes 500 events.
    return "nodes:\n"
           "  - name: src\n"
           "    plugin: test-record-source\n"
           "    params: { steps: 500 }\n"
           "  - name: h\n"
           "    plugin: histogram\n"
           "    params:\n"
           "      - pairs: [\"Channel:Value\", \"Multiplicity:Energy\"]\n" +
           extra +
           "wires:\n"
           "  - src.fevent -> h.fevent\n"
           "run: [src]\n";
}

// Time and Hits get fixed binnings so that runs with different seeds can be merged. Passing ""
// instead leaves them automatic, as MergeExplainsDifferentAutomaticBinnings does.
const std::string kFixed = "      - binning: Time 0 200 40\n"
                           "      - binning: Hits 0 20 20\n";

// A read failure is recorded as a non-fatal failure and an empty or partial result comes back, so
// the callers' size assertions are what stop the test.
pfhisto::Loaded Load(const fs::path& dir) {
    pfhisto::Loaded l;
    std::string error;
    EXPECT_TRUE(pfhisto::ReadJson(dir / "histograms.json", l, error)) << error;
    return l;
}

// Only one-dimensional histograms are searched. A missing name gives nullptr.
const pfhisto::Histogram1D* Find(const pfhisto::Loaded& l, const std::string& name) {
    for (auto& h : l.h1)
        if (h.name() == name) return &h;
    return nullptr;
}

// The arguments are appended as they are, so callers must quote their own paths.
pftest::CommandResult Merge(const std::string& args) {
    return pftest::RunCommand(ShellQuote(pftest::PfhostPath().string()) + " merge " + args);
}

class HistogramRun : public testing::Test {
protected:
    // RunGraph is given dir, and the merge-refusal test expects the graph at dir/graph.yaml. Every
    // run therefore rewrites that same file, and only the seed and the output folder change
    // through --set.
    pftest::CommandResult run(const fs::path& out, int seed, const std::string& extra = kFixed) {
        return pftest::RunGraph(dir.path(), Graph(extra),
                                pftest::TestPluginOption() + " --set src.seed=" + std::to_string(seed) +
                                    " --set " + ShellQuote("h.folder=" + out.string()));
    }
    pftest::TempDir dir;
};

TEST_F(HistogramRun, WritesTheFolder) {
    // The 8 histograms are the 6 one-dimensional ones plus the 2 pairs.
    auto r = run(dir / "a", 1);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("h: 8 histograms written to " + (dir / "a" / "index.html").string()),
              std::string::npos)
        << r.out;
    for (const char* f : {"histograms.json", "index.html", "Value.png", "Value.csv", "Channel_Value.png",
                          "Multiplicity_Energy.png", "Hits.png", "Time.png"})
        EXPECT_TRUE(fs::exists(dir / "a" / f)) << f;
    EXPECT_FALSE(fs::exists(dir / "a" / "Label.png")) << "strings are not histogrammed";

    auto l = Load(dir / "a");
    ASSERT_EQ(l.h1.size(), 6u);
    ASSERT_EQ(l.h2.size(), 2u);
    const auto* m = Find(l, "Multiplicity");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->entries(), 500u);
    // Multiplicity's values add up to the total hits. Adding 0.5 before the cast rounds the
    // floating sum to the nearest integer, since each hit gives one Value, one Energy and one
    // Channel:Value pair.
    uint64_t hits = static_cast<uint64_t>(m->moments().sum() + 0.5);
    EXPECT_EQ(Find(l, "Value")->entries(), hits);
    EXPECT_EQ(Find(l, "Energy")->entries(), hits);
    // Hits has no type until event 10, then four values per event.
    EXPECT_EQ(Find(l, "Hits")->entries(), 490u * 4);
    EXPECT_EQ(l.h2[0].name(), "Channel:Value");
    EXPECT_EQ(l.h2[0].entries(), hits);
    // No unpaired entries: every Channel in an event came with a Value.
    EXPECT_EQ(l.h2[0].unpaired(), 0u);
}

// Two runs with the same seed must write byte-identical JSON, so the output must be deterministic.
TEST_F(HistogramRun, SameSeedSameNumbers) {
    ASSERT_EQ(run(dir / "a", 4).exitCode, 0);
    ASSERT_EQ(run(dir / "b", 4).exitCode, 0);
    EXPECT_EQ(pftest::ReadFile(dir / "a" / "histograms.json"),
              pftest::ReadFile(dir / "b" / "histograms.json"));
}

TEST_F(HistogramRun, MergeAddsTheRuns) {
    ASSERT_EQ(run(dir / "a", 1).exitCode, 0);
    ASSERT_EQ(run(dir / "b", 2).exitCode, 0);
    // The inputs may be a folder or a histograms.json file directly. The summary goes to stderr
    // and stdout stays empty.
    auto r =
        Merge(ShellQuote((dir / "a").string()) + " " + ShellQuote((dir / "b" / "histograms.json").string()) +
              " -o " + ShellQuote((dir / "m").string()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("pfhost merge: 8 histograms from 2 folders written to"), std::string::npos) << r.err;
    auto a = Load(dir / "a"), b = Load(dir / "b"), m = Load(dir / "m");
    ASSERT_EQ(m.h1.size(), a.h1.size());
    ASSERT_EQ(m.h2.size(), a.h2.size());
    for (size_t i = 0; i < m.h1.size(); ++i) {
        SCOPED_TRACE(m.h1[i].name());
        ASSERT_EQ(m.h1[i].counts().size(), a.h1[i].counts().size());
        for (size_t k = 0; k < m.h1[i].counts().size(); ++k)
            ASSERT_EQ(m.h1[i].counts()[k], a.h1[i].counts()[k] + b.h1[i].counts()[k]) << k;
        EXPECT_EQ(m.h1[i].entries(), a.h1[i].entries() + b.h1[i].entries());
        // Relative tolerance of 1e-9 on the moment sums, plus an absolute 1e-9 for sums near zero.
        EXPECT_NEAR(m.h1[i].moments().sum(), a.h1[i].moments().sum() + b.h1[i].moments().sum(),
                    1e-9 * std::abs(m.h1[i].moments().sum()) + 1e-9);
    }
    // 2D histograms are checked cell by cell, including every cell counts() returns.
    for (size_t i = 0; i < m.h2.size(); ++i)
        for (size_t k = 0; k < m.h2[i].counts().size(); ++k)
            ASSERT_EQ(m.h2[i].counts()[k], a.h2[i].counts()[k] + b.h2[i].counts()[k]);
    for (const char* f : {"index.html", "Value.png", "Value.csv", "Channel_Value.png"})
        EXPECT_TRUE(fs::exists(dir / "m" / f)) << f;
    // The merged index notes how many runs it adds up.
    EXPECT_NE(pftest::ReadFile(dir / "m" / "index.html").find("(sum of 2 runs)"), std::string::npos);
}

TEST_F(HistogramRun, MergeAddsWeightsAndKeepsGroups) {
    // A binning of Value's own: an own binning is narrowed to each run's values when shown.
    const std::string extra = kFixed +
                              "      - binning: Value 0 1024 256\n      - weighted: Channel Value\n" +
                              "      - perChannel: Value by Channel\n";
    ASSERT_EQ(run(dir / "a", 1, extra).exitCode, 0);
    ASSERT_EQ(run(dir / "b", 2, extra).exitCode, 0);
    auto r = Merge(ShellQuote((dir / "a").string()) + " " + ShellQuote((dir / "b").string()) + " -o " +
                   ShellQuote((dir / "m").string()) + " --no-pictures");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto a = Load(dir / "a"), b = Load(dir / "b"), m = Load(dir / "m");
    const auto* w = Find(m, "Channel weighted by Value");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->weighted());
    EXPECT_EQ(w->totalWeight(), Find(a, "Channel weighted by Value")->totalWeight() +
                                    Find(b, "Channel weighted by Value")->totalWeight());
    // Both sides add up the same values, once as weights and once as moments, so they must agree
    // after merging.
    EXPECT_EQ(w->totalWeight(), Find(m, "Value")->moments().sum()) << "the weights are the values";
    size_t members = 0;
    // Each comparison adds 1 per histogram of the group, so this counts the group's members.
    for (const auto& h : m.h1) members += h.group == "Value by Channel";
    EXPECT_GT(members, 1u);
    EXPECT_NE(pftest::ReadFile(dir / "m" / "index.html").find("<h2>Value by Channel"), std::string::npos);
}

TEST_F(HistogramRun, MergeRefusesDifferentGraphsAndBinnings) {
    ASSERT_EQ(run(dir / "a", 1).exitCode, 0);
    // Run b changes graph.yaml by one binning line. The merge first refuses because the graph
    // changed; with --mixed-graphs it gets as far as comparing Value's binnings.
    ASSERT_EQ(run(dir / "b", 1, kFixed + "      - binning: Value 0 4096 512\n").exitCode, 0);
    const std::string folders = ShellQuote((dir / "a").string()) + " " + ShellQuote((dir / "b").string()) +
                                " -o " + ShellQuote((dir / "m").string());
    auto r = Merge(folders);
    EXPECT_EQ(r.exitCode, 1);
    const std::string graph = (dir / "graph.yaml").string();
    EXPECT_EQ(r.err,
              "pfhost merge: " + (dir / "a").string() + " and " + (dir / "b").string() +
                  " were made by different graphs (" + graph +
                  ", changed between the runs); only runs of one graph can be added up (--mixed-graphs "
                  "adds them all the same)\n");
    r = Merge(folders + " --mixed-graphs");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "pfhost merge: histogram \"Value\": binnings differ: " +
                         (dir / "a" / "histograms.json").string() + " has 4096 bins from 0 to 4096, " +
                         (dir / "b" / "histograms.json").string() + " has 512 bins from 0 to 4096\n");
    // Either refusal leaves no output folder behind.
    EXPECT_FALSE(fs::exists(dir / "m")) << "nothing written";
}

TEST_F(HistogramRun, MergeExplainsDifferentAutomaticBinnings) {
    // With no fixed binnings, seeds 1 and 2 get data-dependent binnings that differ. The message
    // must say why.
    ASSERT_EQ(run(dir / "a", 1, "").exitCode, 0);
    ASSERT_EQ(run(dir / "b", 2, "").exitCode, 0);
    auto r = Merge(ShellQuote((dir / "a").string()) + " " + ShellQuote((dir / "b").string()) + " -o " +
                   ShellQuote((dir / "m").string()));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("binnings differ"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("automatic binnings depend on the data"), std::string::npos) << r.err;
}

struct MergeError {
    const char* name;
    const char* first;  // histograms.json of the first folder ("" for none)
    const char* second; // of the second folder
    const char* message;
    friend void PrintTo(const MergeError& c, std::ostream* os) { *os << c.name; }
};

// The name must be a string literal, joined by literal concatenation. Each H1 is a one-bin
// histogram over [0, 1) with a count of 1.
#define H1(name)                                                                                             \
    "{\"name\": \"" name                                                                                     \
    "\", \"kind\": \"1d\", \"x\": {\"bins\": 1, \"min\": 0, \"max\": 1}, \"counts\": [1], "                  \
    "\"underflow\": 0, \"overflow\": 0, \"nan\": 0, \"stats\": {\"n\": 0}}"
// The single count sits at index 4 of cells, which the ManyFolders test reads back as counts()[4].
#define H2(name)                                                                                             \
    "{\"name\": \"" name                                                                                     \
    "\", \"kind\": \"2d\", \"x\": {\"bins\": 1, \"min\": 0, \"max\": 1}, \"y\": {\"bins\": 1, "              \
    "\"min\": 0, \"max\": 1}, \"cells\": [0,0,0,0,1,0,0,0,0], \"nan\": 0, \"unpaired\": 0, \"xstats\": "     \
    "{\"n\": 0}, "                                                                                           \
    "\"ystats\": {\"n\": 0}}"
// Several histograms go in as literals separated by a ", " literal, as in FILE_OF(H1("x") ", "
// H1("y")).
#define FILE_OF(...)                                                                                         \
    "{\"format\": \"pulseflow-histograms\", \"version\": 1, \"histograms\": [" __VA_ARGS__ "]}"

class MergeRefuses : public testing::TestWithParam<MergeError> {};

// An empty first or second text leaves that folder empty, with no histograms.json.
TEST_P(MergeRefuses, WithAClearMessage) {
    pftest::TempDir dir;
    const MergeError& c = GetParam();
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    if (*c.first) pftest::WriteFile(dir / "a" / "histograms.json", c.first);
    if (*c.second) pftest::WriteFile(dir / "b" / "histograms.json", c.second);
    auto r = Merge(ShellQuote((dir / "a").string()) + " " + ShellQuote((dir / "b").string()) + " -o " +
                   ShellQuote((dir / "m").string()));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "m"));
}

// Each case pairs two folders' contents with the part of the error that must appear on stderr.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRefuses,
    testing::Values(MergeError{"NotAHistogramFolder", FILE_OF(H1("a")), "", "b: no histograms.json found"},
                    MergeError{"MalformedFile", FILE_OF(H1("a")), "{\"format\": ", "not valid JSON"},
                    MergeError{"OneAndTwoDimensional", FILE_OF(H1("a")), FILE_OF(H2("a")),
                               "histogram \"a\" is one-dimensional in"},
                    MergeError{
                        "TwoDimensionalBinnings", FILE_OF(H2("a")),
                        FILE_OF("{\"name\": \"a\", \"kind\": \"2d\", \"x\": {\"bins\": 1, \"min\": 0, "
                                "\"max\": 1}, \"y\": {\"bins\": 1, \"min\": 0, \"max\": 2}, \"cells\": "
                                "[0,0,0,0,1,0,0,0,0], \"nan\": 0, \"unpaired\": 0, \"xstats\": {\"n\": 0}, "
                                "\"ystats\": {\"n\": 0}}"),
                        "histogram \"a\": y binnings differ"},
                    MergeError{"WeightedAndCounted", FILE_OF(H1("a")),
                               FILE_OF("{\"name\": \"a\", \"kind\": \"1d\", \"x\": {\"bins\": 1, \"min\": 0, "
                                       "\"max\": 1}, \"counts\": [1], \"underflow\": 0, \"overflow\": 0, "
                                       "\"nan\": 0, \"stats\": {\"n\": 0}, \"weight\": {\"title\": \"w\", "
                                       "\"total\": 2, \"underflow\": 0, \"overflow\": 0, \"sums\": [2]}}"),
                               "cannot be added: one of them is weighted, the other not"}),
    [](const auto& info) { return info.param.name; });

TEST(MergeCommand, OutputMustNotBeAnInput) {
    pftest::TempDir dir;
    fs::create_directories(dir / "a");
    pftest::WriteFile(dir / "a" / "histograms.json", FILE_OF(H1("x")));
    std::string before = pftest::ReadFile(dir / "a" / "histograms.json");
    // "a/." is the same folder as a in another spelling. The merge must see through this, and the
    // input file must stay untouched.
    auto r = Merge(ShellQuote((dir / "a").string()) + " -o " + ShellQuote((dir / "a" / ".").string()));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is also an input"), std::string::npos) << r.err;
    EXPECT_EQ(pftest::ReadFile(dir / "a" / "histograms.json"), before);
}

TEST(MergeCommand, HistogramMissingFromSomeInputsIsKeptAndNoted) {
    pftest::TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    pftest::WriteFile(dir / "a" / "histograms.json", FILE_OF(H1("x") ", " H1("y")));
    pftest::WriteFile(dir / "b" / "histograms.json", FILE_OF(H1("x")));
    auto r = Merge(ShellQuote((dir / "a").string()) + " " + ShellQuote((dir / "b").string()) + " -o " +
                   ShellQuote((dir / "m").string()) + " --no-pictures --title Sum");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // y is in only one input: it is kept with its count of 1, while x adds up to 2. The note goes
    // to stderr and the exit code stays 0.
    EXPECT_NE(r.err.find("histogram \"y\" is in 1 of 2 inputs"), std::string::npos) << r.err;
    auto m = Load(dir / "m");
    ASSERT_EQ(m.h1.size(), 2u);
    EXPECT_EQ(m.h1[0].count(0), 2u);
    EXPECT_EQ(m.h1[1].count(0), 1u);
    EXPECT_EQ(m.title, "Sum");
    EXPECT_FALSE(fs::exists(dir / "m" / "x.png"));
}

// More folders than are read at once: each is added once, and a merge with bad folders names the
// first of them in the order given, as a merge reading them one after the other would.
TEST(MergeCommand, ManyFoldersAreAddedOnceAndTheFirstBadOneIsNamed) {
    pftest::TempDir dir;
    std::string inputs;
    // Nine folders, each with one count in x and one in m, so every sum is 9 only if each folder
    // is added exactly once.
    for (int i = 0; i < 9; ++i) {
        const fs::path folder = dir / ("run" + std::to_string(i));
        fs::create_directories(folder);
        pftest::WriteFile(folder / "histograms.json", FILE_OF(H1("x") ", " H2("m")));
        inputs += ShellQuote(folder.string()) + " ";
    }
    auto r = Merge(inputs + "-o " + ShellQuote((dir / "sum").string()) + " --no-pictures");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto sum = Load(dir / "sum");
    ASSERT_EQ(sum.h1.size(), 1u);
    ASSERT_EQ(sum.h2.size(), 1u);
    EXPECT_EQ(sum.h1[0].count(0), 9u);
    EXPECT_EQ(sum.h2[0].counts()[4], 9u);

    // run3 (wrong kind for x) comes before run7 (broken JSON) in the order given, so only run3's
    // error may be reported.
    pftest::WriteFile(dir / "run7" / "histograms.json", "{\"format\": ");
    pftest::WriteFile(dir / "run3" / "histograms.json", FILE_OF(H2("x")));
    r = Merge(inputs + "-o " + ShellQuote((dir / "bad").string()) + " --no-pictures");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("histogram \"x\" is one-dimensional in"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not valid JSON"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "bad"));
}

TEST(MergeCommand, NeedsInputsAndAnOutput) {
    // Either a missing input or a missing -o fails. Only the second case is checked for naming
    // --output.
    auto r = Merge("-o /tmp/x");
    EXPECT_NE(r.exitCode, 0);
    r = Merge("somewhere");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("--output"), std::string::npos) << r.err;
}

} // namespace

namespace {

// The K600 run 626 through examples/k600.yaml: the ADC spectrum (pedestals and peaks several
// decades apart) is drawn on a log scale; without the graph's line for TDCValue, the decoder's own
// 19-bit binning is narrowed to a range that holds every time.
TEST(HistogramPfhost, RealK600RunIsReadableAtAGlance) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    pftest::TempDir dir;
    // Binnings are given for ADCModule, ADCValue and TDCModule but not TDCValue, which keeps the
    // decoder's own binning. Each value holds blanks, so it is double-quoted for the shell.
    const std::string lines =
        " --set \"histo.binning=ADCModule 0 6 6\" --set \"histo.binning=ADCValue 0 1024 256\""
        " --set \"histo.binning=TDCModule 0 8 8\"";
    const auto r = pftest::RunCommand(
        ShellQuote(pftest::PfhostPath().string()) + " run " +
        ShellQuote((pftest::SourceDir() / "examples" / "k600.yaml").string()) +
        " --set src.file=" + ShellQuote((pftest::RealDataDir() / "run00626.mid.gz").string()) +
        " --set histo.folder=" + ShellQuote((dir / "k600").string()) + " --set histo.pictures=false" + lines);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json doc = pftest::ReadJsonDocument(dir / "k600" / "histograms.json");
    // A missing histogram is recorded as a failure, and an empty object is returned so the checks
    // that follow fail instead of stopping the test.
    auto find = [&](const std::string& name) {
        for (const auto& h : doc["histograms"])
            if (h["name"] == name) return h;
        ADD_FAILURE() << name << " missing";
        return nlohmann::json::object();
    };
    EXPECT_EQ(find("ADCValue")["log"], true);
    EXPECT_EQ(find("ADCValue:ADCModule")["log"], true) << "matrices get logarithmic colours";
    const nlohmann::json tdc = find("TDCValue");
    // narrowed_from keeps the original binning, while the shown one has at most 1000 bins. With no
    // underflow or overflow and in-range n equal to entries, every time falls inside the chosen
    // range.
    EXPECT_EQ(tdc["x"]["narrowed_from"]["bins"], 524288);
    EXPECT_LE(tdc["x"]["bins"].get<int>(), 1000);
    EXPECT_EQ(tdc["underflow"], 0) << "the chosen range holds every time";
    EXPECT_EQ(tdc["overflow"], 0);
    EXPECT_EQ(tdc["inrange"]["n"], tdc["entries"]);
    EXPECT_TRUE(
        pftest::Contains(r.err, "histo: TDCValue: its own binning (524288 bins from -262144 to 262144)"))
        << r.err;
    const nlohmann::json times = find("TDCValue:TDCModule");
    EXPECT_TRUE(times["x"].contains("narrowed_from"));
    // The TDC matrix is narrowed too, and no entry falls outside it.
    EXPECT_EQ(times["outside"], 0);
}

} // namespace

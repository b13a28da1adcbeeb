// The mistakes a user makes, driven through `pfhost run` as a process: each gets one exit status
// and a message that names it, and none loses earlier results. A refused parameter stops the graph
// before anything runs (2); a file a node needs, a value refused during the run and an exception in
// a node fail the run (1); results that are silently empty give warnings (0, or 1 with --strict);
// two writers of one folder are refused, in one graph (2) and across processes (2).
#include <pulseflow/testing/JsonDocument.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pftest::Contains;
using pftest::ReadJsonDocument;
using pftest::ShellQuote;

/// A case's folder, its runs written by midas-write and its graphs.
class Case {
public:
    // The case's own temporary folder; each case makes a fresh one, and every file, graph and
    // output folder of the case is put under it.
    pftest::TempDir dir;

    // Joins `name` onto the case's folder; `name` may hold subfolders, as in
    // "out/histograms.json".
    fs::path path(const std::string& name) const { return dir / name; }

    /// A run of `boards` ("v785,v1190") as run `run`, written once.
    fs::path runFile(const std::string& boards, int run = 42, int events = 200) {
        // The file name depends on `run` alone, after "run000": run 42 gives run00042.mid, and run
        // 575 gives run000575.mid.
        const fs::path file = path("run000" + std::to_string(run) + ".mid");
        // A second call with the same run returns the file already written, even if `boards` or
        // `events` differ. This is how AdcTdcAfterEarlier and the two graphs of
        // SecondProcessOnAFolderIsRefused come to read one file.
        if (fs::exists(file)) return file;
        // midas-write is looked for beside the pfhost binary. The board list is passed unquoted,
        // so it must hold no spaces, and every call gives the same --seed.
        const std::string write = ShellQuote((pftest::PfhostPath().parent_path() / "midas-write").string()) +
                                  " " + ShellQuote(file.string()) + " --run " + std::to_string(run) +
                                  " --events " + std::to_string(events) + " --board " + boards + " --seed 7";
        auto r = pftest::RunCommand(write);
        // EXPECT rather than ASSERT: a failed write is recorded, but the path is still returned to
        // the caller.
        EXPECT_EQ(r.exitCode, 0) << write << "\n" << r.err;
        return file;
    }

    /// A graph file of `yaml`, in which FILE stands for `file`, OUT for the folder "out" and DIR for
    /// the case's folder.
    std::string graph(const std::string& yaml, const fs::path& file = {}) {
        std::string text = yaml;
        // Each loop searches again from the start after every replacement, so every occurrence is
        // replaced. With no `file` given, FILE becomes empty text.
        for (size_t at; (at = text.find("FILE")) != std::string::npos;) text.replace(at, 4, file.string());
        for (size_t at; (at = text.find("OUT")) != std::string::npos;)
            text.replace(at, 3, path("out").string());
        for (size_t at; (at = text.find("DIR")) != std::string::npos;)
            text.replace(at, 3, dir.path().string());
        // Graphs are numbered per case from 1, so expected messages can name them. A case that
        // first calls earlierResults writes its own graph as graph2.yaml.
        const fs::path g = path("graph" + std::to_string(++graphs_) + ".yaml");
        pftest::WriteFile(g, text);
        return g.string();
    }

    // `args` is appended as it stands, so each caller quotes any value that holds spaces with
    // ShellQuote, as the --set of a binning does.
    static std::string run(const std::string& graph, const std::string& args = "") {
        return ShellQuote(pftest::PfhostPath().string()) + " " + pftest::TestPluginOption() + " run " +
               ShellQuote(graph) + " " + args;
    }

    /// An earlier run's histograms in "out", kept as "before.json" to compare with.
    void earlierResults() {
        const fs::path file = runFile("v785,v1190");
        // This graph is the case's graph1.yaml. An ASSERT failure here only leaves this function;
        // the test body then stops on HasFatalFailure before it runs the case's command.
        auto r = pftest::RunCommand(run(graph(kAdcTdc, file)));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // A byte copy of the histograms, kept outside "out" so that a later run in that folder
        // cannot change it.
        pftest::WriteFile(path("before.json"), pftest::ReadFile(path("out/histograms.json")));
    }
    // The two files are compared as text, byte for byte, so any rewrite with other content fails
    // the check.
    void expectEarlierResultsKept() const {
        EXPECT_EQ(pftest::ReadFile(path("out/histograms.json")), pftest::ReadFile(path("before.json")))
            << "the earlier histograms were touched";
    }

    /// File source, V785 and V1190 decoders filling one flow event, histograms into OUT.
    static constexpr const char* kAdcTdc = R"(nodes:
  - {name: shared, plugin: flow-event-generator}
  - name: src
    plugin: midas-file-source
    params: {file: "FILE"}
  - {name: adc, plugin: v785-decoder, params: {bank: ADC0}}
  - {name: tdc, plugin: v1190-decoder, params: {bank: TDC0}}
  - name: histo
    plugin: histogram
    params: {folder: "OUT", pictures: false}
wires:
  - shared.fevent -> adc.FlowEvent
  - shared.fevent -> tdc.FlowEvent
  - src.event -> adc.event
  - src.event -> tdc.event
  - tdc.fevent -> histo.fevent
run: [src]
)";

private:
    // Count of graphs this case has written; graph() raises it before it names the file.
    int graphs_ = 0;
};

// One row of kMistakes: the command a fresh Case prepares, the exit status it must end with, the
// text its standard error must hold, and an optional further check.
struct Mistake {
    // Also used as the test's name, so it keeps to letters, digits and underscores, as gtest
    // requires of test names.
    const char* name;
    /// Prepares the files and gives the command.
    std::function<std::string(Case&)> command;
    // Expected status: 2 when pfhost refuses before anything runs, 1 for a failed run, and 0 for a
    // run that completes, warnings included.
    int exitCode;
    /// Parts of standard error; "DIR" stands for the case's folder.
    std::vector<std::string> err;
    // May be nullptr. It runs last, after the status and standard error are checked, and can look
    // at the files the run left.
    std::function<void(Case&, const pftest::CommandResult&)> check;
    // gtest prints the parameter with this function, so a failure names the case instead of
    // dumping the struct's bytes.
    friend void PrintTo(const Mistake& c, std::ostream* os) { *os << c.name; }
};

/// The command on the ADC + TDC graph over run 42, after an earlier run wrote "out".
std::string AdcTdcAfterEarlier(Case& s, const std::string& args) {
    // Writes graph1.yaml and "out" from run 42. The returned command uses graph2.yaml on the same
    // file and folder, so a refused value in `args` must leave the histograms as before.json holds
    // them.
    s.earlierResults();
    return Case::run(s.graph(Case::kAdcTdc, s.runFile("v785,v1190")), args);
}

// Shared check for the cases refused before running: the earlier histograms must be unchanged.
void EarlierKept(Case& s, const pftest::CommandResult&) {
    s.expectEarlierResultsKept();
}

/// The run's summary in "out" lists this warning.
std::function<void(Case&, const pftest::CommandResult&)> WarningKept(const std::string& node,
                                                                     const std::string& part) {
    // Captures `node` and `part` by value, so the returned check does not depend on the
    // temporaries it was built from. A warning counts when one entry of run.json's "warnings" has
    // that node and its "what" contains `part`. The status must still be "complete", because a
    // warning alone does not fail a run without --strict.
    return [node, part](Case& s, const pftest::CommandResult&) {
        const json run = ReadJsonDocument(s.path("out/run.json"));
        bool found = false;
        for (const json& w : run["warnings"])
            found = found || (w["node"] == node && Contains(w["what"].get<std::string>(), part));
        EXPECT_TRUE(found) << run["warnings"].dump();
        EXPECT_EQ(run["status"], "complete");
    };
}

/// A source whose two order probes (`a` sends n at Start to `b`) and a file source behind them.
constexpr const char* kProbeToLimit = R"(nodes:
  - {name: a, plugin: order-probe, params: {n: 200}}
  - {name: b, plugin: order-probe}
wires:
  - a.out -> b.limit
run: [a]
)";

// Each row becomes one test through INSTANTIATE_TEST_SUITE_P below. A row's command is built in a
// fresh Case, so its graphs start at graph1.yaml.
const Mistake kMistakes[] = {
    {"RefusedBinningStopsTheGraph",
     [](Case& s) { return AdcTdcAfterEarlier(s, "--set " + ShellQuote("histo.binning=TDCValue 0 -5 10")); },
     2,
     {"pfhost: --set histo.binning=TDCValue 0 -5 10: histo.binning: binning \"TDCValue 0 -5 10\": MIN and "
      "MAX "
      "must be finite with MIN < MAX\n"},
     EarlierKept},
    {"RefusedReferenceChannelStopsTheGraph",
     [](Case& s) { return AdcTdcAfterEarlier(s, "--set tdc.referenceChannel=200"); },
     2,
     {"pfhost: --set tdc.referenceChannel=200: tdc.referenceChannel: referenceChannel \"200\" ignored: "},
     EarlierKept},
    {"UnconvertibleTextStopsTheGraph",
     [](Case& s) { return AdcTdcAfterEarlier(s, "--set src.steps=abc"); },
     2,
     {"pfhost: --set src.steps=abc: src.steps: \"abc\" is not a whole number\n"},
     EarlierKept},
    {"RefusalInTheGraphFileNamesItsLine",
     [](Case& s) {
         s.earlierResults();
         std::string yaml = Case::kAdcTdc;
         yaml.replace(yaml.find("pictures: false"), 15, "pictures: false, pairs: [\"ADCValue\"]");
         // This is graph2.yaml, since earlierResults already wrote graph1.yaml.
         return Case::run(s.graph(yaml, s.runFile("v785,v1190")));
     },
     2,
     {"graph2.yaml:10: histo.pairs: pair \"ADCValue\": write it as X:Y\n"},
     EarlierKept},
    {"ValueRefusedDuringTheRunFailsIt",
     [](Case& s) { return Case::run(s.graph(kProbeToLimit)); },
     1,
     {"pfhost: failed: b: input \"limit\" refused a value sent to it: limit 200 is above 100\n",
      "pfhost: failed (exit status 1)\n"},
     nullptr},
    {"MisspeltSyncFileFailsTheRun",
     [](Case& s) {
         // A VF48 run. The sync file named below is never written, so the decoder cannot open it.
         const fs::path file = s.runFile("vf48");
         return Case::run(s.graph(R"(nodes:
  - {name: src, plugin: midas-file-source, params: {file: "FILE"}}
  - {name: dec, plugin: vf48-decoder, params: {syncFile: "DIR/00012_reltime.dat"}}
  - {name: histo, plugin: histogram, params: {folder: "OUT", pictures: false, properties: [Channel]}}
wires:
  - src.event -> dec.event
  - dec.fevent -> histo.fevent
run: [src]
)",
                                  file));
     },
     1,
     {"pfhost: failed: dec: sync file DIR/00012_reltime.dat cannot be read: No such file or directory\n"},
     [](Case& s, const pftest::CommandResult& r) {
         // The decoder's own line goes to standard output with the full path, while standard error
         // carries pfhost's failure; run.json records the run as failed.
         EXPECT_TRUE(Contains(r.out, "Couldn't open " + s.path("00012_reltime.dat").string() + "\n"))
             << r.out;
         EXPECT_EQ(ReadJsonDocument(s.path("out/run.json"))["status"], "failed");
     }},
    {"BankNoEventHeldIsAWarning",
     [](Case& s) {
         // No event holds an XYZW bank, so the adc decoder finds nothing in all 200 events
         // (runFile's default). pfhost warns and lists the banks the events did hold, but still
         // exits 0.
         return Case::run(s.graph(Case::kAdcTdc, s.runFile("v785,v1190")), "--set adc.bank=XYZW");
     },
     0,
     {"pfhost: warning: adc: bank XYZW was in none of the 200 events it was looked for in; they held ADC0, "
      "TDC0\n"},
     WarningKept("adc", "bank XYZW was in none")},
    {"StrictTurnsWarningsIntoFailure",
     [](Case& s) {
         // The same wrong bank with --strict added: the one warning turns the run into a failure
         // with status 1, and run.json says "failed".
         return Case::run(s.graph(Case::kAdcTdc, s.runFile("v785,v1190")), "--strict --set adc.bank=XYZW");
     },
     1,
     {"pfhost: warning: adc: bank XYZW was in none", "pfhost: failed: pfhost: 1 warning with --strict\n"},
     [](Case& s, const pftest::CommandResult&) {
         EXPECT_EQ(ReadJsonDocument(s.path("out/run.json"))["status"], "failed");
     }},
    {"BankNameCutToFourCharactersIsAWarning",
     [](Case& s) {
         // ADC00 has five characters. The decoder uses its first four, ADC0, which the run holds,
         // and warns about the cut.
         return Case::run(s.graph(Case::kAdcTdc, s.runFile("v785,v1190")), "--set adc.bank=ADC00");
     },
     0,
     {"pfhost: warning: adc: bank name \"ADC00\" is longer than four characters; bank ADC0 is decoded\n"},
     WarningKept("adc", "longer than four characters")},
    {"OdbPathThatResolvesNothingIsAWarning",
     [](Case& s) {
         // The ODB path is spelt with a capital N. Both the odb-value node and the odb-to-flow
         // query fail to resolve it, and each warning suggests the lower-case spelling. The
         // expected text is split into parts around the query's own detail, which is not pinned.
         return Case::run(s.graph(R"(nodes:
  - {name: src, plugin: midas-file-source, params: {file: "FILE"}}
  - {name: number, plugin: odb-value, params: {path: "/Runinfo/Run Number"}}
  - name: flow
    plugin: odb-to-flow
    params: {inputs: run, run: "Run = /Runinfo/Run Number"}
  - {name: histo, plugin: histogram, params: {folder: "OUT", pictures: false}}
wires:
  - src.bor -> number.odb
  - src.bor -> flow.odb
  - flow.fevent -> histo.fevent
run: [src]
)",
                                  s.runFile("v785")));
     },
     0,
     {"pfhost: warning: number: ODB path /Runinfo/Run Number resolved nothing; nothing was sent; did you "
      "mean "
      "/Runinfo/Run number?\n",
      "pfhost: warning: flow: ODBQuery: Could not resolve",
      "; property Run stays empty; did you mean "
      "/Runinfo/Run number?\n"},
     nullptr},
    {"NeverFilledPropertyIsAWarning",
     [](Case& s) {
         // QDCValue is asked for, but the graph's decoders are V785 and V1190. The histogram node
         // is expected to warn that the property stayed empty, and the status is still 0.
         std::string yaml = Case::kAdcTdc;
         yaml.replace(yaml.find("pictures: false"), 15, "pictures: false, properties: [ADCValue, QDCValue]");
         return Case::run(s.graph(yaml, s.runFile("v785,v1190")));
     },
     0,
     {"pfhost: warning: histo: property QDCValue was never filled"},
     WarningKept("histo", "property QDCValue was never filled")},
    {"TwoHistogramNodesOnOneFolderStopTheGraph",
     [](Case& s) {
         return Case::run(s.graph(R"(nodes:
  - {name: src, plugin: midas-file-source, params: {file: "FILE"}}
  - {name: adc, plugin: v785-decoder, params: {bank: ADC0}}
  - {name: tdc, plugin: v1190-decoder, params: {bank: TDC0}}
  - {name: adcHisto, plugin: histogram}
  - {name: tdcHisto, plugin: histogram}
wires:
  - src.event -> adc.event
  - src.event -> tdc.event
  - adc.fevent -> adcHisto.fevent
  - tdc.fevent -> tdcHisto.fevent
run: [src]
)",
                                  s.runFile("v785,v1190")));
     },
     2,
     {"graph1.yaml:6: nodes \"adcHisto\" and \"tdcHisto\" both write histograms; give one of them another "
      "output (its \"folder\")\n"},
     [](Case& s, const pftest::CommandResult&) { EXPECT_FALSE(fs::exists(s.path("histograms"))); }},
    {"SecondProcessOnAFolderIsRefused",
     [](Case& s) {
         // The first run pauses between events until it is stopped; the second starts meanwhile.
         std::string yaml = Case::kAdcTdc;
         // 22 is the length of `params: {file: "FILE"}`. The added interval makes the source wait
         // 0.05 s between events, so the first run is still going when the second starts.
         yaml.replace(yaml.find("params: {file: \"FILE\"}"), 22, "params: {file: \"FILE\", interval: 0.05}");
         // Both graphs read the same run file and write the same "out"; slow is graph1.yaml and
         // fast is graph2.yaml.
         const std::string slow = s.graph(yaml, s.runFile("v785,v1190"));
         const std::string fast = s.graph(Case::kAdcTdc, s.runFile("v785,v1190"));
         const std::string log = ShellQuote(s.path("first.out").string());
         // The shell waits for "Running" in the first run's log, trying up to 400 times at 0.05 s.
         // It then runs the second pfhost and keeps its status, interrupts the first and waits for
         // it, and exits with the second run's status, which is what the row checks.
         return Case::run(slow) + " >" + log + " 2>&1 & first=$!; i=0; until grep -q Running " + log +
                " || [ $i -ge 400 ]; do sleep 0.05; i=$((i+1)); done; " + Case::run(fast) +
                "; code=$?; kill -INT $first; wait $first; exit $code";
     },
     2,
     {"pfhost: DIR/out is being written by another run (process ",
      "); wait for it to end, or give this run another output\n"},
     [](Case& s, const pftest::CommandResult&) {
         // The refused second run must not have touched run.json: the summary there is the first
         // run's, stopped by the INT.
         EXPECT_EQ(ReadJsonDocument(s.path("out/run.json"))["status"], "stopped by signal")
             << "the first run's";
     }},
    {"NextRunRemovesWhatAKilledOneLeft",
     [](Case& s) {
         // A leftover temporary folder of the kind a killed run writing "out" leaves, with a file
         // inside it.
         fs::create_directories(s.path(".out.part-999999999"));
         pftest::WriteFile(s.path(".out.part-999999999/ADCValue.csv"), "left");
         return Case::run(s.graph(Case::kAdcTdc, s.runFile("v785,v1190")));
     },
     0,
     {},
     [](Case& s, const pftest::CommandResult&) {
         // After the run, neither that folder nor any other ".out.part" folder is left in the
         // case's folder.
         EXPECT_FALSE(fs::exists(s.path(".out.part-999999999")));
         for (const auto& e : fs::directory_iterator(s.dir.path()))
             EXPECT_FALSE(e.path().filename().string().starts_with(".out.part")) << e.path();
     }},
    {"ExceptionInANodeFailsTheRun",
     [](Case& s) {
         // The probe throws when it is given value 3, so the run fails early. run.json must list
         // one failure, from probe, and fewer than the 202 events a whole run of 200 events gives.
         return Case::run(s.graph(R"(nodes:
  - {name: src, plugin: midas-file-source, params: {file: "FILE"}}
  - {name: probe, plugin: order-probe, params: {throwAt: 3}}
  - {name: adc, plugin: v785-decoder, params: {bank: ADC0}}
  - {name: histo, plugin: histogram, params: {folder: "OUT", pictures: false}}
wires:
  - src.event -> probe.event
  - src.event -> adc.event
  - adc.fevent -> histo.fevent
run: [src]
)",
                                  s.runFile("v785")));
     },
     1,
     {"pfhost: failed: probe: exception: value 3 broke it\n", "pfhost: failed (exit status 1)\n"},
     [](Case& s, const pftest::CommandResult&) {
         const json run = ReadJsonDocument(s.path("out/run.json"));
         EXPECT_EQ(run["status"], "failed");
         ASSERT_EQ(run["failures"].size(), 1u);
         EXPECT_EQ(run["failures"][0]["node"], "probe");
         EXPECT_LT(run["events"], 202) << "the run stopped at the exception";
     }},
    {"EmptyFileBesideAListReadsOnlyTheList",
     [](Case& s) {
         // Two runs, 575 and 626, in the files run000575.mid and run000626.mid, listed one per
         // line in runs.txt.
         const fs::path a = s.runFile("v785", 575), b = s.runFile("v785", 626);
         pftest::WriteFile(s.path("runs.txt"), a.string() + "\n" + b.string() + "\n");
         std::string yaml = Case::kAdcTdc;
         // file is set empty and listfile names runs.txt. The run must read the two listed runs in
         // order and title the page "Runs 575, 626".
         yaml.replace(yaml.find("params: {file: \"FILE\"}"), 22,
                      "params: {file: \"\", listfile: \"" + s.path("runs.txt").string() + "\"}");
         return Case::run(s.graph(yaml));
     },
     0,
     {},
     [](Case& s, const pftest::CommandResult&) {
         const json run = ReadJsonDocument(s.path("out/run.json"));
         ASSERT_EQ(run["inputs"].size(), 2u) << run["inputs"].dump();
         EXPECT_EQ(run["inputs"][0]["run"], 575);
         EXPECT_EQ(run["inputs"][1]["run"], 626);
         EXPECT_TRUE(Contains(pftest::ReadFile(s.path("out/index.html")), "<h1>Runs 575, 626</h1>"));
     }},
    {"FileReplacedByAListIsNotAnInput",
     [](Case& s) {
         const fs::path a = s.runFile("v785", 575), b = s.runFile("v785", 626);
         pftest::WriteFile(s.path("runs.txt"), a.string() + "\n" + b.string() + "\n");
         // The graph's file is run 626, and --set adds a list of both runs. Run 626 must be read
         // once, giving two inputs, the second with its 202 events.
         return Case::run(s.graph(Case::kAdcTdc, b),
                          "--set " + ShellQuote("src.listfile=" + s.path("runs.txt").string()));
     },
     0,
     {},
     [](Case& s, const pftest::CommandResult&) {
         const json run = ReadJsonDocument(s.path("out/run.json"));
         ASSERT_EQ(run["inputs"].size(), 2u) << "run 626 is read once: " << run["inputs"].dump();
         EXPECT_EQ(run["inputs"][1]["events"], 202);
     }},
    {"TitleSaysWhichRun",
     [](Case& s) {
         std::string yaml = Case::kAdcTdc;
         // {run} in the title is filled from the run read: run 575 gives "K600 Run 575".
         yaml.replace(yaml.find("pictures: false"), 15, "pictures: false, title: \"K600 {run}\"");
         return Case::run(s.graph(yaml, s.runFile("v785", 575)));
     },
     0,
     {},
     [](Case& s, const pftest::CommandResult&) {
         EXPECT_TRUE(Contains(pftest::ReadFile(s.path("out/index.html")), "<h1>K600 Run 575</h1>"));
     }},
    {"DemoGraphDecodesTheWritersRunWhole",
     [](Case& s) {
         // The shipped demo graph, pointed by --set at a run with V785, V1190 and IO32 boards and
         // at the case's "out". No "does not fit" may appear in either output, and TDCValue must
         // have entries, none of them below its binning.
         return Case::run((pftest::SourceDir() / "examples/demo.yaml").string(),
                          "--set " + ShellQuote("src.file=" + s.runFile("v785,v1190,io32").string()) +
                              " --set " + ShellQuote("histo.folder=" + s.path("out").string()) +
                              " --set histo.pictures=false");
     },
     0,
     {},
     [](Case& s, const pftest::CommandResult& r) {
         EXPECT_FALSE(Contains(r.err + r.out, "does not fit")) << r.err;
         const json histograms = ReadJsonDocument(s.path("out/histograms.json"));
         for (const auto& h : histograms["histograms"])
             if (h["name"] == "TDCValue") {
                 EXPECT_GT(h["entries"], 0);
                 EXPECT_EQ(h["underflow"], 0) << "every TDC time inside the binning";
             }
     }},
    {"SourceWithoutAnyFileFails",
     [](Case& s) {
         std::string yaml = Case::kAdcTdc;
         // Neither file nor listfile names an input, which fails the run with status 1.
         yaml.replace(yaml.find("params: {file: \"FILE\"}"), 22, "params: {file: \"\"}");
         return Case::run(s.graph(yaml));
     },
     1,
     {"pfhost: failed: src: no input: neither \"file\" nor \"listfile\" names one\n"},
     nullptr},
    {"OdbFileGivenAsARunSaysWhatItIs",
     [](Case& s) {
         // An ODB XML document given as the source's file. The failure must say what the file is
         // and which node reads it.
         pftest::WriteFile(s.path("run00042.xml"), "<?xml version=\"1.0\"?>\n<odb root=\"/\"></odb>\n");
         return Case::run(s.graph(Case::kAdcTdc, s.path("run00042.xml")));
     },
     1,
     {"pfhost: failed: src: MidasFile \"DIR/run00042.xml\" ended on error: Invalid event size (the file "
      "is an ODB file, not an event file: the odb-file-source node reads it)\n"},
     nullptr},
    // The live view: an address that cannot be served, or a folder that is not one, stops before
    // anything runs.
    {"ServeOnANonsensePort",
     [](Case& s) { return Case::run(s.graph(Case::kAdcTdc, s.runFile("v785")), "--serve 127.0.0.1:99999"); },
     2,
     {"pfhost: --serve \"127.0.0.1:99999\": the port must be a number from 0 to 65535\n"},
     [](Case& s, const pftest::CommandResult&) { EXPECT_FALSE(fs::exists(s.path("out"))); }},
    {"LingerWithoutServe",
     [](Case& s) { return Case::run(s.graph(Case::kAdcTdc, s.runFile("v785")), "--linger"); },
     2,
     {"pfhost: --linger needs --serve\n"},
     nullptr},
    {"ServeAFolderThatIsNotOne",
     [](Case& s) {
         // The serve command on a folder the case never made, with port 0. This command is given
         // no test plugin option.
         return ShellQuote(pftest::PfhostPath().string()) + " serve " +
                ShellQuote(s.path("nothing").string()) + " --serve 0";
     },
     2,
     {"pfhost: DIR/nothing is not a histogram folder: DIR/nothing/histograms.json: cannot be read\n"},
     nullptr},
};

// Parameterized over Mistake rows; it adds nothing to TestWithParam.
class PfhostMistakes : public testing::TestWithParam<Mistake> {};

TEST_P(PfhostMistakes, GetOneStatusAndAClearMessage) {
    const Mistake& c = GetParam();
    Case setup;
    // Building the command writes the run files and graphs. An ASSERT that fails during that work,
    // as in earlierResults, shows up only as a fatal failure of the test.
    const std::string command = c.command(setup);
    // Running the command after a failed preparation would only add misleading failures.
    if (testing::Test::HasFatalFailure()) return;
    const auto r = pftest::RunCommand(command);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // `part` is a copy, so DIR can be replaced with this case's folder without changing the table.
    for (std::string part : c.err) {
        for (size_t at; (at = part.find("DIR")) != std::string::npos;)
            part.replace(at, 3, setup.dir.path().string());
        // Each part only has to appear somewhere in standard error; the parts are not checked for
        // order.
        EXPECT_TRUE(Contains(r.err, part)) << "expected: " << part << "\nstandard error:\n" << r.err;
    }
    if (c.check) c.check(setup, r);
}

// Runs the K600 graph on a real run file that holds none of the banks the graph's decoders look
// for. The run still exits 0, with a warning for each decoder that lists the banks found.
TEST(PfhostMistakesOnRealData, GraphOfAnotherExperimentWarnsOfEveryMissingBank) {
    PF_REQUIRE_REAL_DATA("run00407sub0000.mid.lz4");
    pftest::TempDir dir;
    const std::string command = Case::run(
        (pftest::SourceDir() / "examples/k600.yaml").string(),
        "--set " + ShellQuote("src.file=" + (pftest::RealDataDir() / "run00407sub0000.mid.lz4").string()) +
            " --set " + ShellQuote("histo.folder=" + (dir / "out").string()) + " --set histo.pictures=false");
    auto r = pftest::RunCommand(command);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "pfhost: warning: adc: bank ADC0 was in none of the ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "pfhost: warning: tdc: bank TDC0 was in none of the ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "; they held RC00, RC01, ")) << r.err;
    EXPECT_TRUE(Contains(r.err, ", SENS, PMT\n")) << r.err;
    // The same command again with --strict added; the warnings now make the status 1.
    r = pftest::RunCommand(command + " --strict");
    EXPECT_EQ(r.exitCode, 1) << "warnings fail a strict run: " << r.err;
}

// Test names come from each row's name, so no two rows may share one.
INSTANTIATE_TEST_SUITE_P(Cases, PfhostMistakes, testing::ValuesIn(kMistakes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

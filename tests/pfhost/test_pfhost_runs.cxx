// What `pfhost run` and `pfhost merge` tell a batch job: exit statuses, the closing lines on standard
// error, run.json, histogram folders that hold one run, titles from the runs read, parameter
// overrides in place, a closed standard output, signals, and merges that count each run once.
#include <pulseflow/midaswriter/Board.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/testing/JsonDocument.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>

namespace {

namespace fs = std::filesystem;
namespace mw = midaswriter;
using nlohmann::json;
using pftest::Contains;
using pftest::ReadJsonDocument;
using pftest::ShellQuote;

// A sample run file holds these data events plus a begin-of-run and an end-of-run event, which is
// why the checks expect kEvents + 2, that is 302.
constexpr std::uint32_t kEvents = 300; // data events of a sample run

/// A run of V785 data events between begin- and end-of-run events whose ODB names `run`.
void WriteSample(const fs::path& path, std::uint32_t run, std::uint32_t events = kEvents) {
    // Writes the whole run with one V785 board into `path`, and closes the file before pfhost is
    // run on it.
    mw::FileWriter file(path.string());
    mw::RunSettings settings;
    settings.run = run;
    settings.events = events;
    mw::WriteRun(file, *mw::MakeBoard("v785"), settings);
    file.close();
}

/// The first event of a plain file removed (its begin-of-run event).
void DropFirstEvent(const fs::path& path) {
    std::string bytes = pftest::ReadFile(path);
    // Reads the four bytes at offset 12 of the first event, in this machine's byte order, as the
    // size of that event's data after its 16-byte header. Everything after that event is kept:
    // with a size of 100, bytes 0 to 115 are dropped.
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + 12, 4);
    pftest::WriteFile(path, bytes.substr(16 + size));
}

// A case's folder, the graphs it writes, and the commands that run pfhost and pfhost merge over
// them.
class Runs {
public:
    pftest::TempDir dir;

    fs::path path(const std::string& name) const { return dir / name; }

    /// A graph: file source, V785 decoder, histogram node writing `folder` without pictures; more
    /// parameters of the source and of the histogram node, more nodes and wires may follow.
    std::string graph(const fs::path& file, const fs::path& folder, const std::string& srcParams = "",
                      const std::string& histoParams = "", const std::string& nodes = "",
                      const std::string& wires = "") {
        // The histogram node's params are written as a list of one-key maps, so `histoParams` must
        // be lines like "      - pairs: [...]". `srcParams` adds keys under the source's params at
        // six spaces, and `nodes` and `wires` add list items at two.
        const std::string yaml = "nodes:\n"
                                 "  - name: src\n"
                                 "    plugin: midas-file-source\n"
                                 "    params:\n"
                                 "      file: \"" +
                                 file.string() + "\"\n" + srcParams +
                                 "  - name: adc\n"
                                 "    plugin: v785-decoder\n"
                                 "    params: { bank: ADC0 }\n"
                                 "  - name: histo\n"
                                 "    plugin: histogram\n"
                                 "    params:\n"
                                 "      - folder: \"" +
                                 folder.string() +
                                 "\"\n"
                                 "      - pictures: false\n" +
                                 histoParams + nodes +
                                 "wires:\n"
                                 "  - src.event -> adc.event\n"
                                 "  - adc.fevent -> histo.fevent\n" +
                                 wires + "run: [src]\n";
        // Graphs are numbered per case from 1; expected run.json values and merge messages name
        // graph1.yaml and graph2.yaml.
        const fs::path g = dir / ("graph" + std::to_string(++graphs_) + ".yaml");
        pftest::WriteFile(g, yaml);
        return g.string();
    }

    static std::string pfhost(const std::string& args) {
        // `args` is appended unquoted, so callers quote paths themselves.
        return ShellQuote(pftest::PfhostPath().string()) + " " + args;
    }
    static std::string run(const std::string& graph, const std::string& args = "") {
        return pfhost("run " + ShellQuote(graph) + " " + args);
    }
    /// `pfhost merge` of the folders `inputs` (under the case's folder) into "sum".
    std::string merge(const std::vector<std::string>& inputs, const std::string& options = "") const {
        std::string args;
        // Each input is joined to the case's folder and quoted. `options` follows "-o sum"
        // directly, so it must begin with a space, as " --no-pictures" does.
        for (const std::string& in : inputs) args += ShellQuote(path(in).string()) + " ";
        return pfhost("merge " + args + "-o " + ShellQuote(path("sum").string()) + options);
    }
    /// Runs a command now, as a step of preparing a case.
    static void must(const std::string& command) {
        auto r = pftest::RunCommand(command);
        // ASSERT here ends only this function. The test body sees the failure through
        // HasFatalFailure and does not run the case's command.
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.err;
    }
    /// A histogram folder of the sample run `run` (the file named after it), made by one graph for
    /// every run (the file and the folder given with --set), with `histoParams` in it.
    fs::path analysed(const std::string& folder, std::uint32_t run, const std::string& histoParams = "") {
        // Named after the run (run 42 gives run00042.mid) and written only once, so two folders of
        // one run read the same file.
        const fs::path file = path("run000" + std::to_string(run) + ".mid");
        if (!fs::exists(file)) WriteSample(file, run);
        must(analyse(file, folder, histoParams));
        return path(folder);
    }
    std::string analyse(const fs::path& file, const std::string& folder,
                        const std::string& histoParams = "") {
        // The graph names a placeholder file and folder that --set replaces, so its text depends
        // only on `histoParams`. Two analyses with the same histoParams write graphs of the same
        // text under different numbers.
        return run(graph(path("unset.mid"), path("unset"), "", histoParams),
                   "--set " + ShellQuote("src.file=" + file.string()) + " --set " +
                       ShellQuote("histo.folder=" + path(folder).string()));
    }
    /// Starts the command in the background, waits until its source runs, sends `signal` and
    /// gives the command's exit status; its output goes to out.txt and err.txt.
    std::string signalled(const std::string& command, const char* signal) {
        const std::string out = ShellQuote(path("out.txt").string()),
                          err = ShellQuote(path("err.txt").string());
        // Standard output goes to out.txt, which is polled for "Running" up to 400 times at 0.05 s
        // before the signal is sent. `wait` then makes the signalled command's status the shell's
        // own.
        return command + " >" + out + " 2>" + err + " & pid=$!; i=0; until grep -q Running " + out +
               " || [ $i -ge 400 ]; do sleep 0.05; i=$((i+1)); done; kill -" + signal + " $pid; wait $pid";
    }

private:
    // Count of graphs this case has written; graph() raises it before it names the file.
    int graphs_ = 0;
};

// One row of kCases: the command built in a fresh Runs, the expected status, parts of standard
// error, and an optional check.
struct RunCase {
    const char* name;
    /// Prepares the files and gives the command to run.
    std::function<std::string(Runs&)> command;
    int exitCode;
    std::vector<std::string> err; ///< parts of standard error ("DIR" stands for the case's folder)
    // May be nullptr; it runs after the status and standard error are checked.
    std::function<void(Runs&, const pftest::CommandResult&)> check;
    // gtest prints the parameter with this function, so a failure names the case.
    friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

std::string Expand(std::string text, const Runs& runs) {
    // Replaces every DIR in the expected text with the case's folder, searching again from the
    // start after each replacement.
    for (size_t at; (at = text.find("DIR")) != std::string::npos;)
        text.replace(at, 3, runs.dir.path().string());
    return text;
}

void NothingMerged(Runs& r, const pftest::CommandResult&) {
    // A refused merge must not create its output folder "sum".
    EXPECT_FALSE(fs::exists(r.path("sum")));
}

/// A run that would take 20 s, sent `signal` once it runs.
std::string SlowRunStoppedBy(Runs& r, const char* signal) {
    // 2000 events at the source's 0.01 s interval make the run last long enough for the signal to
    // arrive mid-run. The interval line is indented to sit under the source's params.
    WriteSample(r.path("run00042.mid"), 42, 2000);
    return r.signalled(Runs::run(r.graph(r.path("run00042.mid"), r.path("out"), "      interval: 0.01\n")),
                       signal);
}

void CheckStopped(Runs& r, const pftest::CommandResult&) {
    // signalled sent standard error to err.txt, so the messages are read from there and not from
    // the command's result.
    const std::string err = pftest::ReadFile(r.path("err.txt"));
    EXPECT_TRUE(Contains(err, "pfhost: stopped by a signal; the results hold part of the run\n")) << err;
    EXPECT_TRUE(Contains(err, "pfhost: stopped by signal (exit status 3)\n")) << err;
    json run = ReadJsonDocument(r.path("out/run.json"));
    EXPECT_EQ(run["status"], "stopped by signal");
    // Fewer than the 2002 events of the whole file (2000 data events plus begin and end of run),
    // so the run was cut short.
    EXPECT_LT(run["events"], 2002);
    EXPECT_TRUE(Contains(pftest::ReadFile(r.path("out/index.html")), "This run stopped by a signal"));
}

// Each row runs in a fresh Runs, so its graphs start at graph1.yaml.
const RunCase kCases[] = {
    {"CompleteRunWritesItsSummary",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         return Runs::run(r.graph(r.path("run00042.mid"), r.path("out")));
     },
     0,
     {"pfhost: 302 events", "pfhost: run summary written to DIR/out/run.json\n"},
     [](Runs& r, const pftest::CommandResult&) {
         json run = ReadJsonDocument(r.path("out/run.json"));
         EXPECT_EQ(run["format"], "pulseflow-run");
         EXPECT_EQ(run["status"], "complete");
         // graph1.yaml is the only graph this case writes.
         EXPECT_EQ(run["graph"], r.path("graph1.yaml").string());
         ASSERT_EQ(run["inputs"].size(), 1u);
         EXPECT_EQ(run["inputs"][0]["name"], r.path("run00042.mid").string());
         EXPECT_EQ(run["inputs"][0]["run"], 42);
         EXPECT_EQ(run["inputs"][0]["run_from"], "begin of run");
         EXPECT_EQ(run["inputs"][0]["events"], kEvents + 2);
         // "bytes" must equal the size of the whole input file.
         EXPECT_EQ(run["inputs"][0]["bytes"], fs::file_size(r.path("run00042.mid")));
         EXPECT_EQ(run["events"], kEvents + 2);
         EXPECT_TRUE(run["failures"].empty());
         EXPECT_EQ(run["outputs"][0]["folder"], r.path("out").string());
         EXPECT_EQ(run["start"].get<std::string>().size(), 20u);
         EXPECT_TRUE(run["seconds"].is_number());
         const std::string html = pftest::ReadFile(r.path("out/index.html"));
         EXPECT_TRUE(Contains(html, "<h1>Run 42</h1>")) << html;
         EXPECT_TRUE(Contains(html, "<li>" + r.path("run00042.mid").string() + " (run 42)</li>")) << html;
     }},
    {"MissingInputFailsAndLeavesEarlierHistograms",
     [](Runs& r) {
         // graph1.yaml fills "out" from run 42, and its histograms are saved as before.json.
         r.analysed("out", 42);
         pftest::WriteFile(r.path("before.json"), pftest::ReadFile(r.path("out/histograms.json")));
         // graph2.yaml names a file that does not exist but uses the same folder. The histograms,
         // CSV files and run.json there must stay those of run 42, and both outputs must say so.
         return Runs::run(r.graph(r.path("missing.mid"), r.path("out")));
     },
     1,
     {"pfhost: failed: src: MidasFile DIR/missing.mid not found\n", "pfhost: failed (exit status 1)\n"},
     [](Runs& r, const pftest::CommandResult& res) {
         EXPECT_TRUE(pftest::ReadFile(r.path("out/histograms.json")) ==
                     pftest::ReadFile(r.path("before.json")));
         EXPECT_TRUE(fs::exists(r.path("out/ADCValue.csv")));
         EXPECT_EQ(ReadJsonDocument(r.path("out/run.json"))["inputs"][0]["run"], 42)
             << "the earlier run's summary";
         EXPECT_TRUE(Contains(res.out, "histo: no events; the histograms in " + r.path("out").string() +
                                           " are left as they were\n"))
             << res.out;
         EXPECT_TRUE(
             Contains(res.err, "pfhost: warning: histo: no events were histogrammed; the histograms in " +
                                   r.path("out").string() + " are an earlier run's, left as they were\n"))
             << res.err;
     }},
    {"TruncatedInputFails",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         std::string bytes = pftest::ReadFile(r.path("run00042.mid"));
         // Cutting the last 100 bytes damages the end of the file. The test expects the 301 events
         // before the damage to be counted and the failure to be laid to src.
         pftest::WriteFile(r.path("run00042.mid"), bytes.substr(0, bytes.size() - 100));
         return Runs::run(r.graph(r.path("run00042.mid"), r.path("out")));
     },
     1,
     {"pfhost: failed: src: MidasFile \"DIR/run00042.mid\" ended on error: Truncated event\n"},
     [](Runs& r, const pftest::CommandResult&) {
         json run = ReadJsonDocument(r.path("out/run.json"));
         EXPECT_EQ(run["status"], "failed");
         ASSERT_EQ(run["failures"].size(), 1u);
         EXPECT_EQ(run["failures"][0]["node"], "src");
         EXPECT_EQ(run["inputs"][0]["events"], kEvents + 1) << "every event before the damage";
         EXPECT_TRUE(Contains(pftest::ReadFile(r.path("out/index.html")), "This run failed (src: MidasFile"));
     }},
    {"UnwritableFolderFails",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         // blocker is a plain file, so no folder can be made under it, and writing the histograms
         // there fails.
         pftest::WriteFile(r.path("blocker"), "x");
         return Runs::run(r.graph(r.path("run00042.mid"), r.path("blocker/sub")));
     },
     1,
     {"pfhost: failed: histo: writing the histograms to DIR/blocker/sub failed: "},
     nullptr},
    {"FolderHoldsNoFilesOfAnEarlierRun",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         // A first run with a pair histogram leaves ADCChannel_ADCValue.csv in "out". The second
         // run, without pairs, must leave no such file and no ".out." temporary folder behind.
         Runs::must(Runs::run(r.graph(r.path("run00042.mid"), r.path("out"), "",
                                      "      - pairs: [\"ADCChannel:ADCValue\"]\n")));
         return Runs::run(r.graph(r.path("run00042.mid"), r.path("out")));
     },
     0,
     {},
     [](Runs& r, const pftest::CommandResult&) {
         EXPECT_TRUE(fs::exists(r.path("out/ADCValue.csv")));
         EXPECT_FALSE(fs::exists(r.path("out/ADCChannel_ADCValue.csv")));
         for (const auto& e : fs::directory_iterator(r.dir.path()))
             EXPECT_FALSE(e.path().filename().string().starts_with(".out.")) << "temporary folder left";
     }},
    {"FolderWithOtherFilesKeepsThemButNoEarlierHistograms",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         Runs::must(Runs::run(r.graph(r.path("run00042.mid"), r.path("out"), "",
                                      "      - pairs: [\"ADCChannel:ADCValue\"]\n")));
         // A file no run wrote must survive the second run, while the earlier pair histogram still
         // goes.
         pftest::WriteFile(r.path("out/notes.txt"), "mine");
         return Runs::run(r.graph(r.path("run00042.mid"), r.path("out")));
     },
     0,
     {},
     [](Runs& r, const pftest::CommandResult&) {
         EXPECT_EQ(pftest::ReadFile(r.path("out/notes.txt")), "mine");
         EXPECT_TRUE(fs::exists(r.path("out/ADCValue.csv")));
         EXPECT_FALSE(fs::exists(r.path("out/ADCChannel_ADCValue.csv")));
         EXPECT_EQ(ReadJsonDocument(r.path("out/run.json"))["status"], "complete");
     }},
    {"OutputDirHoldsTheRelativeFolders",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         // "histograms" is relative, so it is placed under --output-dir. run.json is written both
         // in one and in one/histograms, and the graph's digest is 16 characters long.
         return Runs::run(r.graph(r.path("run00042.mid"), "histograms"),
                          "--output-dir " + ShellQuote(r.path("one").string()));
     },
     0,
     {"pfhost: run summary written to DIR/one/run.json\n",
      "pfhost: run summary written to DIR/one/histograms/run.json\n"},
     [](Runs& r, const pftest::CommandResult& res) {
         EXPECT_TRUE(fs::exists(r.path("one/histograms/ADCValue.csv")));
         EXPECT_TRUE(Contains(res.out, "histo: 2 histograms written to " +
                                           r.path("one/histograms/index.html").string()))
             << res.out;
         json run = ReadJsonDocument(r.path("one/run.json"));
         EXPECT_EQ(run["status"], "complete");
         EXPECT_EQ(run["output_dir"], r.path("one").string());
         EXPECT_EQ(run["outputs"][0]["folder"], r.path("one/histograms").string());
         EXPECT_EQ(run["graph_digest"].get<std::string>().size(), 16u);
     }},
    {"OutputDirLeavesAbsoluteFoldersAlone",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         // An absolute folder is used as given; the run summary in the output folder still names
         // it.
         return Runs::run(r.graph(r.path("run00042.mid"), r.path("abs")),
                          "--output-dir " + ShellQuote(r.path("one").string()));
     },
     0,
     {"pfhost: run summary written to DIR/abs/run.json\n"},
     [](Runs& r, const pftest::CommandResult&) {
         EXPECT_TRUE(fs::exists(r.path("abs/ADCValue.csv")));
         EXPECT_EQ(ReadJsonDocument(r.path("one/run.json"))["outputs"][0]["folder"], r.path("abs").string());
     }},
    {"OutputDirThatCannotBeMadeFails",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         pftest::WriteFile(r.path("blocker"), "x");
         // The output folder would lie under the plain file blocker, so it cannot be created.
         return Runs::run(r.graph(r.path("run00042.mid"), "histograms"),
                          "--output-dir " + ShellQuote(r.path("blocker/sub").string()));
     },
     1,
     {"pfhost: cannot create the output folder DIR/blocker/sub: "},
     nullptr},
    {"NoPicturesWritesTheNumbersOnly",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         // The graph asks for pictures, but --no-pictures takes precedence: the CSV files and
         // index.html are written, but no PNG.
         return Runs::run(r.graph(r.path("run00042.mid"), r.path("out"), "", "      - pictures: true\n"),
                          "--no-pictures");
     },
     0,
     {},
     [](Runs& r, const pftest::CommandResult&) {
         EXPECT_TRUE(fs::exists(r.path("out/ADCValue.csv")));
         EXPECT_TRUE(fs::exists(r.path("out/index.html")));
         EXPECT_FALSE(fs::exists(r.path("out/ADCValue.png")));
     }},
    {"ProgressFdGetsTheCounts",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         // The shell opens descriptor 3 onto "counts". Its last line must be the event count 302
         // followed by the input file's size twice.
         return Runs::run(r.graph(r.path("run00042.mid"), r.path("out")),
                          "--progress-fd 3 3>" + ShellQuote(r.path("counts").string()));
     },
     0,
     {},
     [](Runs& r, const pftest::CommandResult&) {
         const std::string size = std::to_string(fs::file_size(r.path("run00042.mid")));
         EXPECT_TRUE(pftest::ReadFile(r.path("counts")).ends_with("302 " + size + " " + size + "\n"))
             << pftest::ReadFile(r.path("counts"));
     }},
    {"ProgressFdMustBeOpen",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         // This command does not redirect descriptor 9. pfhost must refuse it with status 2 before
         // "out" is made.
         return Runs::run(r.graph(r.path("run00042.mid"), r.path("out")), "--progress-fd 9");
     },
     2,
     {"pfhost: --progress-fd 9 is not an open file descriptor\n"},
     [](Runs& r, const pftest::CommandResult&) { EXPECT_FALSE(fs::exists(r.path("out"))) << "nothing ran"; }},
    {"OverrideReplacesTheGraphsValue",
     [](Runs& r) {
         WriteSample(r.path("run00043.mid"), 43);
         // The graph names nosuch.mid, and --set replaces it. "not found" must never appear, and
         // the only input is run 43.
         return Runs::run(r.graph(r.path("nosuch.mid"), r.path("out")),
                          "--set " + ShellQuote("src.file=" + r.path("run00043.mid").string()));
     },
     0,
     {},
     [](Runs& r, const pftest::CommandResult& res) {
         EXPECT_FALSE(Contains(res.out, "not found")) << res.out;
         EXPECT_EQ(ReadJsonDocument(r.path("out/run.json"))["inputs"].size(), 1u);
         EXPECT_TRUE(
             Contains(pftest::ReadFile(r.path("out/histograms.json")), "\"title\": \"Run 43 ADCValue\""));
     }},
    {"TitlesFromTheBeginOfRun",
     [](Runs& r) {
         // data.mid carries no run number in its name, so the title's run 17 must come from the
         // begin-of-run event.
         WriteSample(r.path("data.mid"), 17);
         return Runs::run(r.graph(r.path("data.mid"), r.path("out")));
     },
     0,
     {},
     [](Runs& r, const pftest::CommandResult&) {
         EXPECT_TRUE(
             Contains(pftest::ReadFile(r.path("out/histograms.json")), "\"title\": \"Run 17 ADCValue\""));
         EXPECT_TRUE(Contains(pftest::ReadFile(r.path("out/index.html")), "<h1>Run 17</h1>"));
     }},
    {"TitlesFromTheFileName",
     [](Runs& r) {
         WriteSample(r.path("run00099.mid"), 5);
         // The file's name says 99 while its begin-of-run event says 5. With that event dropped,
         // the run number is taken from the name, and run_from says so.
         DropFirstEvent(r.path("run00099.mid"));
         return Runs::run(r.graph(r.path("run00099.mid"), r.path("out")));
     },
     0,
     {},
     [](Runs& r, const pftest::CommandResult&) {
         json run = ReadJsonDocument(r.path("out/run.json"));
         EXPECT_EQ(run["inputs"][0]["run"], 99);
         EXPECT_EQ(run["inputs"][0]["run_from"], "file name");
         EXPECT_TRUE(
             Contains(pftest::ReadFile(r.path("out/histograms.json")), "\"title\": \"Run 99 ADCValue\""));
     }},
    {"ClosedOutputEndsTheRunAndStillWrites",
     [](Runs& r) {
         WriteSample(r.path("run00042.mid"), 42);
         // An event printer with option a writes events to standard output, enough that head
         // closes the pipe after its 20000 bytes.
         const std::string g = r.graph(r.path("run00042.mid"), r.path("out"), "", "",
                                       "  - name: print\n    plugin: midas-event-printer\n"
                                       "    params: { option: a }\n",
                                       "  - src.event -> print.event\n");
         const std::string code = ShellQuote(r.path("code").string());
         // The pipeline's status would be head's, so pfhost's own status is saved to "code" and
         // the shell exits with it; 4 is expected.
         return "{ " + Runs::run(g) + "; echo $? >" + code + "; } | head -c 20000; exit $(cat " + code + ")";
     },
     4,
     {"pfhost: standard output was closed; the run was stopped there\n",
      "pfhost: output cut (exit status 4)\n"},
     [](Runs& r, const pftest::CommandResult& res) {
         EXPECT_EQ(res.out.size(), 20000u);
         EXPECT_TRUE(res.out.starts_with("src instantiated\n"));
         // The run stops early, yet it still writes run.json with status "output cut" and the
         // histograms.
         json run = ReadJsonDocument(r.path("out/run.json"));
         EXPECT_EQ(run["status"], "output cut");
         EXPECT_LT(run["events"], kEvents + 2);
         EXPECT_TRUE(fs::exists(r.path("out/ADCValue.csv")));
     }},
    {"InterruptMarksTheRunStopped", [](Runs& r) { return SlowRunStoppedBy(r, "INT"); }, 3, {}, CheckStopped},
    {"TerminateMarksTheRunStopped", [](Runs& r) { return SlowRunStoppedBy(r, "TERM"); }, 3, {}, CheckStopped},
    {"MergeRefusesAFolderGivenTwice",
     [](Runs& r) {
         r.analysed("a", 42);
         // "a/histograms.json" names the same folder as "a", so the merge must refuse it.
         return r.merge({"a", "a/histograms.json"});
     },
     1,
     {"pfhost merge: DIR/a and DIR/a/histograms.json are the same folder; each run can be added once\n"},
     NothingMerged},
    {"MergeRefusesTwoFoldersOfOneRun",
     [](Runs& r) {
         // Two analyses of the same run file, run00042.mid; the merge refuses them as one run
         // counted twice.
         r.analysed("a", 42);
         r.analysed("b", 42);
         return r.merge({"a", "b"});
     },
     1,
     {"pfhost merge: DIR/a and DIR/b both hold run 42 (run00042.mid); each run can be added once\n"},
     NothingMerged},
    {"MergeRefusesFoldersOfDifferentGraphs",
     [](Runs& r) {
         r.analysed("a", 42);
         // A differing histogram parameter gives graph2.yaml other text than graph1.yaml, which
         // the merge refuses.
         r.analysed("b", 43, "      - autoSamples: 500\n");
         return r.merge({"a", "b"});
     },
     1,
     {"pfhost merge: DIR/a and DIR/b were made by different graphs (DIR/graph1.yaml and DIR/graph2.yaml); "
      "only "
      "runs of one graph can be added up"},
     NothingMerged},
    {"MergeListsEveryRun",
     [](Runs& r) {
         r.analysed("a", 42);
         r.analysed("b", 43);
         // Both graphs have the same text, so their digests agree. The sum adds events (2 × 302 =
         // 604), bytes and seconds, and lists both runs under "merged".
         return r.merge({"a", "b"}, " --no-pictures");
     },
     0,
     {},
     [](Runs& r, const pftest::CommandResult&) {
         json sum = ReadJsonDocument(r.path("sum/run.json"));
         json a = ReadJsonDocument(r.path("a/run.json")), b = ReadJsonDocument(r.path("b/run.json"));
         EXPECT_EQ(sum["format"], "pulseflow-run");
         EXPECT_EQ(sum["status"], "complete");
         EXPECT_EQ(sum["graph_digest"], a["graph_digest"]);
         ASSERT_EQ(sum["merged"].size(), 2u);
         EXPECT_EQ(sum["merged"][1]["folder"], r.path("b").string());
         EXPECT_EQ(sum["merged"][1]["run"]["inputs"][0]["run"], 43);
         ASSERT_EQ(sum["inputs"].size(), 2u);
         EXPECT_EQ(sum["events"], 2 * (kEvents + 2));
         EXPECT_EQ(sum["bytes"], a["bytes"].get<std::uint64_t>() + b["bytes"].get<std::uint64_t>());
         EXPECT_DOUBLE_EQ(sum["seconds"], a["seconds"].get<double>() + b["seconds"].get<double>());
         EXPECT_TRUE(Contains(pftest::ReadFile(r.path("sum/histograms.json")),
                              "\"title\": \"Runs 42, 43 ADCValue\""));
         EXPECT_TRUE(
             Contains(pftest::ReadFile(r.path("sum/index.html")), "<h1>Runs 42, 43 (sum of 2 runs)</h1>"));
     }},
    {"MergeTakesThePartsOfOneRun",
     [](Runs& r) {
         // Two part files of run 42 with different names, each analysed into its own folder.
         // Unlike two folders of one file, the merge accepts them and lists both inputs.
         for (const char* part : {"run00042sub000.mid", "run00042sub001.mid"}) {
             WriteSample(r.path(part), 42);
             Runs::must(r.analyse(r.path(part), part + std::string(".out")));
         }
         return r.merge({"run00042sub000.mid.out", "run00042sub001.mid.out"}, " --no-pictures");
     },
     0,
     {},
     [](Runs& r, const pftest::CommandResult&) {
         EXPECT_EQ(ReadJsonDocument(r.path("sum/run.json"))["inputs"].size(), 2u);
     }},
};

// Parameterized over RunCase rows; it adds nothing to TestWithParam.
class PfhostRuns : public testing::TestWithParam<RunCase> {};

TEST_P(PfhostRuns, TellTheTruth) {
    const RunCase& c = GetParam();
    Runs runs;
    const std::string command = c.command(runs);
    // A preparation step that failed an ASSERT, such as must, leaves a fatal failure, and the
    // case's command is then not run.
    if (testing::Test::HasFatalFailure()) return;
    const auto r = pftest::RunCommand(command);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Each expected part, with DIR expanded, only has to appear somewhere in standard error.
    for (const std::string& part : c.err) EXPECT_TRUE(Contains(r.err, Expand(part, runs))) << r.err;
    if (c.check) c.check(runs, r);
}

// Test names come from each row's name, so no two rows may share one.
INSTANTIATE_TEST_SUITE_P(Cases, PfhostRuns, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

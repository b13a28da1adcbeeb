// `pfhost batch` end to end: runs in their own folders, a merged result equal bin for bin to one
// serial run over all files, failures named while the other runs go on, --resume, a graph error,
// the refusals of the command line, signals, and the Slurm scripts run as their tasks would.
#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/testing/JsonDocument.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pftest::Contains;
using pftest::ReadJsonDocument;
using pftest::ShellQuote;

// Each sample file yields kEvents + 2 events in the summaries, so four runs give 4 × 302 = 1208.
constexpr int kEvents = 300; // data events of a sample run

/// Expects the histograms of two folders to be equal bin for bin: the same names, binnings,
/// counts, flow counts and entries.
void ExpectSameBins(const fs::path& a, const fs::path& b) {
    // ASSERTs in this void helper end it early. Histograms are compared by index, so both folders
    // must list them in the same order. An empty 1D list fails, so a folder without histograms
    // cannot pass.
    pfhisto::Loaded la, lb;
    std::string error;
    ASSERT_TRUE(pfhisto::ReadJson(a / pfhisto::kJsonFile, la, error)) << error;
    ASSERT_TRUE(pfhisto::ReadJson(b / pfhisto::kJsonFile, lb, error)) << error;
    ASSERT_EQ(la.h1.size(), lb.h1.size());
    ASSERT_EQ(la.h2.size(), lb.h2.size());
    ASSERT_FALSE(la.h1.empty());
    for (size_t i = 0; i < la.h1.size(); ++i) {
        const auto &x = la.h1[i], &y = lb.h1[i];
        EXPECT_EQ(x.name(), y.name());
        EXPECT_TRUE(x.axis() == y.axis()) << x.name();
        EXPECT_EQ(x.counts(), y.counts()) << x.name();
        EXPECT_EQ(x.underflow(), y.underflow()) << x.name();
        EXPECT_EQ(x.overflow(), y.overflow()) << x.name();
        EXPECT_EQ(x.entries(), y.entries()) << x.name();
    }
    for (size_t i = 0; i < la.h2.size(); ++i) {
        const auto &x = la.h2[i], &y = lb.h2[i];
        EXPECT_EQ(x.name(), y.name());
        EXPECT_TRUE(x.xAxis() == y.xAxis() && x.yAxis() == y.yAxis()) << x.name();
        EXPECT_EQ(x.counts(), y.counts()) << x.name();
        EXPECT_EQ(x.entries(), y.entries()) << x.name();
    }
}

// Fixture for the batch tests. Every file, graph and output lives in one temporary folder, and
// commands run there through inFolder() so that the relative "out" lands in it.
class Batch : public testing::Test {
protected:
    pftest::TempDir dir;

    fs::path path(const std::string& name) const { return dir / name; }

    /// A sample run of V785 events: run `run` in FOLDER/run000RUN.mid.
    std::string sample(int run, int events = kEvents) {
        // The run number is also the seed. The name run000<run> gives run 42 the file
        // run00042.mid, and so the run name run00042 in the summaries. A failed write is reported,
        // but the path is still returned.
        const fs::path file = path("run000" + std::to_string(run) + ".mid");
        auto r = pftest::RunCommand(ShellQuote((pftest::BuildDir() / "bin" / "midas-write").string()) + " " +
                                    ShellQuote(file.string()) + " --board v785 --run " + std::to_string(run) +
                                    " --seed " + std::to_string(run) + " --events " + std::to_string(events));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return file.string();
    }
    // Writes the sample files one after another, in the order given.
    std::vector<std::string> samples(std::initializer_list<int> runs) {
        std::vector<std::string> files;
        for (int run : runs) files.push_back(sample(run));
        return files;
    }

    /// A graph: file source (`source` its parameters), V785 decoder with its channel and value
    /// pair, histogram node writing the relative folder "histograms" without pictures.
    std::string graph(const std::string& source = "file: none.mid", const std::string& name = "graph.yaml") {
        // The source's parameters are pasted into a YAML flow map, for example "listfile: <path>"
        // for the serial runs. In batch tests, --input src.file gives the source each file.
        pftest::WriteFile(path(name), "nodes:\n"
                                      "  - name: src\n"
                                      "    plugin: midas-file-source\n"
                                      "    params: { " +
                                          source +
                                          " }\n"
                                          "  - name: adc\n"
                                          "    plugin: v785-decoder\n"
                                          "    params: { bank: ADC0 }\n"
                                          "  - name: histo\n"
                                          "    plugin: histogram\n"
                                          "    params:\n"
                                          "      - folder: histograms\n"
                                          "      - pairs: [\"ADCChannel:ADCValue\"]\n"
                                          "      - pictures: false\n"
                                          "wires:\n"
                                          "  - src.event -> adc.event\n"
                                          "  - adc.fevent -> histo.fevent\n"
                                          "run: [src]\n");
        return path(name).string();
    }

    // Quotes the binary's path; args go to the shell as they are.
    static std::string pfhost(const std::string& args) {
        return ShellQuote(pftest::PfhostPath().string()) + " " + args;
    }
    /// `pfhost batch` of the graph into "out" with `options`, over `files`, to be run in the case's
    /// folder; batch() runs it there.
    std::string batchCommand(const std::vector<std::string>& files, const std::string& options = "") {
        // "-o out" is relative, so where it lands depends on the folder the command runs in.
        std::string args = "batch " + ShellQuote(graph()) + " --input src.file -o out " + options;
        for (const std::string& f : files) args += " " + ShellQuote(f);
        return pfhost(args);
    }
    // "|| exit 1" stops the command from running in the wrong folder when cd fails.
    std::string inFolder() const { return "cd " + ShellQuote(dir.path().string()) + " || exit 1; "; }
    std::string batch(const std::vector<std::string>& files, const std::string& options = "") {
        return inFolder() + batchCommand(files, options);
    }
    pftest::CommandResult run(const std::string& command) { return pftest::RunCommand(command); }

    // Reads the batch summary from out/batch.json.
    json summary() const { return ReadJsonDocument(path("out/batch.json")); }
};

TEST_F(Batch, MergedResultEqualsOneSerialRunOverAllFiles) {
    const std::vector<std::string> files = samples({42, 43, 44, 45});
    // Runs four files with two runs at a time.
    const auto r = run(batch(files, "-j 2"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "pfhost batch: 4 runs: 4 complete; 1208 events")) << r.err;
    EXPECT_TRUE(Contains(r.err, "pfhost batch: summary written to out/batch.json")) << r.err;

    std::string list;
    for (const std::string& f : files) list += f + "\n";
    pftest::WriteFile(path("list.txt"), list);
    // The serial run reads all four files through listfile in one process and writes to serial/.
    // That folder is then compared bin for bin with the batch's merged folder.
    const auto serial =
        run(pfhost("run " + ShellQuote(graph("listfile: " + path("list.txt").string(), "serial.yaml")) +
                   " --output-dir " + ShellQuote(path("serial").string())));
    ASSERT_EQ(serial.exitCode, 0) << serial.err;
    ExpectSameBins(path("serial/histograms"), path("out/merged/histograms"));

    const json report = summary();
    EXPECT_EQ(report["format"], "pulseflow-batch");
    EXPECT_EQ(report["status"], "complete");
    EXPECT_EQ(report["mode"], "local");
    EXPECT_EQ(report["jobs"], 2);
    EXPECT_EQ(report["events"], 4 * (kEvents + 2));
    ASSERT_EQ(report["runs"].size(), 4u);
    const json& first = report["runs"][0];
    EXPECT_EQ(first["name"], "run00042");
    EXPECT_EQ(first["file"], files[0]);
    EXPECT_EQ(first["folder"], "runs/run00042");
    EXPECT_EQ(first["status"], "complete");
    EXPECT_EQ(first["exit_status"], 0);
    // bytes is the size of the run's input file.
    EXPECT_EQ(first["bytes"], fs::file_size(files[0]));
    EXPECT_TRUE(first["failure"].is_null());
    // wall_seconds covers the whole process and seconds only the reading, so the first is at least
    // the second.
    EXPECT_GE(first["wall_seconds"].get<double>(), first["seconds"].get<double>())
        << "the process outlasts its reading";
    // There is one merged entry per histogram folder the graph writes, and this graph writes only
    // "histograms".
    ASSERT_EQ(report["merged"].size(), 1u);
    EXPECT_EQ(report["merged"][0]["folder"], "histograms");
    EXPECT_EQ(report["merged"][0]["output"], "merged/histograms");
    EXPECT_EQ(report["merged"][0]["runs"], 4);

    // Each run in its own folder: its summary, its histograms, its output.
    const json run = ReadJsonDocument(path("out/runs/run00043/run.json"));
    EXPECT_EQ(run["status"], "complete");
    // Paths in a run's summary are relative to the batch's folder and start with out/.
    EXPECT_EQ(run["output_dir"], "out/runs/run00043");
    EXPECT_EQ(run["outputs"][0]["folder"], "out/runs/run00043/histograms");
    EXPECT_TRUE(fs::exists(path("out/runs/run00043/histograms/run.json")));
    EXPECT_TRUE(Contains(pftest::ReadFile(path("out/runs/run00043/stdout.log")), "src instantiated"));
    // Pictures of the sums only.
    EXPECT_TRUE(fs::exists(path("out/runs/run00043/histograms/ADCValue.csv")));
    // pictures: false holds for each run's own folder, while the merged folder gets its PNG.
    EXPECT_FALSE(fs::exists(path("out/runs/run00043/histograms/ADCValue.png")));
    EXPECT_TRUE(fs::exists(path("out/merged/histograms/ADCValue.png")));

    const json merged = ReadJsonDocument(path("out/merged/histograms/run.json"));
    EXPECT_EQ(merged["events"], 4 * (kEvents + 2));
    EXPECT_EQ(merged["merged"].size(), 4u);
    // The merged folder and the batch summary carry the same graph digest.
    EXPECT_EQ(merged["graph_digest"], report["graph_digest"]);
}

// The merge inside a batch speaks as the command the user ran.
TEST_F(Batch, MergeMessagesNameTheBatch) {
    const auto r = run(batch(samples({42, 43})));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, " histograms from 2 folders written to out/merged/histograms/index.html"))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "pfhost merge:")) << r.err;
    // Every line of stderr, merge messages included, must start with "pfhost batch: ".
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.starts_with("pfhost batch: ")) << line;
}

TEST_F(Batch, FailedRunIsNamedAndTheOthersGoOn) {
    std::vector<std::string> files = samples({42, 43});
    // A file that does not exist yet is placed between two good ones. With -j 1 the runs go in
    // order, so the good run after it shows that the batch goes on past a failure.
    files.insert(files.begin() + 1, path("run00077.mid").string());
    const auto r = run(batch(files, "-j 1"));
    // Exit 1 marks failed runs. The tests below use 2 for refusals and graph errors and 3 for a
    // signal.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "pfhost batch: run00077 failed: src: MidasFile " + files[1] +
                                    " not found (see out/runs/run00077/stderr.log)\n"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "pfhost batch: 3 runs: 2 complete, 1 not (run00077 failed)")) << r.err;
    const json report = summary();
    EXPECT_EQ(report["status"], "failed");
    EXPECT_EQ(report["runs"][1]["status"], "failed");
    EXPECT_EQ(report["runs"][1]["exit_status"], 1);
    EXPECT_EQ(report["runs"][2]["status"], "complete") << "the run after the failed one was made";
    EXPECT_EQ(report["merged"][0]["runs"], 2);
    // The sum's page names the runs it lacks; &#39; is the HTML escape of the apostrophe.
    EXPECT_TRUE(Contains(pftest::ReadFile(path("out/merged/histograms/index.html")),
                         "1 of the batch&#39;s 3 runs did not complete and are not in this sum (run00077)."))
        << "the sum says what it lacks";

    // --resume makes only the run that failed, once its file is there.
    const std::string before = pftest::ReadFile(path("out/runs/run00042/run.json"));
    // The run00042 summary read just before is compared after the resume. Writing file 77 now
    // under the same name lets the resume make that run.
    sample(77);
    const auto again = run(batch(files, "-j 1 --resume"));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(Contains(again.err, "pfhost batch: 2 of 3 runs are complete already")) << again.err;
    EXPECT_EQ(pftest::ReadFile(path("out/runs/run00042/run.json")), before)
        << "a complete run was made again";
    const json resumed = summary();
    EXPECT_EQ(resumed["status"], "complete");
    // earlier is true for a run kept from the previous batch and false for one made now.
    EXPECT_EQ(resumed["runs"][0]["earlier"], true);
    EXPECT_EQ(resumed["runs"][1]["earlier"], false);
    EXPECT_EQ(resumed["runs"][1]["status"], "complete");
    EXPECT_EQ(resumed["merged"][0]["runs"], 3);
}

TEST_F(Batch, ResumeMakesRunsOfAnotherGraphAgain) {
    const std::vector<std::string> files = samples({42});
    ASSERT_EQ(run(batch(files)).exitCode, 0);
    // Same files and folder, but a --set that changes a parameter: no run counts as complete
    // already, so each one is made again.
    const auto r = run(batch(files, "--resume --set histo.autoSamples=500"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "complete already")) << r.err;
    EXPECT_EQ(summary()["runs"][0]["earlier"], false);
}

TEST_F(Batch, WarningsAreNamedAndStrictFailsTheirRuns) {
    const std::vector<std::string> files = samples({42, 43});
    // The files do not hold this bank name, so the runs complete with warnings and the batch still
    // exits 0.
    const auto r = run(batch(files, "--set adc.bank=XXXX"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err,
                         "pfhost batch: run00042: 2 warnings, the first: adc: bank XXXX was in none of "
                         "the 300 events it was looked for in; they held ADC0 (all in out/runs/run00042/"
                         "run.json)\n"))
        << r.err;
    // The totals line shows that both runs completed and both have warnings.
    EXPECT_TRUE(Contains(r.err, "2 runs: 2 complete (2 with warnings); ")) << r.err;
    EXPECT_EQ(
        summary()["runs"][1]["warnings"][1],
        "histo: pair ADCChannel:ADCValue was never filled (a property is not in the flow events, or never "
        "numeric)");

    // --strict: the runs complete with warnings are made again, and fail (their histogram folders
    // now hold the earlier runs' histograms: one more warning).
    const auto strict = run(batch(files, "--set adc.bank=XXXX --strict --resume"));
    // Exit 1 and status failed: with --strict, the runs made again fail on their warnings.
    EXPECT_EQ(strict.exitCode, 1) << strict.err;
    const json report = summary();
    EXPECT_EQ(report["status"], "failed");
    EXPECT_EQ(report["runs"][0]["earlier"], false);
    EXPECT_EQ(report["runs"][0]["exit_status"], 1);
    EXPECT_EQ(report["runs"][0]["failure"],
              "pfhost: 2 warnings with --strict, the first: adc: bank XXXX was in none of the 300 events it "
              "was looked for in; they held ADC0");
}

TEST_F(Batch, GraphErrorStopsTheBatch) {
    // The --set names an unknown input, so the first run cannot start. The batch then stops with
    // exit 2 instead of trying the others.
    const auto r = run(batch(samples({42, 43, 44}), "-j 1 --set histo.nosuch=1"));
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(Contains(r.err, " could not start: --set histo.nosuch=1: node \"histo\" has no input "
                                "\"nosuch\""))
        << r.err;
    int made = 0;
    // fs::exists gives a bool that adds as 0 or 1; only the first run's folder may exist.
    for (const char* name : {"run00042", "run00043", "run00044"}) made += fs::exists(path("out/runs") / name);
    EXPECT_EQ(made, 1) << "no run after the first";
    EXPECT_EQ(summary()["status"], "failed");
    // A stopped batch writes no merge.
    EXPECT_FALSE(fs::exists(path("out/merged")));
}

// Holds one command line that pfhost batch must refuse before any run.
struct Refusal {
    const char* name;
    const char* options;
    std::vector<std::string> files; ///< relative to the case's folder
    const char* message;
    friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }
};

class BatchRefuses : public Batch, public testing::WithParamInterface<Refusal> {};

// sample(42) makes run00042.mid in the folder, and the file names are appended unquoted and
// resolved from there. Exit 2 and no out/runs show that the refusal came before any run.
TEST_P(BatchRefuses, NamesWhy) {
    const Refusal& c = GetParam();
    sample(42);
    std::string args = "batch " + ShellQuote(graph()) + " -o out " + c.options;
    for (const std::string& f : c.files) args += " " + f;
    const auto r = run(inFolder() + pfhost(args));
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(fs::exists(path("out/runs")));
}

// In TwoFilesOfOneRun, run folders are named after the file without .mid or .mid.gz, so both names
// lead to run00042. The second file does not exist, yet that refusal is the one expected.
const Refusal kRefusals[] = {
    {"InputWithoutNode",
     "--input file",
     {"run00042.mid"},
     "pfhost batch: --input file: expected NODE.INPUT\n"},
    {"UnknownNode", "--input source.file", {"run00042.mid"}, "has no node \"source\"\n"},
    {"InputAlsoSet",
     "--input src.file --set src.file=x.mid",
     {"run00042.mid"},
     "pfhost batch: --set src.file=x.mid: src.file gets each file (--input); set it nowhere else\n"},
    {"TwoFilesOfOneRun",
     "--input src.file",
     {"run00042.mid", "sub/run00042.mid.gz"},
     "pfhost batch: run00042.mid and sub/run00042.mid.gz would both run in out/runs/run00042; each run needs "
     "a "
     "file of its own name\n"},
    {"FileGivenTwice", "--input src.file", {"run00042.mid", "run00042.mid"}, "(the file is given twice)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BatchRefuses, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A TERM during the first of two runs makes the batch exit 3. The running run is stopped, and the
// next is never started.
TEST_F(Batch, SignalStopsTheRunsAndStartsNoMore) {
    const std::vector<std::string> files{sample(42, 2000), sample(43)};
    const std::string err = ShellQuote(path("err.txt").string());
    // A run of 20 s (one event every 10 ms); TERM once it runs.
    const auto r =
        run(inFolder() + batchCommand(files, "-j 1 --set src.interval=0.01") + " 2>" + err +
            " & pid=$!; i=0; until grep -qs Running out/runs/run00042/stdout.log || [ $i -ge 400 ]; "
            "do sleep 0.05; i=$((i+1)); done; kill -TERM $pid; wait $pid");
    EXPECT_EQ(r.exitCode, 3) << pftest::ReadFile(path("err.txt"));
    const json report = summary();
    EXPECT_EQ(report["status"], "stopped by signal");
    EXPECT_EQ(report["runs"][0]["status"], "stopped by signal");
    EXPECT_EQ(report["runs"][0]["exit_status"], 3);
    // Fewer than 2002 events (2000 + 2) shows the run was cut short.
    EXPECT_LT(report["runs"][0]["events"], 2002);
    // The second run is never started, and no merge is written.
    EXPECT_EQ(report["runs"][1]["status"], "not run");
    EXPECT_FALSE(fs::exists(path("out/merged")));
}

TEST_F(Batch, SecondBatchInTheSameFolderIsRefused) {
    const std::vector<std::string> files{sample(42, 2000)};
    // The first batch holds the folder for 20 s (one event every 10 ms); a second one meanwhile.
    const auto r = run(inFolder() + batchCommand(files, "--set src.interval=0.01") +
                       " 2>first.txt & pid=$!; i=0; until grep -qs Running out/runs/run00042/stdout.log || "
                       "[ $i -ge 400 ]; do sleep 0.05; i=$((i+1)); done; " +
                       batchCommand(files) + "; status=$?; kill -TERM $pid; wait $pid; exit $status");
    // The status checked is the second batch's, which the script saves before stopping the first.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(Contains(r.err, "pfhost batch: out is being written by another run (process ")) << r.err;
    // The first run's log still holds its Running line, so the second batch did not replace that
    // run's folder.
    EXPECT_TRUE(Contains(pftest::ReadFile(path("out/runs/run00042/stdout.log")), "src: Running"))
        << "the second batch left the first one's run alone";
}

TEST_F(Batch, SlurmScriptsMakeWhatALocalBatchMakes) {
    const std::vector<std::string> files = samples({42, 43, 44});
    // --slurm writes job scripts. -j 2 becomes the array's limit on tasks at once, and
    // --slurm-option becomes a #SBATCH line.
    const auto r = run(batch(files, "--slurm -j 2 --slurm-option=--time=0:10:00"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "a job array of 3 tasks, 2 at once")) << r.err;
    const std::string array = pftest::ReadFile(path("out/slurm/array.sh"));
    // Three files give task indices 0 to 2, and "%2" comes from -j 2.
    EXPECT_TRUE(Contains(array, "#SBATCH --array=0-2%2\n")) << array;
    EXPECT_TRUE(Contains(array, "#SBATCH --time=0:10:00\n")) << array;
    EXPECT_TRUE(Contains(array, "#SBATCH --chdir=" + dir.path().string() + "\n")) << array;
    const std::string submit = pftest::ReadFile(path("out/slurm/submit"));
    // The merge job may start only after every array task ends well, via afterok on all the task
    // ids.
    EXPECT_TRUE(Contains(submit, "--dependency=\"afterok:$(IFS=:; echo \"${ids[*]}\")\"")) << submit;
    EXPECT_TRUE(Contains(submit, "tasks=(0 1 2)\n")) << submit;
    EXPECT_TRUE(fs::is_directory(path("out/slurm/logs")));

    // Each task as Slurm runs it, then the merge job.
    const std::string scripts = ShellQuote(path("out/slurm").string());
    // Each task runs from / with only its index set, so the scripts must not rely on the caller's
    // folder.
    for (int task = 0; task < 3; ++task) {
        const auto t =
            run("cd / && SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " bash " + scripts + "/array.sh");
        EXPECT_EQ(t.exitCode, 0) << t.err;
    }
    const auto merge = run("cd / && bash " + scripts + "/merge.sh");
    ASSERT_EQ(merge.exitCode, 0) << merge.err;
    json report = summary();
    EXPECT_EQ(report["status"], "complete");
    EXPECT_EQ(report["mode"], "slurm");
    EXPECT_EQ(report["merged"][0]["runs"], 3);

    std::string list;
    for (const std::string& f : files) list += f + "\n";
    pftest::WriteFile(path("list.txt"), list);
    ASSERT_EQ(run(pfhost("run " + ShellQuote(graph("listfile: " + path("list.txt").string(), "serial.yaml")) +
                         " --output-dir " + ShellQuote(path("serial").string())))
                  .exitCode,
              0);
    ExpectSameBins(path("serial/histograms"), path("out/merged/histograms"));

    // A task that failed is the only one submitted again.
    json failed = ReadJsonDocument(path("out/runs/run00043/run.json"));
    // Marking only run 43 as failed is enough for the resume to submit task 1 alone, hence
    // "--array=1%2".
    failed["status"] = "failed";
    pftest::WriteFile(path("out/runs/run00043/run.json"), failed.dump());
    const auto resume = run(batch(files, "--slurm -j 2 --resume"));
    ASSERT_EQ(resume.exitCode, 0) << resume.err;
    EXPECT_TRUE(Contains(pftest::ReadFile(path("out/slurm/array.sh")), "#SBATCH --array=1%2\n"));
}

} // namespace

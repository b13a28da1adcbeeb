// The pieces of `pfhost batch` on their own: run names, Slurm array indexes and scripts, and the
// progress line.
#include <pulseflow/batch/BatchPlan.h>
#include <pulseflow/batch/BatchProgress.h>
#include <pulseflow/batch/SlurmScripts.h>

#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using pfhost::BatchProgress;

TEST(RunName, IsTheFileNameWithoutFolderAndSuffixes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/data/run00042.mid.gz", "run00042"},
        {"run00042.mid", "run00042"},
        {"run7.mid.lz4", "run7"},
        {"ssh://host/d/run1.mid.bz2", "run1"},
        {"pipein://cat x/run3.mid", "run3"},
        {"data.bin", "data_bin"},
        {"run 5.mid", "run_5"},
        {".mid", "run"},
        {"run00042sub001.mid", "run00042sub001"},
    };
    // Streaming the file into each expectation names the failing input in the report.
    for (const auto& [file, name] : cases) EXPECT_EQ(pfhost::RunName(file), name) << file;
}

// Two neighbours form a range too: 2 and 3 give "2-3" rather than "2,3". No indexes give an empty
// string.
TEST(ArrayIndexes, JoinsNeighboursIntoRanges) {
    EXPECT_EQ(pfhost::ArrayIndexes({}), "");
    EXPECT_EQ(pfhost::ArrayIndexes({0, 1, 2, 3}), "0-3");
    EXPECT_EQ(pfhost::ArrayIndexes({1}), "1");
    EXPECT_EQ(pfhost::ArrayIndexes({0, 2, 3, 5, 7, 8, 9}), "0,2-3,5,7-9");
}

TEST(ShellQuote, KeepsEveryCharacter) {
    EXPECT_EQ(pfhost::ShellQuote("a b"), "'a b'");
    // A quote inside the word closes the quoted text, adds an escaped quote and reopens, so "it's"
    // becomes 'it'\''s'.
    EXPECT_EQ(pfhost::ShellQuote("it's"), "'it'\\''s'");
}

/// `text` with every "DIR" replaced by `dir`.
std::string InDir(std::string text, const std::string& dir) {
    // Moving past the inserted text, not just past "DIR", keeps a dir that itself contains "DIR"
    // from being replaced again without end.
    for (size_t at = 0; (at = text.find("DIR", at)) != std::string::npos; at += dir.size())
        text.replace(at, 3, dir);
    return text;
}

/// A batch of three runs in DIR/out with what needs quoting: blanks, a quote, extra #SBATCH options.
pfhost::BatchPlan SlurmPlan(const std::filesystem::path& dir) {
    // Each field below shows up somewhere in the expected scripts, so every quoting path is
    // exercised: a blank in the graph and working dir, a quote in an override and a run name, and
    // a blank in a raw #SBATCH option.
    pfhost::BatchPlan plan;
    plan.options.graph = "graphs/demo graph.yaml";
    plan.options.input = "src.file";
    plan.options.output = dir / "out";
    // Becomes the "%4" throttle of the job array and the "-j 4" of the merge command.
    plan.options.jobs = 4;
    plan.options.overrides = {"histo.title=it's"};
    plan.options.strict = true;
    plan.options.slurm = true;
    // These go into the scripts verbatim as #SBATCH lines, unquoted, while the working dir's
    // #SBATCH --chdir is double-quoted.
    plan.options.slurmOptions = {"--time=2:00:00", "--comment=two words"};
    plan.pluginPath = {"/opt/plugins"};
    plan.pfhost = "/opt/pf/bin/pfhost";
    plan.workingDir = "/data/my work";
    for (const auto& [file, name] :
         {std::pair{"/data/run00042.mid.gz", "run00042"}, {"run00043.mid", "run00043"}, {"it's.mid", "it_s"}})
        plan.runs.push_back({file, name, plan.runsDir() / name, 0});
    return plan;
}

// Expected array.sh for tasks {0, 2}: ArrayIndexes gives "0,2" and jobs adds "%4". The files and
// names arrays still list all three runs, so task i picks entry i and run00043 (task 1) is simply
// not in the array. The input "src.file" becomes the last --set, with the task's file.
constexpr const char* kArrayScript = R"sh(#!/bin/bash
# The runs of the batch in DIR/out, written by pfhost batch --slurm: task I runs the graph on
# file I into runs/NAME, as pfhost batch does on one machine.
#SBATCH --job-name=pf-demo_graph
#SBATCH --array=0,2%4
#SBATCH --output=DIR/out/slurm/logs/run-%a.log
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --chdir="/data/my work"
#SBATCH --time=2:00:00
#SBATCH --comment=two words
set -u
cd '/data/my work' || exit
files=(
  '/data/run00042.mid.gz'
  'run00043.mid'
  'it'\''s.mid'
)
names=(
  'run00042'
  'run00043'
  'it_s'
)
task=${SLURM_ARRAY_TASK_ID:?this script runs as a task of a Slurm job array}
# A batch larger than the cluster's arrays is submitted as several, each with its offset.
i=$((${PF_TASK_OFFSET:-0} + task))
run='DIR/out/runs'/"${names[$i]}"
mkdir -p "$run"
rm -f "$run/run.json"
echo "pfhost batch: task $i of array job ${SLURM_ARRAY_JOB_ID:-?} runs ${files[$i]} into $run"
exec '/opt/pf/bin/pfhost' '--plugin-path' '/opt/plugins' 'run' 'graphs/demo graph.yaml' '--output-dir' ''"$run"'' '--no-pictures' '--strict' '--set' 'histo.title=it'\''s' '--set' 'src.file='"${files[$i]}"'' >"$run/stdout.log" 2>"$run/stderr.log"
)sh";

// Expected merge.sh: the batch command again with --merge-only and every file after "--". It has
// no array index and no set -u, and its log does not depend on a task.
constexpr const char* kMergeScript = R"sh(#!/bin/bash
# The merge of the batch in DIR/out once every run succeeded: merged/ and batch.json.
#SBATCH --job-name=pf-demo_graph-merge
#SBATCH --output=DIR/out/slurm/logs/merge.log
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --chdir="/data/my work"
#SBATCH --time=2:00:00
#SBATCH --comment=two words
cd '/data/my work' || exit
exec '/opt/pf/bin/pfhost' '--plugin-path' '/opt/plugins' 'batch' 'graphs/demo graph.yaml' '--input' 'src.file' '-o' 'DIR/out' '-j' '4' '--set' 'histo.title=it'\''s' '--strict' '--merge-only' '--' '/data/run00042.mid.gz' 'run00043.mid' 'it'\''s.mid'
)sh";

// Expected submit script. For example, if MaxArraySize were 2, offset 0 would submit spec "0" and
// offset 2 would submit spec "0" with PF_TASK_OFFSET=2, which array.sh adds back to the task id.
// The merge waits on afterok of every array id, joined by colons.
constexpr const char* kSubmitScript = R"sh(#!/bin/bash
# Submits the runs of this batch as a Slurm job array and the merge as a job that
# starts once every task succeeded; prints the job ids and keeps them in jobs.
set -euo pipefail
here='DIR/out/slurm'
tasks=(0 2)
last=2
# Slurm takes array indexes below its MaxArraySize (1001 unless the cluster says
# otherwise): a larger batch goes as several arrays, each task told its offset.
max=$(scontrol show config 2>/dev/null | sed -n 's/^MaxArraySize *= *\([0-9][0-9]*\).*/\1/p')
max=${max:-1001}
ids=()
for ((offset = 0; offset <= last; offset += max)); do
  spec='' n=0
  for t in "${tasks[@]}"; do
    if ((t >= offset && t < offset + max)); then spec+=${spec:+,}$((t - offset)); n=$((n + 1)); fi
  done
  [ -n "$spec" ] || continue
  log=$here/logs/run-%a.log
  ((offset == 0)) || log=$here/logs/run-$offset+%a.log
  id=$(sbatch --parsable --array="$spec%4" --output="$log" --export="ALL,PF_TASK_OFFSET=$offset" "$here/array.sh")
  id=${id%%;*}
  ids+=("$id")
  echo "array job $id: $n $( ((n == 1)) && echo run || echo runs) (logs in $here/logs)"
done
arrays=$(IFS=,; echo "${ids[*]}")
merge=$(sbatch --parsable --dependency="afterok:$(IFS=:; echo "${ids[*]}")" --kill-on-invalid-dep=yes "$here/merge.sh")
merge=${merge%%;*}
printf '%s\n%s\n' "$arrays" "$merge" >"$here/jobs"
echo "merge job $merge: after every run succeeded, into DIR/out/merged"
)sh";

// When no task is left, jobs records "-" in place of array ids and the merge is submitted with no
// dependency.
constexpr const char* kSubmitMergeOnly = R"sh(#!/bin/bash
# Submits the runs of this batch as a Slurm job array and the merge as a job that
# starts once every task succeeded; prints the job ids and keeps them in jobs.
set -euo pipefail
here='DIR/out/slurm'
arrays=-
merge=$(sbatch --parsable "$here/merge.sh")
merge=${merge%%;*}
printf '%s\n%s\n' "$arrays" "$merge" >"$here/jobs"
echo "merge job $merge: into DIR/out/merged"
)sh";

// WriteSlurmScripts is called three times on the same plan: first with tasks 0 and 2, then with
// none, then with none and no extra #SBATCH options.
TEST(SlurmScripts, AreWrittenByteForByte) {
    pftest::TempDir dir;
    pfhost::BatchPlan plan = SlurmPlan(dir.path());
    const std::string d = dir.path().string();
    std::string error;
    ASSERT_TRUE(pfhost::WriteSlurmScripts(plan, {0, 2}, error)) << error;
    EXPECT_EQ(pftest::ReadFile(dir / "out/slurm/array.sh"), InDir(kArrayScript, d));
    EXPECT_EQ(pftest::ReadFile(dir / "out/slurm/merge.sh"), InDir(kMergeScript, d));
    EXPECT_EQ(pftest::ReadFile(dir / "out/slurm/submit"), InDir(kSubmitScript, d));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/slurm/logs"));

    // Every run complete already: no array, the merge alone.
    ASSERT_TRUE(pfhost::WriteSlurmScripts(plan, {}, error)) << error;
    // The array.sh written by the first call is removed once no task is left.
    EXPECT_FALSE(std::filesystem::exists(dir / "out/slurm/array.sh"));
    EXPECT_EQ(pftest::ReadFile(dir / "out/slurm/merge.sh"), InDir(kMergeScript, d));
    EXPECT_EQ(pftest::ReadFile(dir / "out/slurm/submit"), InDir(kSubmitMergeOnly, d));

    // No --slurm-option: nothing in their place.
    plan.options.slurmOptions.clear();
    ASSERT_TRUE(pfhost::WriteSlurmScripts(plan, {}, error)) << error;
    std::string merge = InDir(kMergeScript, d);
    // The two option lines sit next to each other in the expected merge script, so a single erase
    // removes both.
    merge.erase(merge.find("#SBATCH --time"),
                std::string("#SBATCH --time=2:00:00\n#SBATCH --comment=two words\n").size());
    EXPECT_EQ(pftest::ReadFile(dir / "out/slurm/merge.sh"), merge);
}

// All sizes 0 means no run's size is known. The argument of line() and secondsLeft() is the
// elapsed time in seconds, and the rate is bytes read over that time: 1,000,000 bytes at 1 s gives
// 1.00 MB/s.
TEST(BatchProgress, CountsRunsEventsAndRate) {
    BatchProgress p({0, 0, 0});
    EXPECT_EQ(p.line(0), "pfhost batch: 0/3 runs done, 0 events, 0.00 MB/s");
    p.started(0);
    p.started(1);
    p.counts(0, 100, 1'000'000, 0);
    EXPECT_EQ(p.line(1), "pfhost batch: 0/3 runs done (2 running), 100 events, 1.00 MB/s");
    // finished() replaces run 0's counts with its final ones (150 events, 2,000,000 bytes at 2 s,
    // still 1.00 MB/s). One run ended in 2 s with two to go gives 4 s, shown as 0:04.
    p.finished(0, false, 150, 2'000'000);
    EXPECT_EQ(p.line(2),
              "pfhost batch: 1/3 runs done (1 running, 1 failed), 150 events, 1.00 MB/s, 0:04 left")
        << "without sizes, by the pace at which runs end";
}

// The last argument of counts() is the bytes the run expects to read, with 0 meaning it does not
// say. The constructor takes each run's size on disk.
TEST(BatchProgress, TimeLeftFromTheBytesStillToRead) {
    // Two files of 100 bytes on disk; the first tells what it expects, the second does not.
    BatchProgress p({100, 100});
    p.started(0);
    p.counts(0, 10, 50, 100);
    EXPECT_LT(p.secondsLeft(1), 0) << "nothing tells how much the second run reads";
    p.finished(0, true, 20, 100);
    p.started(1);
    // The second run reads as much per byte on disk as the first: 100 in all, 100 still to read at
    // 50 bytes per second.
    EXPECT_DOUBLE_EQ(p.secondsLeft(2), 2);
    p.counts(1, 5, 50, 0);
    // 50 of run 1's 100 bytes are read, and the total is 150 bytes in 3 s, still 50 per second, so
    // 50 bytes to go take 1 s.
    EXPECT_DOUBLE_EQ(p.secondsLeft(3), 1);
    // The events are 20 from the finished run plus 5 from the running one. 50 bytes per second
    // rounds to 0.00 MB/s.
    EXPECT_EQ(p.line(3), "pfhost batch: 1/2 runs done (1 running), 25 events, 0.00 MB/s, 0:01 left");
}

// skip() marks a run finished before this batch: it counts toward done() but not toward the pace.
// With only skipped runs, secondsLeft stays negative.
TEST(BatchProgress, RunsFromBeforeCountAsDoneButNotForThePace) {
    BatchProgress p({0, 0, 0, 0});
    p.skip(0);
    p.skip(1);
    EXPECT_LT(p.secondsLeft(5), 0);
    p.started(2);
    p.finished(2, true, 1, 1);
    EXPECT_DOUBLE_EQ(p.secondsLeft(10), 10) << "one run made in 10 s, one to go";
    EXPECT_EQ(p.done(), 3u);
}

} // namespace

// The pieces of `pfhost batch` on their own: run names, Slurm array indexes and the progress line.
#include <pulseflow/batch/BatchPlan.h>
#include <pulseflow/batch/BatchProgress.h>
#include <pulseflow/batch/SlurmScripts.h>

#include <gtest/gtest.h>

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
    for (const auto& [file, name] : cases) EXPECT_EQ(pfhost::RunName(file), name) << file;
}

TEST(ArrayIndexes, JoinsNeighboursIntoRanges) {
    EXPECT_EQ(pfhost::ArrayIndexes({}), "");
    EXPECT_EQ(pfhost::ArrayIndexes({0, 1, 2, 3}), "0-3");
    EXPECT_EQ(pfhost::ArrayIndexes({1}), "1");
    EXPECT_EQ(pfhost::ArrayIndexes({0, 2, 3, 5, 7, 8, 9}), "0,2-3,5,7-9");
}

TEST(ShellQuote, KeepsEveryCharacter) {
    EXPECT_EQ(pfhost::ShellQuote("a b"), "'a b'");
    EXPECT_EQ(pfhost::ShellQuote("it's"), "'it'\\''s'");
}

TEST(BatchProgress, CountsRunsEventsAndRate) {
    BatchProgress p({0, 0, 0});
    EXPECT_EQ(p.line(0), "pfhost batch: 0/3 runs done, 0 events, 0.00 MB/s");
    p.started(0);
    p.started(1);
    p.counts(0, 100, 1'000'000, 0);
    EXPECT_EQ(p.line(1), "pfhost batch: 0/3 runs done (2 running), 100 events, 1.00 MB/s");
    p.finished(0, false, 150, 2'000'000);
    EXPECT_EQ(p.line(2),
              "pfhost batch: 1/3 runs done (1 running, 1 failed), 150 events, 1.00 MB/s, 0:04 left")
        << "without sizes, by the pace at which runs end";
}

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
    EXPECT_DOUBLE_EQ(p.secondsLeft(3), 1);
    EXPECT_EQ(p.line(3), "pfhost batch: 1/2 runs done (1 running), 25 events, 0.00 MB/s, 0:01 left");
}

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

#pragma once
/// The progress line of a batch: runs done, events, MB/s and the time left, from what finished runs
/// read and the counts that running ones send (RunMonitor::Options::countsFd).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pfhost {

/// " (2 running, 1 failed)" of the parts whose count is not 0 (each a count and what it counts);
/// empty when every count is 0.
std::string CountsInParentheses(const std::vector<std::pair<size_t, std::string>>& parts);

class BatchProgress {
public:
    /// `sizes`: the bytes on disk of the runs to make (0: unknown); each run is an index into it.
    explicit BatchProgress(std::vector<std::uint64_t> sizes);

    /// The run is not made now (complete from before); it counts as done.
    void skip(size_t run);
    void started(size_t run);
    /// The latest counts of a running run: events and bytes read, bytes expected (0: unknown).
    void counts(size_t run, std::uint64_t events, std::uint64_t bytes, std::uint64_t expected);
    /// The run ended with what it read in all.
    void finished(size_t run, bool complete, std::uint64_t events, std::uint64_t bytes);

    size_t done() const { return done_; }
    size_t failed() const { return failed_; }
    size_t running() const { return running_; }
    std::uint64_t events() const;
    std::uint64_t bytes() const;

    /// Seconds until every run is done, estimated from what was read in `seconds` so far; negative
    /// while there is nothing to estimate from.
    double secondsLeft(double seconds) const;

    /// "PREFIX3/8 runs done (2 running, 1 failed), 120000 events, 12.5 MB/s, 0:42 left".
    std::string line(double seconds, const std::string& prefix = "pfhost batch: ") const;

private:
    struct Run {
        std::uint64_t size = 0;
        std::uint64_t events = 0;
        std::uint64_t bytes = 0;
        std::uint64_t expected = 0;
        bool running = false;
        bool finished = false;
        bool skipped = false;
    };
    /// The bytes a run will read in all: its own expectation, else its size on disk scaled by what
    /// finished runs read per byte on disk; 0 when neither is known.
    double expectedBytes(const Run& r) const;

    std::vector<Run> runs_;
    size_t done_ = 0;
    size_t skipped_ = 0;
    size_t failed_ = 0;
    size_t running_ = 0;
};

} // namespace pfhost

/*
 * Tracks each run of a batch and turns the state into a one-line progress report. Callers mark a
 * run as skipped, started, given counts, or finished. Skipped and finished runs are final, and
 * later calls for them are ignored. The totals add up the runs' events and bytes. secondsLeft
 * estimates the time left from bytes read against expected bytes, or else from how fast runs
 * finish.
 */
#include <pulseflow/batch/BatchProgress.h>

#include <pulseflow/runtime/RunMonitor.h>

#include <cstdio>

namespace pfhost {

// For example, {{2,"running"},{0,"failed"}} gives " (2 running)", and all-zero counts give "".
std::string CountsInParentheses(const std::vector<std::pair<size_t, std::string>>& parts) {
    std::string text;
    for (const auto& [count, what] : parts)
        if (count > 0) text += (text.empty() ? " (" : ", ") + std::to_string(count) + " " + what;
    return text.empty() ? text : text + ")";
}

BatchProgress::BatchProgress(std::vector<std::uint64_t> sizes) {
    for (std::uint64_t size : sizes) runs_.push_back({.size = size});
}

void BatchProgress::skip(size_t run) {
    Run& r = runs_.at(run);
    // Only a run that has not started can be skipped; it counts as both done and skipped.
    if (r.running || r.finished) return;
    r.finished = r.skipped = true;
    ++done_;
    ++skipped_;
}

void BatchProgress::started(size_t run) {
    Run& r = runs_.at(run);
    if (r.running || r.finished) return;
    r.running = true;
    ++running_;
}

void BatchProgress::counts(size_t run, std::uint64_t events, std::uint64_t bytes, std::uint64_t expected) {
    Run& r = runs_.at(run);
    if (r.finished) return;
    r.events = events;
    r.bytes = bytes;
    r.expected = expected;
}

void BatchProgress::finished(size_t run, bool complete, std::uint64_t events, std::uint64_t bytes) {
    Run& r = runs_.at(run);
    if (r.finished) return;
    // A run that finishes without having started, such as one that failed to spawn, leaves
    // running_ alone.
    if (r.running) --running_;
    r.running = false;
    r.finished = true;
    r.events = events;
    r.bytes = bytes;
    ++done_;
    if (!complete) ++failed_;
}

std::uint64_t BatchProgress::events() const {
    std::uint64_t n = 0;
    for (const Run& r : runs_) n += r.events;
    return n;
}

std::uint64_t BatchProgress::bytes() const {
    std::uint64_t n = 0;
    for (const Run& r : runs_) n += r.bytes;
    return n;
}

// Expected bytes for a run: the actual bytes once finished, else its reported expectation, else
// its size on disk scaled by the finished runs' read-to-disk ratio. For example, finished runs
// that read 300 MB from 100 MB of files make a 50 MB file expect 150 MB.
double BatchProgress::expectedBytes(const Run& r) const {
    if (r.finished) return static_cast<double>(r.bytes);
    if (r.expected > 0) return static_cast<double>(r.expected);
    if (r.size == 0) return 0;
    double read = 0, onDisk = 0;
    for (const Run& f : runs_)
        if (f.finished && f.size > 0 && f.bytes > 0) {
            read += static_cast<double>(f.bytes);
            onDisk += static_cast<double>(f.size);
        }
    return onDisk > 0 ? static_cast<double>(r.size) * read / onDisk : 0;
}

double BatchProgress::secondsLeft(double seconds) const {
    // A result of 0 means all runs are done, and -1 means the time left is unknown.
    if (done_ == runs_.size()) return 0;
    if (seconds <= 0) return -1;
    const double read = static_cast<double>(bytes());
    double total = 0;
    bool known = read > 0;
    for (const Run& r : runs_) {
        const double expected = expectedBytes(r);
        // A single unfinished run with no estimate makes the byte-based estimate unusable.
        if (expected <= 0 && !r.finished) known = false;
        total += expected;
    }
    // For example, 100 of 400 expected bytes read in 20 s leaves 300 * 20 / 100 = 60 s.
    if (known) return total > read ? (total - read) * seconds / read : 0;
    // Without sizes, by the pace at which runs finish.
    const size_t made = done_ - skipped_;
    // Skipped runs took no time, so they are left out: 3 runs made in 60 s with 6 left gives 120
    // s.
    if (made == 0) return -1;
    return static_cast<double>(runs_.size() - done_) * seconds / static_cast<double>(made);
}

std::string BatchProgress::line(double seconds, const std::string& prefix) const {
    std::string text = prefix + std::to_string(done_) + "/" + std::to_string(runs_.size()) + " runs done";
    text += CountsInParentheses({{running_, "running"}, {failed_, "failed"}});
    char part[64];
    std::snprintf(part, sizeof part, ", %llu events, %.2f MB/s", static_cast<unsigned long long>(events()),
                  seconds > 0 ? static_cast<double>(bytes()) / 1e6 / seconds : 0.0);
    text += part;
    const double left = secondsLeft(seconds);
    // A negative `left` is unknown, so no time is shown.
    if (left >= 0 && done_ < runs_.size()) text += ", " + ClockTime(left) + " left";
    return text;
}

} // namespace pfhost

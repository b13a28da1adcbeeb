/*
 * Counts a run's events and bytes and shows them three ways: a progress line, a counts line on a
 * file descriptor and a closing summary. Counts arrive two ways: through eventsRead from the run's
 * sources, and through anyValue, which watch wires to output 0 of each run node and which counts
 * each delivery made during the run. begin resets the counters and starts the clock. end stops the
 * clock, writes a last counts line and clears the progress line. counted limits both outputs to
 * one per options_.every seconds, after a first wait of options_.firstAfter.
 */
#include <pulseflow/runtime/RunMonitor.h>

#include <cstring>

#include <unistd.h>

namespace pfhost {
namespace {

constexpr double kMB = 1e6;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::chrono::steady_clock::duration Duration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// Bytes with a unit that keeps small runs readable.
std::string Size(std::uint64_t bytes) {
    char text[32];
    const double b = static_cast<double>(bytes);
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (b < 1e6)
        std::snprintf(text, sizeof text, "%.2f kB", b / 1e3);
    else if (b < 1e9)
        std::snprintf(text, sizeof text, "%.2f MB", b / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", b / 1e9);
    return text;
}

} // namespace

// Only whole seconds are used, cut rather than rounded: 3725.9 s becomes 3725 and prints as
// 1:02:05, while 125 s prints as 2:05.
std::string ClockTime(double seconds) {
    const auto total = static_cast<long long>(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

RunMonitor::RunMonitor(std::FILE* out, Options options)
    : PFBase(nullptr, "pfhost-monitor"), out_(out), options_(options) {
    description = "Counts the events of a run for progress and summary lines";
    inputs.emplace_back("any", pf::handler<&RunMonitor::anyValue>(), pf::kNone, "Anything a run node sends");
}

void RunMonitor::watch(PFBase& node) {
    if (!node.outputs.empty()) node.AddReceiver(0, this, 0);
}

void RunMonitor::watch(Graph& graph) {
    graph.addObserver(this);
    for (PFBase* node : graph.runNodes()) watch(*node);
}

// Returns zero as soon as any node has reported zero expected bytes, so a percentage appears only
// when every source's size is known; with no node at all it is also zero.
std::uint64_t RunMonitor::totalBytes() const {
    std::uint64_t total = 0;
    for (const auto& [node, bytes] : expected_) {
        if (bytes == 0) return 0;
        total += bytes;
    }
    return total;
}

void RunMonitor::begin() {
    events_ = sends_ = bytes_ = 0;
    reported_ = false;
    start_ = Clock::now();
    // The first progress line waits for options_.firstAfter, so a run that ends sooner never shows
    // one.
    nextProgress_ = start_ + Duration(options_.firstAfter);
    started_ = true;
    stopped_ = false;
    shown_ = false;
}

void RunMonitor::end() {
    // A second call, or a call without begin, changes nothing.
    if (!started_ || stopped_) return;
    stop_ = Clock::now();
    stopped_ = true;
    writeCounts();
    if (shown_) {
        // A carriage return and erase-to-end-of-line remove the progress line, so that what is
        // written next does not land on the same line after it.
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
    }
}

double RunMonitor::seconds() const {
    if (!started_) return 0;
    return Seconds((stopped_ ? stop_ : Clock::now()) - start_);
}

std::string RunMonitor::summary() const {
    const double s = seconds();
    const double mb = static_cast<double>(bytes_) / kMB;
    char text[160];
    std::snprintf(text, sizeof text, "%llu events, %s in %.3f s, %.2f MB/s",
                  static_cast<unsigned long long>(events()), Size(bytes_).c_str(), s, s > 0 ? mb / s : 0.0);
    return options_.prefix + text;
}

void RunMonitor::writeSummary() {
    std::fprintf(out_, "%s\n", summary().c_str());
    std::fflush(out_);
}

void RunMonitor::counted() {
    // There is nothing to do when neither output is wanted, or outside the span from begin to end.
    if ((!options_.progress && options_.countsFd < 0) || !started_ || stopped_) return;
    const Clock::time_point now = Clock::now();
    if (now < nextProgress_) return;
    if (options_.progress) writeProgress(now);
    writeCounts();
    nextProgress_ = now + Duration(options_.every);
}

void RunMonitor::writeCounts() {
    // A negative countsFd turns the counts line off.
    if (options_.countsFd < 0) return;
    char line[80];
    const int n =
        std::snprintf(line, sizeof line, "%llu %llu %llu\n", static_cast<unsigned long long>(events()),
                      static_cast<unsigned long long>(bytes_), static_cast<unsigned long long>(totalBytes()));
    if (n <= 0) return;
    // A line this short goes into a pipe whole or, when the pipe is full, not at all.
    const ssize_t written = ::write(options_.countsFd, line, static_cast<size_t>(n));
    (void)written;
}

void RunMonitor::writeProgress(Clock::time_point now) {
    const double s = Seconds(now - start_);
    std::string line = "\r" + options_.prefix + std::to_string(events()) + " events";
    const std::uint64_t total = totalBytes();
    char part[96];
    if (bytes_ > 0 || total > 0) line += ", " + Size(bytes_);
    if (total > 0) {
        const double percent = 100.0 * static_cast<double>(bytes_) / static_cast<double>(total);
        // The percentage is held at 100 for reads that go past the expected total.
        std::snprintf(part, sizeof part, " (%.0f%%)", percent > 100 ? 100.0 : percent);
        line += part;
    }
    if (s > 0) {
        std::snprintf(part, sizeof part, ", %.0f events/s", static_cast<double>(events()) / s);
        line += part;
        if (bytes_ > 0)
            line += ", " + Size(static_cast<std::uint64_t>(static_cast<double>(bytes_) / s)) + "/s";
    }
    // The trailing erase-to-end-of-line clears whatever a longer earlier line left behind this
    // one.
    line += ", " + ClockTime(s) + " elapsed\033[K";
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    shown_ = true;
}

void RunMonitor::inputOpened(PFBase&, const std::string&) {}

void RunMonitor::eventsRead(PFBase&, std::uint64_t events, std::uint64_t bytes) {
    reported_ = true;
    events_ += events;
    bytes_ += bytes;
    counted();
}

void RunMonitor::bytesExpected(PFBase& node, std::uint64_t bytes) {
    expected_[&node] = bytes;
}

void RunMonitor::anyValue(void*) {
    // Deliveries outside the run (the definition pass when the monitor is wired) are no events.
    if (!started_ || stopped_) return;
    ++sends_;
    // Sends drive the progress clock only until a source has reported through eventsRead; after
    // that, eventsRead calls counted itself.
    if (!reported_) counted();
}

} // namespace pfhost

#pragma once
/// Follows a run: counts events and bytes, writes a progress line while a run is long and one
/// summary line at its end. Everything goes to one stream (standard
/// error), never to standard output, which belongs to the nodes.

#include <pulseflow/core/PFBase.h>
#include <pulseflow/runtime/Graph.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace pfhost {

/// Seconds as "M:SS" or "H:MM:SS" (whole seconds).
std::string ClockTime(double seconds);

/// Counts what the sources of a run report (PFBase::ReportRead and friends). Run nodes that report
/// nothing are counted by what they send on their first output, as events without bytes.
class RunMonitor : public PFBase, public RunObserver {
public:
    struct Options {
        /// Write a progress line (meant for a terminal: it is redrawn with a carriage return).
        bool progress = false;
        /// Seconds of running before the first progress line, and between two of them.
        double firstAfter = 1.0;
        double every = 0.5;
        /// A file descriptor (or -1) that gets the counts with each progress step and at the end,
        /// one line "EVENTS BYTES EXPECTED" each (EXPECTED 0: unknown), for a program that
        /// started the run. A record that does not fit at once is dropped: the run never waits.
        int countsFd = -1;
        /// What the progress and summary lines begin with: the command the user ran.
        std::string prefix = "pfhost: ";
    };

    explicit RunMonitor(std::FILE* out, Options options);
    RunMonitor(const RunMonitor&) = delete;
    RunMonitor& operator=(const RunMonitor&) = delete;

    /// Counts what `node` sends on its first output, for a node that reports nothing.
    void watch(PFBase& node);
    /// Receives the reports of every node of a built graph and watches its run nodes.
    void watch(Graph& graph);

    /// Bytes the run is expected to read (0: unknown); shows a percentage in the progress line.
    std::uint64_t totalBytes() const;

    /// Zeroes the counts and starts the clock.
    void begin();
    /// Stops the clock and erases a progress line that was shown.
    void end();
    /// "PREFIXN events, SIZE in T s, R MB/s" (without line end).
    std::string summary() const;
    /// Writes summary() and a line end.
    void writeSummary();

    /// Events reported by the sources, or, when none reported, the sends counted on first outputs.
    std::uint64_t events() const { return reported_ ? events_ : sends_; }
    std::uint64_t bytes() const { return bytes_; }
    double seconds() const;
    bool progressShown() const { return shown_; }

    void inputOpened(PFBase& node, const std::string& name) override;
    void eventsRead(PFBase& node, std::uint64_t events, std::uint64_t bytes) override;
    void bytesExpected(PFBase& node, std::uint64_t bytes) override;

    /// Input handler: anything a watched node sends.
    void anyValue(void* value);

private:
    using Clock = std::chrono::steady_clock;
    void counted();
    void writeProgress(Clock::time_point now);
    void writeCounts();

    std::FILE* out_;
    Options options_;
    bool reported_ = false;
    std::uint64_t events_ = 0;
    std::uint64_t sends_ = 0;
    std::uint64_t bytes_ = 0;
    std::map<const PFBase*, std::uint64_t> expected_;
    Clock::time_point start_{};
    Clock::time_point stop_{};
    Clock::time_point nextProgress_{};
    bool started_ = false;
    bool stopped_ = false;
    bool shown_ = false;
};

} // namespace pfhost

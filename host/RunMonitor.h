#pragma once
/// Watches what the run nodes of a graph send: counts events and bytes, writes a progress line
/// while a run is long and one summary line at its end. Everything goes to one stream (standard
/// error), never to standard output, which belongs to the nodes.

#include "GraphFile.h"
#include "PFBase.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pfhost {

class Graph;

/// A host-internal node wired as an extra receiver behind the run nodes.
class RunMonitor : public PFBase {
public:
    struct Options {
        /// Write a progress line (meant for a terminal: it is redrawn with a carriage return).
        bool progress = false;
        /// Seconds of running before the first progress line, and between two of them.
        double firstAfter = 1.0;
        double every = 0.5;
    };

    explicit RunMonitor(std::FILE* out, Options options);
    RunMonitor(const RunMonitor&) = delete;
    RunMonitor& operator=(const RunMonitor&) = delete;

    /// Wires the monitor behind `source`. A MIDAS file source is watched on its "event" output
    /// (header and data bytes counted) and its "bor"/"eor" texts; any other node on output 0,
    /// whose deliveries are counted as events without bytes.
    void watch(PFBase& source, bool midasSource);
    /// Watches every run node of a built graph, and sets the expected byte count when every
    /// watched file source reads one plain file whose size is known.
    void watch(Graph& graph, const GraphSpec& spec);

    /// Bytes the run is expected to read (0: unknown); shows a percentage in the progress line.
    void setTotalBytes(std::uint64_t bytes) { totalBytes_ = bytes; }
    std::uint64_t totalBytes() const { return totalBytes_; }

    /// Zeroes the counts and starts the clock.
    void begin();
    /// Stops the clock and erases a progress line that was shown.
    void end();
    /// "pfhost: N events, SIZE in T s, R MB/s" (without line end).
    std::string summary() const;
    /// Writes summary() and a line end.
    void writeSummary();

    std::uint64_t events() const { return events_; }
    std::uint64_t bytes() const { return bytes_; }
    double seconds() const;
    bool progressShown() const { return shown_; }

    /// Input handlers: a TMidasEvent, a run-transition text, anything.
    void midasEvent(void* event);
    void runText(char* text);
    void anyValue(void* value);

private:
    using Clock = std::chrono::steady_clock;
    void counted();
    void writeProgress(Clock::time_point now);

    std::FILE* out_;
    Options options_;
    std::uint64_t events_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t totalBytes_ = 0;
    Clock::time_point start_{};
    Clock::time_point stop_{};
    Clock::time_point nextProgress_{};
    bool started_ = false;
    bool stopped_ = false;
    bool shown_ = false;
};

/// Size of an event file that is read byte for byte as it is (a regular file without a
/// ".gz", ".lz4" or ".bz2" name and not a "://" form); 0 when unknown.
std::uint64_t PlainFileSize(const std::string& name);

} // namespace pfhost

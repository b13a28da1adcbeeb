#pragma once
/// How a run in this process is stopped by signals, as `pfhost run` and the Python module stop
/// it: Ctrl-C (SIGINT) or SIGTERM stops the run, a second one ends the process at once, and a
/// SIGPIPE while standard output is closed stops it as "output cut".

#include <pulseflow/run/RunGraph.h>

#include <csignal>

namespace pfhost {

/// The handlers are installed while a graph is attached, and SIGINT's and SIGTERM's handlers of
/// before are put back after; SIGPIPE stays handled (the last buffered output may still meet a
/// closed pipe when the process exits). One run at a time in a process.
class RunSignals final : public RunStop {
public:
    RunSignals() = default;
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;

    void attach(Graph& graph) override;
    void detach() override;
    bool outputClosed() const override;
    /// Waits for SIGINT or SIGTERM.
    void waitForStop() override;

private:
    void (*interrupt_)(int) = SIG_DFL;
    void (*terminate_)(int) = SIG_DFL;
};

} // namespace pfhost

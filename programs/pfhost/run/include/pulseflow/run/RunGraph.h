#pragma once
/// A run of a graph as pfhost runs it: built, locked, watched, served, summed up in run.json.

#include <pulseflow/runtime/ExitStatus.h>
#include <pulseflow/runtime/GraphFile.h>
#include <pulseflow/runtime/Messages.h>
#include <pulseflow/runtime/RunSummary.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pfhost {

/// Options every command shares.
struct CommonOptions {
    std::vector<std::filesystem::path> pluginPath;
};

/// How a run went: its exit status (Failed: a node reported a failure or run.json could not be
/// written; Refused: the graph could not be built) and the events the run read.
struct RunOutcome {
    ExitStatus status = ExitStatus::Complete;
    std::uint64_t events = 0;
    /// Refused: why the graph could not be built or its outputs locked.
    std::string error = {};
    /// The run's summary, as written into run.json (for a run that was built).
    RunSummary run = {};
};

/// How a run is watched, served and judged, and where it writes besides what its graph says.
struct RunSettings {
    /// A progress line on standard error while the run goes on.
    bool progress = false;
    /// Warnings fail the run (ExitStatus::Failed).
    bool strict = false;
    /// The run's output folder (pfhost run --output-dir): the nodes' relative output paths go under
    /// it, and it gets run.json too. Empty: paths stay relative to the working folder.
    std::filesystem::path outputDir = {};
    /// A file descriptor that gets the counts while the run goes (RunMonitor::Options::countsFd).
    int progressFd = -1;
    /// Nodes draw pictures of their results (PFBase::PicturesWanted).
    bool pictures = true;
    /// "[ADDR:]PORT": serve the live view of the histograms there while the run goes on.
    std::string serve = {};
    /// Keep serving after the run, until Ctrl-C.
    bool linger = false;
};

class Graph;

/// What stops a run from outside it (RunSignals: the process's signals). RunGraphSpec attaches the
/// graph before building it and detaches it when the run is over; in between the graph may be
/// asked to stop (Graph::requestStop) at any moment, from a signal handler too.
class RunStop {
public:
    virtual ~RunStop() = default;
    virtual void attach(Graph& graph) = 0;
    virtual void detach() = 0;
    /// True when standard output was found closed since attach(): the run ends "output cut".
    virtual bool outputClosed() const = 0;
    /// Returns once the user asks to end (--linger keeps the live view until then).
    virtual void waitForStop() = 0;
};

/// Builds the graph, runs it and destroys it. `stop` (null: nothing stops the run from outside,
/// and --linger does not wait) ends the run as a stop of its sources does: Stopped for a signal,
/// OutputClosed for a closed standard output; an exception a node lets out fails it. The outputs
/// the nodes declared are locked against other runs for the whole run (Refused when another run
/// holds one). At the end: one summary line, the warnings the nodes reported (each once), then how
/// the run ended when it did not complete. run.json goes into every folder that a node reported as
/// its output, and into the output folder. The lines about the run go to `messages`, except the
/// progress line and the summary line, which go to standard error after the same prefix.
RunOutcome RunGraphSpec(const CommonOptions& common, const GraphSpec& spec,
                        const std::vector<std::string>& overrides, const RunSettings& settings,
                        const Messages& messages, RunStop* stop);

} // namespace pfhost

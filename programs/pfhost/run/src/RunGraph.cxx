/*
 * Runs one graph from building it to its run.json files and closing lines. RunGraphSpec builds the
 * graph, locks its declared outputs and may serve a live view. It then initialises, starts, stops
 * and destroys the graph while a RunMonitor counts. Afterwards it fills the RunSummary, judges the
 * status, writes run.json into each folder RunFileFolders names, and prints the warnings and the
 * end. The order of the local declarations decides which object outlives which.
 */
#include <pulseflow/run/RunGraph.h>

#include <pulseflow/runtime/Graph.h>
#include <pulseflow/runtime/GraphFile.h>
#include <pulseflow/runtime/OutputDir.h>
#include <pulseflow/runtime/OutputLock.h>
#include <pulseflow/runtime/PluginLoader.h>
#include <pulseflow/runtime/RunMonitor.h>
#include <pulseflow/runtime/RunSummary.h>

#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/live/LiveRun.h>

#include <cstdio>
#include <iostream>
#include <memory>

namespace pfhost {
namespace {

/// Hands the graph to the caller's stop for as long as this lives.
class Attached {
public:
    // A null stop leaves the graph unattached; detach() runs on every return path, early refusals
    // included, because this object is destroyed when the function leaves.
    Attached(RunStop* stop, Graph& graph) : stop_(stop) {
        if (stop_) stop_->attach(graph);
    }
    ~Attached() {
        if (stop_) stop_->detach();
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    RunStop* stop_;
};

RunStatus StatusOf(const Graph& graph, bool failed, bool outputClosed) {
    // A failure outranks a signal, and a signal outranks a closed output, so a run stopped by
    // Ctrl-C that also had a failing node is Failed.
    if (failed) return RunStatus::Failed;
    if (graph.stopReason() == StopReason::Signal) return RunStatus::Stopped;
    if (outputClosed) return RunStatus::OutputCut;
    return RunStatus::Complete;
}

ExitStatus ExitStatusOf(RunStatus status) {
    switch (status) {
    case RunStatus::Complete:
        return ExitStatus::Complete;
    case RunStatus::Failed:
        return ExitStatus::Failed;
    case RunStatus::Stopped:
        return ExitStatus::Stopped;
    case RunStatus::OutputCut:
        return ExitStatus::OutputClosed;
    }
    // Reached only for a value outside the four cases, which counts as a failure.
    return ExitStatus::Failed;
}

/// The lines after the counts: the warnings, how the run ended and where its summary is.
void WriteClosing(const RunSummary& run, const Graph& graph, bool outputClosed,
                  const std::vector<std::string>& written, const Messages& messages) {
    for (const NodeWarning& w : run.warnings)
        messages() << "warning: " << (w.node.empty() ? "" : w.node + ": ") << w.what << "\n";
    for (const NodeFailure& f : run.failures) messages() << "failed: " << f.node << ": " << f.what << "\n";
    if (graph.stopReason() == StopReason::Signal)
        messages() << "stopped by a signal; the results hold part of the run\n";
    if (outputClosed)
        messages() << (graph.stopReason() == StopReason::OutputClosed
                           ? "standard output was closed; the run was stopped there\n"
                           : "standard output was closed before the run ended\n");
    for (const std::string& file : written) messages() << "run summary written to " << file << "\n";
    if (run.status != RunStatus::Complete)
        messages() << StatusText(run.status) << " (exit status " << ExitCode(ExitStatusOf(run.status))
                   << ")\n";
    messages.stream().flush();
}

} // namespace

RunOutcome RunGraphSpec(const CommonOptions& common, const GraphSpec& spec,
                        const std::vector<std::string>& overrides, const RunSettings& settings,
                        const Messages& messages, RunStop* stop) {
    const OutputDir outputDir(settings.outputDir);
    if (std::string error; !outputDir.create(error)) {
        messages() << error << std::endl;
        // Nothing was built yet, so there are no events and no summary.
        return {ExitStatus::Failed, 0};
    }
    PluginLoader loader(common.pluginPath);
    // Declared before the graph: the nodes it watches are destroyed first.
    RunMonitor monitor(
        stderr,
        {.progress = settings.progress, .countsFd = settings.progressFd, .prefix = messages.prefix()});
    // Declared before the graph, the locks outlive it: the outputs are released only after the
    // nodes are destroyed.
    OutputLocks locks;
    Graph graph(loader);
    graph.setOutputDir(outputDir);
    graph.setPictures(settings.pictures);
    // Declared after the graph, so the stop is detached before the graph is destroyed.
    Attached attached(stop, graph);
    RunSummary run;
    run.graph = spec.file;
    run.graphDigest = GraphDigest(spec);
    run.outputDir = outputDir.root().string();
    run.overrides = overrides;
    run.start = std::chrono::system_clock::now();
    try {
        graph.build(spec, overrides);
    } catch (const GraphError& e) {
        std::cout.flush();
        messages() << e.what() << std::endl;
        return {ExitStatus::Refused, 0, e.what()};
    }
    // The outputs are known only after building, so locking comes here; another run that holds one
    // refuses this one.
    if (std::string error; !locks.acquire(graph.outputs(), error)) {
        std::cout.flush();
        messages() << error << std::endl;
        return {ExitStatus::Refused, 0, error};
    }
    std::unique_ptr<pflive::LiveRun> live;
    if (!settings.serve.empty()) {
        // Listening before init() lets a bad --serve address refuse the run before the nodes are
        // initialised.
        live = std::make_unique<pflive::LiveRun>(graph, messages);
        if (std::string error; !live->listen(settings.serve, error)) {
            std::cout.flush();
            messages() << "--serve " << error << std::endl;
            return {ExitStatus::Refused, 0, "--serve " + error};
        }
        if (const std::string notes = live->notes(); !notes.empty()) messages() << notes << "\n";
        messages() << "live view at " << live->url() << std::endl;
    }
    monitor.watch(graph);
    graph.init();
    // attach() needs the nodes initialised; a graph without live views still runs, with only this
    // note.
    if (live && !live->attach())
        messages() << "no node of the graph offers a live view (a histogram node does)\n";
    monitor.begin();
    graph.start();
    monitor.end();
    // The last snapshot is taken whether or not anyone watches, after the sources ended and before
    // stop().
    if (live) live->lastSnapshot();
    graph.stop();
    // Nodes may still write (a histogram node that was not stopped writes when destroyed).
    graph.destroy();
    std::cout.flush();
    std::fflush(stdout);

    run.end = std::chrono::system_clock::now();
    run.seconds = monitor.seconds();
    run.events = monitor.events();
    run.bytes = monitor.bytes();
    run.inputs = graph.log().inputs();
    run.outputs = graph.log().outputs();
    run.failures = graph.failures();
    run.warnings = graph.warnings();
    // Example: two warnings with --strict add the failure "2 warnings with --strict" from
    // "pfhost", which makes the status Failed.
    if (settings.strict && !run.warnings.empty())
        run.failures.push_back({"pfhost", std::to_string(run.warnings.size()) +
                                              (run.warnings.size() == 1 ? " warning" : " warnings") +
                                              " with --strict"});
    // Asked twice, once for the status and once for the closing lines, so an output that closes
    // while run.json is written still gets its line.
    const auto outputClosed = [stop] { return stop && stop->outputClosed(); };
    run.status = StatusOf(graph, !run.failures.empty(), outputClosed());
    std::vector<std::string> written;
    std::vector<std::string> unwritten;
    for (const std::filesystem::path& folder : RunFileFolders(run)) {
        std::string error;
        const std::filesystem::path file = folder / pfhisto::kRunFile;
        if (WriteRunFile(folder, RunJson(run), error))
            written.push_back(file.string());
        else
            unwritten.push_back(error);
    }
    monitor.writeSummary();
    // These failures are added after run.json was written, so the files do not hold them, but the
    // returned status and the closing lines do.
    for (const std::string& error : unwritten) {
        run.failures.push_back({"pfhost", error});
        run.status = RunStatus::Failed;
    }
    WriteClosing(run, graph, outputClosed(), written, messages);
    if (live) {
        std::vector<std::string> folders;
        for (const RunLog::Output& out : run.outputs) folders.push_back(out.folder);
        live->finish(StatusText(run.status), folders);
        // --linger waits only when there is a stop to wait on; otherwise the function returns and
        // the live view goes with it.
        if (settings.linger && stop) {
            messages() << "the live view stays at " << live->url() << " until Ctrl-C" << std::endl;
            stop->waitForStop();
        }
    }
    // The events returned are the monitor's count, the same as run.events.
    return {ExitStatusOf(run.status), monitor.events(), {}, std::move(run)};
}

} // namespace pfhost

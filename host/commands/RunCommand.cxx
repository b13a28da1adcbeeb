/*
 * Implements the run sub-command: it loads the graph file, and RunGraphSpec builds the graph from
 * plug-ins on the search path and wires a RunMonitor behind its run nodes. It then drives a fixed
 * order: init, monitor begin, start, monitor end, stop, destroy. A SIGINT handler reaches the
 * running graph through gRunning and asks it to stop. The previous handler is restored after stop.
 */
#include "Commands.h"

#include "Graph.h"
#include "GraphFile.h"
#include "PluginLoader.h"
#include "RunMonitor.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include <unistd.h>

namespace pfhost {
namespace {

// Set only while the graph is running, so an interrupt outside that window only restores default
// handling.
Graph* gRunning = nullptr;

extern "C" void OnInterrupt(int) {
    if (gRunning) gRunning->requestStop();
    std::signal(SIGINT, SIG_DFL); // a second interrupt ends the process at once
}

struct RunOptions {
    std::string graph;
    std::vector<std::string> overrides;
};

int Run(const CommonOptions& common, const RunOptions& opt) {
    GraphSpec spec;
    try {
        spec = LoadGraphFile(opt.graph);
    } catch (const GraphError& e) {
        std::cout.flush();
        std::cerr << "pfhost: " << e.what() << std::endl;
        return 2;
    }
    // A progress line is drawn only when standard error is a terminal, because it is redrawn with
    // carriage returns.
    return RunGraphSpec(common, spec, opt.overrides, isatty(STDERR_FILENO) != 0).exitCode;
}

} // namespace

RunOutcome RunGraphSpec(const CommonOptions& common, const GraphSpec& spec,
                        const std::vector<std::string>& overrides, bool progress) {
    PluginLoader loader(common.pluginPath);
    // Declared before the graph: the nodes it watches are destroyed first.
    RunMonitor monitor(stderr, {.progress = progress});
    Graph graph(loader);
    try {
        graph.build(spec, overrides);
    } catch (const GraphError& e) {
        std::cout.flush();
        std::cerr << "pfhost: " << e.what() << std::endl;
        return {2, 0};
    }
    monitor.watch(graph);
    gRunning = &graph;
    auto previous = std::signal(SIGINT, OnInterrupt);
    graph.init();
    monitor.begin();
    graph.start();
    // The clock stops as soon as start() returns, so the time spent in stop() and destroy() is
    // left out of the rate.
    monitor.end();
    graph.stop();
    std::signal(SIGINT, previous);
    gRunning = nullptr;
    graph.destroy();
    // Both flushes happen before the summary, so node output on standard output comes before the
    // summary line when the two streams share a terminal.
    std::cout.flush();
    std::fflush(stdout);
    monitor.writeSummary();
    return {0, monitor.events()};
}

void AddRunCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner) {
    auto opt = std::make_shared<RunOptions>();
    CLI::App* cmd = app.add_subcommand(
        "run", "Run a graph file: create, wire and configure its nodes, then start the run nodes");
    cmd->add_option("graph", opt->graph, "Graph file (YAML)")->required();
    cmd->add_option("--set", opt->overrides, "Override a parameter after the file's: NODE.INPUT=TEXT")
        ->type_name("NODE.INPUT=TEXT");
    // Parsing only stores a runner, and the command runs when the caller invokes it. The shared
    // options outlive this function, and `common` is captured by reference, so it must outlive the
    // runner.
    cmd->callback([&common, &runner, opt] { runner = [&common, opt] { return Run(common, *opt); }; });
}

} // namespace pfhost

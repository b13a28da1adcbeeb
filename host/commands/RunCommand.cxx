#include "Commands.h"

#include "Graph.h"
#include "GraphFile.h"
#include "PluginLoader.h"

#include <csignal>
#include <iostream>
#include <memory>

namespace pfhost {
namespace {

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
    PluginLoader loader(common.pluginPath);
    GraphSpec spec;
    Graph graph(loader);
    try {
        spec = LoadGraphFile(opt.graph);
        graph.build(spec, opt.overrides);
    } catch (const GraphError& e) {
        std::cout.flush();
        std::cerr << "pfhost: " << e.what() << std::endl;
        return 2;
    }
    gRunning = &graph;
    auto previous = std::signal(SIGINT, OnInterrupt);
    graph.init();
    graph.start();
    graph.stop();
    std::signal(SIGINT, previous);
    gRunning = nullptr;
    graph.destroy();
    std::cout.flush();
    return 0;
}

} // namespace

void AddRunCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner) {
    auto opt = std::make_shared<RunOptions>();
    CLI::App* cmd = app.add_subcommand(
        "run", "Run a graph file: create, wire and configure its nodes, then start the run nodes");
    cmd->add_option("graph", opt->graph, "Graph file (YAML)")->required();
    cmd->add_option("--set", opt->overrides, "Override a parameter after the file's: NODE.INPUT=TEXT")
        ->type_name("NODE.INPUT=TEXT");
    cmd->callback([&common, &runner, opt] { runner = [&common, opt] { return Run(common, *opt); }; });
}

} // namespace pfhost

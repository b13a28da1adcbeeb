/*
 * Loads a graph file and runs it with RunGraphSpec, using the --set overrides and the run
 * settings, and returns only the outcome's status. Three things are refused before anything runs:
 * --linger without --serve, a graph file that does not load, and a --progress-fd that is not an
 * open descriptor. Each prints one line and gives Refused. The progress display follows whether
 * standard error is a terminal, and a RunSignals object lives for the whole run so that signals
 * and a closed standard output can stop it.
 */
#include "Commands.h"

#include <pulseflow/run/RunGraph.h>
#include <pulseflow/run/RunSignals.h>
#include <pulseflow/runtime/GraphFile.h>

#include <iostream>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace pfhost {
namespace {

// CLI11 writes straight into these fields; settings is then passed on as a whole, with progress
// decided in Run.
struct RunOptions {
    std::string graph;
    std::vector<std::string> overrides;
    RunSettings settings;
};

ExitStatus Run(const CommonOptions& common, const RunOptions& opt) {
    // This check comes before the graph is loaded, so a wrong combination of options is refused
    // without reading any file.
    if (opt.settings.linger && opt.settings.serve.empty()) {
        std::cerr << "pfhost: --linger needs --serve" << std::endl;
        return ExitStatus::Refused;
    }
    GraphSpec spec;
    try {
        spec = LoadGraphFile(opt.graph);
    } catch (const GraphError& e) {
        // Standard output is flushed before the error, so output already written appears ahead of
        // the message when both go to the same terminal.
        std::cout.flush();
        std::cerr << "pfhost: " << e.what() << std::endl;
        return ExitStatus::Refused;
    }
    // F_GETFD returns -1 for a descriptor that is not open. For example, --progress-fd 9 with
    // nothing open on 9 is refused here rather than failing during the run. A negative value skips
    // the check.
    if (opt.settings.progressFd >= 0 && fcntl(opt.settings.progressFd, F_GETFD) == -1) {
        std::cerr << "pfhost: --progress-fd " << opt.settings.progressFd << " is not an open file descriptor"
                  << std::endl;
        return ExitStatus::Refused;
    }
    // opt is const, so a copy carries the progress setting, which comes from the terminal and not
    // from an option.
    RunSettings settings = opt.settings;
    settings.progress = isatty(STDERR_FILENO) != 0;
    // Ctrl-C, SIGTERM and a closed standard output stop the run.
    RunSignals signals;
    const Messages messages(std::cerr, "pfhost: ");
    return RunGraphSpec(common, spec, opt.overrides, settings, messages, &signals).status;
}

} // namespace

void AddRunCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner) {
    auto opt = std::make_shared<RunOptions>();
    CLI::App* cmd = app.add_subcommand(
        "run", "Run a graph file: create, wire and configure its nodes, then start the run nodes");
    cmd->add_option("graph", opt->graph, "Graph file (YAML)")->required();
    cmd->add_option("--set", opt->overrides,
                    "Replace the graph's value of NODE.INPUT by TEXT (an input the graph does not set is set "
                    "after its parameters)")
        ->type_name("NODE.INPUT=TEXT");
    cmd->add_flag("--strict", opt->settings.strict,
                  "Fail the run (exit status 1) when a node reports a warning: a bank no event held, a name "
                  "cut short, an ODB path that resolved nothing, a histogram never filled");
    cmd->add_option(
           "--output-dir", opt->settings.outputDir,
           "Folder of this run: every relative output folder of the nodes goes under it, and run.json")
        ->type_name("DIR");
    // The CLI11 form "{false}" stores false in settings.pictures when the flag is given. Without
    // the flag, the RunSettings default stays.
    cmd->add_flag(
        "--no-pictures{false}", opt->settings.pictures,
        "Nodes write the numbers of their results without pictures (the histogram node: no PNG files)");
    cmd->add_option(
           "--progress-fd", opt->settings.progressFd,
           "Also write the counts \"EVENTS BYTES EXPECTED\" to this file descriptor while the run goes "
           "(for programs that start runs)")
        ->type_name("FD");
    cmd->add_option("--serve", opt->settings.serve,
                    "Serve the histograms over HTTP while the run goes on, refreshed every few seconds "
                    "(ADDR defaults to 127.0.0.1; PORT 0 picks a free port)")
        ->type_name("[ADDR:]PORT");
    cmd->add_flag("--linger", opt->settings.linger, "With --serve: keep serving after the run, until Ctrl-C");
    cmd->callback([&common, &runner, opt] { runner = [&common, opt] { return Run(common, *opt); }; });
}

} // namespace pfhost

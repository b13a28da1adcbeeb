// pfhost dump: what is in an event file. Runs a file source into an event printer; with --summary
// what each of several files holds.
#include "Commands.h"
#include <pulseflow/inspect/DumpSummary.h>
#include <pulseflow/run/RunSignals.h>

#include <iostream>
#include <memory>

#include <unistd.h>

namespace pfhost {
namespace {

// files takes the positional arguments. file holds the single one that a plain dump prints, copied
// in by the callback.
struct DumpOptions {
    std::vector<std::string> files;
    std::string file;
    bool all = false;
    bool summary = false;
    bool json = false;
};

/// The graph "source (midas-file-source) -> printer (midas-event-printer)", run from the source.
GraphSpec DumpGraph(const DumpOptions& opt) {
    const Location where{"pfhost dump", 0};
    GraphSpec spec;
    spec.file = where.file;
    spec.nodes.push_back({"source", "midas-file-source", {{"file", opt.file, where}}, where});
    // The printer's option is "a" with --all and "b" otherwise.
    spec.nodes.push_back({"printer", "midas-event-printer", {{"option", opt.all ? "a" : "b", where}}, where});
    spec.wires.push_back({"source", "event", "printer", "event", where});
    // Only the source is a run node; it reads the file and pushes each event through the wire to
    // the printer.
    spec.run.push_back({"source", where});
    return spec;
}

ExitStatus Dump(const CommonOptions& common, const DumpOptions& opt) {
    // The printout is its own progress on a terminal; a progress line would break into it.
    const bool progress = isatty(STDERR_FILENO) && !isatty(STDOUT_FILENO);
    RunSignals signals;
    // There are no --set overrides, and progress is shown only as decided above.
    const RunOutcome outcome = RunGraphSpec(common, DumpGraph(opt), {}, {.progress = progress},
                                            Messages(std::cerr, "pfhost: "), &signals);
    // A refused graph has already reported why. Any other outcome with no events is reported, and
    // a run that completed with zero events still counts as Failed. For example, Complete with 0
    // events gives Failed, while a stopped run with 0 events keeps its own status.
    if (outcome.status != ExitStatus::Refused && outcome.events == 0) {
        std::cerr << "pfhost: no events read from " << opt.file << std::endl;
        return outcome.status != ExitStatus::Complete ? outcome.status : ExitStatus::Failed;
    }
    return outcome.status;
}

} // namespace

void AddDumpCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner) {
    auto opt = std::make_shared<DumpOptions>();
    CLI::App* cmd = app.add_subcommand(
        "dump", "Print the events of a MIDAS file: headers and bank lists, with --all the bank contents");
    cmd->add_option("file", opt->files,
                    "Event file: plain, .gz, .lz4, .bz2, ssh://HOST/PATH, dccp://PATH or pipein://COMMAND; "
                    "several with --summary")
        ->required();
    cmd->add_flag("--all,-a", opt->all, "Print the contents of every bank");
    cmd->add_flag("--summary,-s", opt->summary,
                  "Per file: run number, start, stop, duration, events by id with their banks, run records, "
                  "how the file ends");
    cmd->add_flag("--json", opt->json, "The summary as JSON");
    // The checks throw CLI::ValidationError, a kind of CLI::ParseError. main catches it and prints
    // it like any other command-line error.
    cmd->callback([&common, &runner, opt] {
        if (opt->summary) {
            if (opt->all)
                throw CLI::ValidationError("--all", "prints bank contents, which --summary does not");
            runner = [opt] {
                return DumpSummary(opt->files, opt->json, std::cout, Messages(std::cerr, "pfhost dump: "));
            };
            return;
        }
        if (opt->json) throw CLI::ValidationError("--json", "is an option of --summary");
        // A plain dump takes exactly one file; only --summary takes several.
        if (opt->files.size() != 1)
            throw CLI::ValidationError("file", "one file is printed at a time; --summary takes several");
        opt->file = opt->files.front();
        runner = [&common, opt] { return Dump(common, *opt); };
    });
}

} // namespace pfhost

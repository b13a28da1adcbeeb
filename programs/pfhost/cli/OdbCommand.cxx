// pfhost odb: the ODB of a run file or an ODB file, listed as a tree or read by path; with --table
// the values of some paths over many runs, one row per run.
#include "Commands.h"

#include <pulseflow/inspect/OdbQuery.h>

#include <iostream>
#include <memory>

#include <unistd.h>

namespace pfhost {
namespace {

struct OdbOptions {
    /// SOURCE [PATH...]; with --table, the runs (after "--").
    std::vector<std::string> args;
    std::vector<std::string> table;
    bool eor = false;
    int levels = 0;
    std::string format = "auto";
};

ExitStatus Odb(const OdbOptions& opt) {
    const Messages messages(std::cerr, "pfhost odb: ");
    // Aligned columns are for reading on a terminal; anything else gets CSV unless told otherwise.
    const bool aligned = opt.format == "table" || (opt.format == "auto" && isatty(STDOUT_FILENO));
    const ExitStatus status = opt.table.empty()
                                  ? WriteOdbPaths(opt.args.front(), {opt.args.begin() + 1, opt.args.end()},
                                                  opt.eor, opt.levels, std::cout, messages)
                                  : WriteOdbTable(opt.args, opt.table, opt.eor, aligned, std::cout, messages);
    std::cout.flush();
    if (!std::cout) {
        messages() << "standard output could not be written" << std::endl;
        return ExitStatus::Failed;
    }
    return status;
}

} // namespace

void AddOdbCommand(CLI::App& app, const CommonOptions&, CommandRunner& runner) {
    auto opt = std::make_shared<OdbOptions>();
    CLI::App* cmd = app.add_subcommand(
        "odb",
        "The ODB of a run (its begin-of-run record) or of an ODB file: the tree, or the values of paths");
    cmd->add_option(
           "args", opt->args,
           "SOURCE [PATH...]: a run file (any that dump reads) or an ODB file (.xml, .json), then ODB "
           "paths such as \"/Runinfo/Run number\", \"/Dir/Array[2]\", \"/Dir/Array[*]\"; with --table, "
           "the runs")
        ->type_name("");
    cmd->add_option("--table", opt->table,
                    "One row per run with the run number and the value of each PATH; the runs follow \"--\"")
        ->type_name("PATH")
        ->expected(1, CLI::detail::expected_max_vector_size);
    cmd->add_flag("--eor", opt->eor, "Read the end-of-run ODB of a run file instead of its begin-of-run ODB");
    cmd->add_option("-L,--level", opt->levels, "List directories this many levels deep (0: all)")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--format", opt->format,
                    "Table output: csv, table (aligned), or auto (aligned on a terminal)")
        ->check(CLI::IsMember({"auto", "csv", "table"}));
    cmd->callback([&runner, opt] {
        if (opt->args.empty())
            throw opt->table.empty()
                ? CLI::ValidationError("SOURCE", "a run file or an ODB file is required")
                : CLI::ValidationError("--table",
                                       "the runs follow \"--\": pfhost odb --table PATH... -- RUN...");
        runner = [opt] { return Odb(*opt); };
    });
}

} // namespace pfhost

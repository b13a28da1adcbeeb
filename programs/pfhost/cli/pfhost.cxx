// pfhost: loads plug-ins, wires them from a graph file and runs them.
#include "Commands.h"

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"pfhost: runs data-flow graphs of MIDAS analysis plug-ins"};
    app.require_subcommand(1);
    // Options of pfhost itself (--plugin-path) may also follow the command.
    app.fallthrough();
    app.set_help_all_flag("--help-all", "Help for every command");
    pfhost::CommonOptions common;
    app.add_option("--plugin-path", common.pluginPath, "Folder searched first for plug-ins (repeatable)")
        ->type_name("DIR");

    pfhost::CommandRunner runner;
    pfhost::AddRunCommand(app, common, runner);
    pfhost::AddPluginsCommand(app, common, runner);
    pfhost::AddDescribeCommand(app, common, runner);
    pfhost::AddMergeCommand(app, common, runner);
    pfhost::AddBatchCommand(app, common, runner);
    pfhost::AddDumpCommand(app, common, runner);
    pfhost::AddOdbCommand(app, common, runner);
    pfhost::AddServeCommand(app, common, runner);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help goes to standard output as users expect; errors to standard error.
        return app.exit(e, std::cout, std::cerr);
    }
    return pfhost::ExitCode(runner ? runner() : pfhost::ExitStatus::Complete);
}

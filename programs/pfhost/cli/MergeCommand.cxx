// pfhost merge: adds up the histograms of several histogram folders (runs analysed separately)
// into one folder with the same files.
#include "Commands.h"

#include <pulseflow/batch/MergeFolders.h>

#include <iostream>
#include <memory>

namespace pfhost {

// The common options are unused here. The merge needs no plug-ins.
void AddMergeCommand(CLI::App& app, const CommonOptions&, CommandRunner& runner) {
    auto opt = std::make_shared<MergeRequest>();
    // --no-pictures is kept in its own bool because MergeRequest holds the opposite sense,
    // pictures. The runner converts it at run time: --no-pictures gives pictures = false.
    auto noPictures = std::make_shared<bool>(false);
    CLI::App* cmd = app.add_subcommand(
        "merge",
        "Add up the histograms of several histogram folders (same graph, same binnings) into one folder");
    cmd->add_option("inputs", opt->inputs, "Histogram folders (or their histograms.json files)")
        ->required()
        ->type_name("OUTDIR");
    cmd->add_option("-o,--output", opt->output, "Folder for the sum (created when missing)")
        ->required()
        ->type_name("OUT");
    cmd->add_option("--title", opt->title, "Heading of the merged gallery page");
    cmd->add_flag("--no-pictures", *noPictures, "Write the numbers and the gallery page only");
    cmd->add_flag("--mixed-graphs", opt->mixedGraphs,
                  "Also add up folders that different graphs made (their run.json tells the graph)");
    cmd->callback([&runner, opt, noPictures] {
        runner = [opt, noPictures] {
            // This is set when the runner is called, after parsing, so it always reflects the flag
            // as parsed.
            opt->pictures = !*noPictures;
            return MergeFolders(*opt, Messages(std::cerr, "pfhost merge: "));
        };
    });
}

} // namespace pfhost

// pfhost serve: the live view of finished histogram folders, several runs side by side.
#include "Commands.h"

#include <pulseflow/live/LiveFolders.h>
#include <pulseflow/live/LiveServer.h>

#include <iostream>
#include <memory>

namespace pfhost {
namespace {

// folders are the positional arguments in the order given; serve is the required [ADDR:]PORT.
struct ServeOptions {
    std::vector<std::string> folders;
    std::string serve;
};

// Adds the folders in order. The first one that add() rejects stops everything with Refused, so
// nothing is served unless every folder is accepted.
ExitStatus Serve(const ServeOptions& opt) {
    pflive::LiveFolders view;
    std::string error;
    for (const std::string& folder : opt.folders) {
        if (!view.add(folder, error)) {
            std::cerr << "pfhost: " << error << std::endl;
            return ExitStatus::Refused;
        }
    }
    // Listening starts only after every folder has been added; an address that cannot be bound
    // also gives Refused.
    if (!view.listen(opt.serve, error)) {
        std::cerr << "pfhost: --serve " << error << std::endl;
        return ExitStatus::Refused;
    }
    // Notes from the view are printed only when there are any.
    if (const std::string notes = view.notes(); !notes.empty()) std::cerr << "pfhost: " << notes << "\n";
    // Chooses "folder" or "folders" by the count; the URL comes from the view after listening, so
    // a PORT of 0 shows the port actually picked.
    std::cerr << "pfhost: serving " << opt.folders.size()
              << (opt.folders.size() == 1 ? " folder" : " folders") << " at " << view.url() << " until Ctrl-C"
              << std::endl;
    // Blocks until a stop signal arrives; after that the result is always Complete.
    pflive::WaitForStopSignal();
    return ExitStatus::Complete;
}

} // namespace

void AddServeCommand(CLI::App& app, const CommonOptions&, CommandRunner& runner) {
    auto opt = std::make_shared<ServeOptions>();
    CLI::App* cmd = app.add_subcommand(
        "serve", "Show histogram folders in the browser (JSROOT: zoom, log axes, projections), side by side");
    cmd->add_option("folders", opt->folders, "Histogram folders (or their histograms.json)")->required();
    cmd->add_option("--serve", opt->serve,
                    "Where to listen (ADDR defaults to 127.0.0.1; PORT 0 picks a free port)")
        ->type_name("[ADDR:]PORT")
        ->required();
    cmd->callback([&runner, opt] { runner = [opt] { return Serve(*opt); }; });
}

} // namespace pfhost

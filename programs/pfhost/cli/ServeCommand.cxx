// pfhost serve: the live view of finished histogram folders, several runs side by side.
#include "Commands.h"

#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/live/LiveBoard.h>
#include <pulseflow/live/LiveServer.h>
#include <pulseflow/live/LiveSite.h>

#include <iostream>
#include <memory>

namespace pfhost {
namespace {

struct ServeOptions {
    std::vector<std::string> folders;
    std::string serve;
};

ExitStatus Serve(const ServeOptions& opt) {
    namespace fs = std::filesystem;
    pflive::LiveBoard board;
    std::string titles;
    for (const std::string& given : opt.folders) {
        // A folder, or its histograms.json, as `pfhost merge` takes them.
        fs::path dir = given;
        if (dir.filename() == pfhisto::kJsonFile) dir = dir.parent_path();
        if (dir.empty()) dir = ".";
        pfhisto::Loaded loaded;
        std::string error;
        if (!pfhisto::ReadJson(dir / pfhisto::kJsonFile, loaded, error)) {
            std::cerr << "pfhost: " << given << " is not a histogram folder: " << error << std::endl;
            return ExitStatus::Refused;
        }
        pflive::RunEntry e;
        e.label = loaded.title.empty() ? dir.filename().string() : loaded.title;
        e.folder = dir.string();
        e.state = "finished";
        e.files = true;
        titles += (titles.empty() ? "" : ", ") + e.label;
        board.add(std::move(e));
    }
    board.setTitle(titles);
    pflive::LiveSite site(board, pflive::FindJsroot());
    pflive::LiveServer server(site);
    if (std::string error; !server.listen(opt.serve, error)) {
        std::cerr << "pfhost: --serve " << error << std::endl;
        return ExitStatus::Refused;
    }
    if (!site.jsrootFiles()) std::cerr << "pfhost: " << pflive::JsrootMissing() << "\n";
    std::cerr << "pfhost: serving " << opt.folders.size()
              << (opt.folders.size() == 1 ? " folder" : " folders") << " at " << server.url()
              << " until Ctrl-C" << std::endl;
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

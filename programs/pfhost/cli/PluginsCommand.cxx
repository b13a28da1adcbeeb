/*
 * Lists every plug-in name the loader offers. For each one it loads the plug-in, creates one node
 * to read its description and destroys it again, then prints names and descriptions in two aligned
 * columns. Each plug-in whose load or create left an error is reported on standard error and left
 * out of the list, and any such failure makes the status Failed. Finding no plug-ins at all is
 * also Failed and names every searched folder. The plug-ins' own standard output is silenced
 * during the whole load, create and destroy step.
 */
#include "Commands.h"

#include <pulseflow/core/PFBase.h>
#include <pulseflow/runtime/PluginLoader.h>
#include <pulseflow/runtime/StdoutSilencer.h>

#include <iostream>

namespace pfhost {
namespace {

ExitStatus ListPlugins(const CommonOptions& common) {
    PluginLoader loader(common.pluginPath);
    std::vector<std::pair<std::string, std::string>> rows;
    int failures = 0;
    for (const std::string& name : loader.available()) {
        std::string error, description;
        {
            StdoutSilencer quiet;
            if (pluginHandle* h = loader.load(name, error)) {
                if (PFBase* node = loader.create(*h, name, error)) {
                    description = node->GetDescription();
                    PluginLoader::destroy(node);
                }
            }
        }
        // A plug-in counts as failed when load or create left text in error; its row is dropped
        // and the loop goes on with the next name.
        if (!error.empty()) {
            std::cerr << "pfhost: " << error << std::endl;
            ++failures;
            continue;
        }
        rows.emplace_back(name, description);
    }
    size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.first.size());
    for (const auto& [name, description] : rows)
        std::cout << name << std::string(width - name.size() + 2, ' ') << description << "\n";
    // This tells "nothing found" apart from "everything failed". In the second case each failure
    // has already been reported, so the folders are not listed.
    if (rows.empty() && failures == 0) {
        std::cerr << "pfhost: no plug-ins found in:";
        for (const auto& p : loader.searchPath()) std::cerr << "\n  " << p.string();
        std::cerr << std::endl;
        return ExitStatus::Failed;
    }
    return failures ? ExitStatus::Failed : ExitStatus::Complete;
}

} // namespace

void AddPluginsCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner) {
    CLI::App* cmd =
        app.add_subcommand("plugins", "List every plug-in on the search path with its node description");
    cmd->callback([&common, &runner] { runner = [&common] { return ListPlugins(common); }; });
}

} // namespace pfhost

/*
 * Loads one plug-in by name from the search path, creates a node from it, and prints the plug-in's
 * file, its description and its input and output ports as aligned tables. A failed load or create
 * goes to standard error and gives Failed; otherwise the result is Complete. The plug-in's own
 * standard output is silenced while the node is created and destroyed, so only the listing reaches
 * standard output. As with the other commands, the sub-command callback only stores a runner,
 * which main calls after parsing.
 */
#include "Commands.h"

#include <pulseflow/core/PFBase.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/runtime/PluginLoader.h>
#include <pulseflow/runtime/StdoutSilencer.h>

#include <iomanip>
#include <iostream>
#include <memory>

namespace pfhost {
namespace {

// Works in two passes: the first finds the widest name and type, the second writes rows padded to
// them. For example, ports "in" and "trigger" give a name width of 7. An empty list prints
// "(none)" and both loops do nothing.
template <class Port> void PrintPorts(const char* title, const std::vector<Port>& ports) {
    std::cout << title << ":\n";
    if (ports.empty()) std::cout << "  (none)\n";
    size_t nameWidth = 0, typeWidth = 0;
    for (const auto& p : ports) {
        nameWidth = std::max(nameWidth, p.name.size());
        typeWidth = std::max(typeWidth, pf::TypeName(p.pf_type).size());
    }
    for (size_t i = 0; i < ports.size(); ++i) {
        const auto& p = ports[i];
        // Name and type are left-aligned, then std::right is restored so the next row's
        // two-character index is right-aligned again. An index of 100 or more is wider and shifts
        // its row.
        std::cout << "  " << std::setw(2) << i << "  " << std::left << std::setw(static_cast<int>(nameWidth))
                  << p.name << "  " << std::setw(static_cast<int>(typeWidth)) << pf::TypeName(p.pf_type)
                  << std::right << "  " << p.description << "\n";
    }
}

ExitStatus Describe(const CommonOptions& common, const std::string& plugin) {
    PluginLoader loader(common.pluginPath);
    std::string error;
    pluginHandle* h = loader.load(plugin, error);
    if (!h) {
        std::cerr << "pfhost: " << error << std::endl;
        return ExitStatus::Failed;
    }
    PFBase* node = nullptr;
    {
        // The block scope ends the silencer before anything is printed, so the listing itself is
        // not swallowed.
        StdoutSilencer quiet;
        node = loader.create(*h, plugin, error);
    }
    if (!node) {
        std::cerr << "pfhost: " << error << std::endl;
        return ExitStatus::Failed;
    }
    std::cout << plugin << " (" << h->path.string() << ")\n";
    if (!node->GetDescription().empty()) std::cout << "  " << node->GetDescription() << "\n";
    PrintPorts("Inputs", node->inputs);
    PrintPorts("Outputs", node->outputs);
    // The flush comes first so that the listing already in the buffer is written before the next
    // silencer takes hold.
    std::cout.flush();
    StdoutSilencer quiet;
    PluginLoader::destroy(node);
    return ExitStatus::Complete;
}

} // namespace

void AddDescribeCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner) {
    auto plugin = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "describe", "Show a plug-in's inputs and outputs: index, name, type and description");
    cmd->add_option("plugin", *plugin, "Plug-in name (the file NAME.so on the search path)")->required();
    cmd->callback(
        [&common, &runner, plugin] { runner = [&common, plugin] { return Describe(common, *plugin); }; });
}

} // namespace pfhost

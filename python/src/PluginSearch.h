#pragma once
/// Where the module looks for plug-ins, in the order pfhost does.

#include <filesystem>
#include <string>
#include <vector>

namespace pfpy {

/// `extra` first, then the folders of PFHOST_PLUGIN_PATH, then the plug-ins beside this module
/// (the build's plug-ins for the module of the build tree, the installed ones for an installed
/// module, wherever that tree was moved).
std::vector<std::filesystem::path> PluginSearchPath(const std::vector<std::string>& extra);

} // namespace pfpy

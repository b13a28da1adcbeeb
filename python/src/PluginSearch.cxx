/*
 * Builds the ordered list of plug-in folders. The caller's folders come first, then the entries of
 * PFHOST_PLUGIN_PATH, then a folder found relative to the shared library that holds this code,
 * which dladdr locates.
 */
#include "PluginSearch.h"

#include <cstdlib>
#include <sstream>

#include <dlfcn.h>

namespace pfpy {
namespace {

std::filesystem::path ModulePluginDir() {
    Dl_info info{};
    // dladdr on this function's own address yields the file of the loaded module. On failure, or
    // when no name comes back, the result is an empty path, which PluginSearchPath skips.
    if (dladdr(reinterpret_cast<void*>(&ModulePluginDir), &info) == 0 || !info.dli_fname) return {};
    // lexically_normal folds "." and ".." steps on the text alone, without touching the
    // filesystem.
    return (std::filesystem::path(info.dli_fname).parent_path() / PF_PLUGIN_DIR_FROM_MODULE)
        .lexically_normal();
}

} // namespace

std::vector<std::filesystem::path> PluginSearchPath(const std::vector<std::string>& extra) {
    std::vector<std::filesystem::path> path(extra.begin(), extra.end());
    if (const char* env = std::getenv("PFHOST_PLUGIN_PATH")) {
        std::istringstream in(env);
        // Splits at colons and drops empty entries, so "/a::/b" gives /a and /b.
        for (std::string dir; std::getline(in, dir, ':');)
            if (!dir.empty()) path.emplace_back(dir);
    }
    if (auto dir = ModulePluginDir(); !dir.empty()) path.push_back(dir);
    return path;
}

} // namespace pfpy

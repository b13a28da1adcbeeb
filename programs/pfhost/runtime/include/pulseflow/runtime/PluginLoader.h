#pragma once
/// Finding and loading plug-ins: a plug-in named X is the file X.so on the search path, and is used
/// only when it was compiled against this host's node base (PF_NODE_BASE_VERSION, PluginEntry.h).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class PFBase;

/// What the host knows of a loaded plug-in; nodes carry it as their handle.
struct pluginHandle {
    std::string name;
    std::filesystem::path path;
    void* library = nullptr;
    PFBase* (*newObject)(std::string&) = nullptr;
    void (*delObject)(void*) = nullptr;
};

namespace pfhost {

/// The mangled names of the entry points `newObject(std::string&)` and `delObject(void*)`.
extern const char* const kNewObjectSymbol;
extern const char* const kDelObjectSymbol;

/// Loads plug-ins by name from an ordered list of folders and keeps them loaded while it lives.
class PluginLoader {
public:
    /// The search path: `extra` folders first (--plugin-path), then PFHOST_PLUGIN_PATH (colon-
    /// separated), then ProgramPluginDir().
    explicit PluginLoader(std::vector<std::filesystem::path> extra = {});
    ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    const std::vector<std::filesystem::path>& searchPath() const { return path_; }

    /// The plug-in folder beside the running program, `../lib/pfhost/plugins` from its folder (with
    /// the configured library folder): the build's plug-ins for a program of the build tree, the
    /// installed ones for an installed program, wherever the installed tree was moved. Empty when the
    /// program's path cannot be read.
    static std::filesystem::path ProgramPluginDir();

    /// The loaded plug-in, or null with `error` naming every file tried, why loading failed, or why
    /// the plug-in was refused (a node-base version other than the host's, or none).
    pluginHandle* load(const std::string& name, std::string& error);

    /// The names of every plug-in on the search path, in name order; earlier folders win.
    std::vector<std::string> available() const;

    /// Creates a node; null with `error` set when the plug-in's factory fails.
    PFBase* create(pluginHandle& plugin, const std::string& nodeName, std::string& error);
    /// Destroys a node through its plug-in's delObject.
    static void destroy(PFBase* node);

private:
    std::vector<std::filesystem::path> path_;
    std::vector<std::unique_ptr<pluginHandle>> loaded_;
};

} // namespace pfhost

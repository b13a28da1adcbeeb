#pragma once
/// Finding and loading plug-ins: a plug-in named X is the file X.so on the search path.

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
    /// separated), then the build's plug-in folder, then the install folder.
    explicit PluginLoader(std::vector<std::filesystem::path> extra = {});
    ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    const std::vector<std::filesystem::path>& searchPath() const { return path_; }

    /// The loaded plug-in, or null with `error` naming every file tried (or why loading failed).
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

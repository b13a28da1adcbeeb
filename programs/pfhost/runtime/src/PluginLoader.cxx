#include <pulseflow/runtime/PluginLoader.h>

#include <pulseflow/core/PFBase.h>
#include <pulseflow/core/PluginEntry.h>

#include <dlfcn.h>

#include <cstdlib>
#include <set>

// The plug-in folder relative to the folder of the running program: the same in the build tree
// (bin/ and tests/ beside lib/) and in an installed tree (bin/ beside lib/).
#ifndef PFHOST_PLUGIN_DIR_FROM_PROGRAM
#define PFHOST_PLUGIN_DIR_FROM_PROGRAM "../lib/pfhost/plugins"
#endif

namespace fs = std::filesystem;

namespace pfhost {

// Itanium C++ ABI names (GCC and Clang with the C++11 string ABI).
const char* const kNewObjectSymbol = "_Z9newObjectRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";
const char* const kDelObjectSymbol = "_Z9delObjectPv";

namespace {

bool ValidPluginName(const std::string& name) {
    if (name.empty() || name.size() > 200) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return name.front() != '.';
}

/// Why a loaded library may not be used as a plug-in of this host, or empty when it may. A plug-in
/// exports both entry points and the node-base version it was compiled against, equal to the host's;
/// a library that exports none of them is no plug-in at all.
std::string Refusal(void* lib, const fs::path& file, bool hasEntryPoints) {
    const auto* version = static_cast<const int*>(dlsym(lib, PF_NODE_BASE_VERSION_SYMBOL));
    const bool current = version && *version == PF_NODE_BASE_VERSION;
    if (!hasEntryPoints && (current || !version))
        return file.string() +
               " is not a plug-in: it does not export newObject(std::string&) and delObject(void*)";
    if (current) return {};
    const std::string theirs =
        version ? std::to_string(*version) : "unknown (it exports no " PF_NODE_BASE_VERSION_SYMBOL ")";
    return "refused plug-in " + file.string() + ": it was built against node base version " + theirs +
           ", this pfhost has node base version " + std::to_string(PF_NODE_BASE_VERSION) +
           "; rebuild it against this pfhost's SDK";
}

} // namespace

PluginLoader::PluginLoader(std::vector<fs::path> extra) {
    auto add = [this](const fs::path& p) {
        if (p.empty()) return;
        for (const auto& q : path_)
            if (q == p) return;
        path_.push_back(p);
    };
    for (const auto& p : extra) add(p);
    if (const char* env = std::getenv("PFHOST_PLUGIN_PATH")) {
        std::string s = env;
        size_t start = 0;
        while (start <= s.size()) {
            size_t colon = s.find(':', start);
            add(s.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    add(ProgramPluginDir());
}

fs::path PluginLoader::ProgramPluginDir() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty()) return {};
    return (program.parent_path() / PFHOST_PLUGIN_DIR_FROM_PROGRAM).lexically_normal();
}

PluginLoader::~PluginLoader() {
    for (auto& p : loaded_)
        if (p->library) dlclose(p->library);
}

pluginHandle* PluginLoader::load(const std::string& name, std::string& error) {
    for (auto& p : loaded_)
        if (p->name == name) return p.get();
    if (!ValidPluginName(name)) {
        error = "\"" + name + "\" is not a plug-in name (letters, digits, '-', '_' and '.')";
        return nullptr;
    }
    std::string tried;
    for (const auto& dir : path_) {
        fs::path file = dir / (name + ".so");
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            tried += "\n  " + file.string();
            continue;
        }
        void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = dlerror();
            error = "cannot load plug-in " + file.string() + ": " + (why ? why : "unknown error");
            return nullptr;
        }
        auto handle = std::make_unique<pluginHandle>();
        handle->name = name;
        handle->path = file;
        handle->library = lib;
        handle->newObject = reinterpret_cast<PFBase* (*)(std::string&)>(dlsym(lib, kNewObjectSymbol));
        handle->delObject = reinterpret_cast<void (*)(void*)>(dlsym(lib, kDelObjectSymbol));
        // Checked before its entry points are used: a plug-in of another node base would misbehave.
        error = Refusal(lib, file, handle->newObject && handle->delObject);
        if (!error.empty()) {
            dlclose(lib);
            return nullptr;
        }
        loaded_.push_back(std::move(handle));
        return loaded_.back().get();
    }
    error =
        "plug-in \"" + name + "\" not found; tried:" + (tried.empty() ? std::string(" (no folders)") : tried);
    return nullptr;
}

std::vector<std::string> PluginLoader::available() const {
    std::set<std::string> names;
    for (const auto& dir : path_) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& f = it->path();
            if (f.extension() == ".so" && it->is_regular_file(ec)) names.insert(f.stem().string());
        }
    }
    return {names.begin(), names.end()};
}

PFBase* PluginLoader::create(pluginHandle& plugin, const std::string& nodeName, std::string& error) {
    std::string name = nodeName;
    try {
        PFBase* node = plugin.newObject(name);
        if (!node) {
            error = "plug-in " + plugin.name + " made no node";
            return nullptr;
        }
        node->SetHandle(&plugin);
        return node;
    } catch (const std::exception& e) {
        error = "plug-in " + plugin.name + " failed to make node " + nodeName + ": " + e.what();
    } catch (...) {
        error = "plug-in " + plugin.name + " failed to make node " + nodeName;
    }
    return nullptr;
}

void PluginLoader::destroy(PFBase* node) {
    if (!node) return;
    pluginHandle* h = node->GetHandle();
    if (h && h->delObject)
        h->delObject(node);
    else
        delete node;
}

} // namespace pfhost

// version-probe: a test plug-in with the two entry points and, when PROBE_VERSION is defined, that
// node-base version instead of this build's: what a plug-in compiled against another node base, or
// before plug-ins said their version, looks like to the host.
#include <pulseflow/core/PluginEntry.h>

class VersionProbe : public PFBase {
public:
    explicit VersionProbe(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        description = "Exports a node-base version of its own (tests only)";
    }
};

#ifdef PROBE_VERSION
PF_PLUGIN_NODE_BASE_VERSION(PROBE_VERSION)
#endif
PF_PLUGIN_ENTRY_POINTS(VersionProbe)

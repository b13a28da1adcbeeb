#pragma once
/// The entry points every plug-in exports, made from its node class in one line:
///
///     PF_PLUGIN(MidasFile)
///
/// defines `PFBase* newObject(std::string&)` and `void delObject(void*)` with default visibility (the
/// host finds them under their C++ symbol names), and `extern "C" const int pf_node_base_version`,
/// the node-base version the plug-in was compiled against. The host refuses a plug-in whose version
/// differs from its own, or that exports none.

#include <pulseflow/core/PFBase.h>

#include <string>

/// The version of the node base's binary interface: the layout and virtual functions of PFBase and
/// its ports, FlowEvent and its properties, the formula parser, pf_type and the parameter
/// conversion, as a compiled plug-in relies on them. Raised whenever a change to the installed
/// framework headers breaks plug-ins compiled against the previous ones (2: the formula parser
/// became an expression language).
#define PF_NODE_BASE_VERSION 2

/// The name of the exported version symbol, for the host's lookup.
#define PF_NODE_BASE_VERSION_SYMBOL "pf_node_base_version"

#define PF_EXPORT __attribute__((visibility("default")))

#define PF_PLUGIN(NodeClass)                                                                                 \
    PF_PLUGIN_NODE_BASE_VERSION(PF_NODE_BASE_VERSION)                                                        \
    PF_PLUGIN_ENTRY_POINTS(NodeClass)

/// The parts of PF_PLUGIN: the exported version, and the two entry points.
#define PF_PLUGIN_NODE_BASE_VERSION(version) extern "C" PF_EXPORT const int pf_node_base_version = (version);
#define PF_PLUGIN_ENTRY_POINTS(NodeClass)                                                                    \
    PF_EXPORT PFBase* newObject(std::string& name) {                                                         \
        return new NodeClass(name);                                                                          \
    }                                                                                                        \
    PF_EXPORT void delObject(void* node) {                                                                   \
        delete static_cast<PFBase*>(node);                                                                   \
    }

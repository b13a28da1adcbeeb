#pragma once
/// The two entry points every plug-in exports, made from its node class in one line:
///
///     PF_PLUGIN(MidasFile)
///
/// defines `PFBase* newObject(std::string&)` and `void delObject(void*)` with default visibility;
/// the host finds them under their C++ symbol names.

#include "PFBase.h"

#include <string>

#define PF_EXPORT __attribute__((visibility("default")))

#define PF_PLUGIN(NodeClass)                                                                                 \
    PF_EXPORT PFBase* newObject(std::string& name) {                                                         \
        return new NodeClass(name);                                                                          \
    }                                                                                                        \
    PF_EXPORT void delObject(void* node) {                                                                   \
        delete static_cast<PFBase*>(node);                                                                   \
    }

#pragma once
/// The type of the values arriving on an input that takes any type (type 0) or fixes one.

#include <pulseflow/core/PFBase.h>

/// The type of the value being delivered to input `input` of `node`. With a fixed input type: the
/// first sender type that differs from it (so that a mismatch shows), else the fixed type. Without
/// one: the type all senders carry; -1 when they differ or there is no sender.
inline int ArrivingType(const PFBase& node, int input) {
    const int fixed = node.inputs[static_cast<std::size_t>(input)].pf_type;
    if (fixed != 0) {
        for (const PFBase::Sender& s : node.GetSenders())
            if (s.input == input && s.node->outputs[static_cast<std::size_t>(s.output)].pf_type != fixed)
                return s.node->outputs[static_cast<std::size_t>(s.output)].pf_type;
        return fixed;
    }
    int type = -1;
    for (const PFBase::Sender& s : node.GetSenders()) {
        if (s.input != input) continue;
        const int t = s.node->outputs[static_cast<std::size_t>(s.output)].pf_type;
        if (type >= 0 && t != type) return -1;
        type = t;
    }
    return type;
}

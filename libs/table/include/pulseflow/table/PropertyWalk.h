#pragma once
/// The walk over a flow event's properties and those of the events nested in it, by path.

#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/pf_type.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pftable {

/// Nested flow events deeper than this are not followed.
inline constexpr std::size_t kMaxNesting = 8;

/// Calls `f(path, property)` for every property of `event` that is not a flow event, in name
/// order, with the properties of nested events as "outer/inner" in the place of their event. An
/// event that holds itself (directly or further out) is not entered again.
template <class F> void WalkProperties(const FlowEvent& event, F&& f) {
    std::vector<const FlowEvent*> outer;
    auto walk = [&](const FlowEvent& e, const std::string& prefix, auto& self) -> void {
        outer.push_back(&e);
        for (const auto& [name, p] : e.properties) {
            if (p.type != pf::kFlowEvent) {
                f(prefix + name, p);
                continue;
            }
            const auto* nested = static_cast<const FlowEvent*>(p.data);
            if (nested && outer.size() < kMaxNesting &&
                std::find(outer.begin(), outer.end(), nested) == outer.end())
                self(*nested, prefix + name + "/", self);
        }
        outer.pop_back();
    };
    walk(event, "", walk);
}

} // namespace pftable

#include "FlowValues.h"

#include "FlowEvent.h"
#include "NumpyArrays.h"
#include "ValueTypes.h"

#include <algorithm>

namespace pfpy {
namespace {

/// Nested flow events deeper than this are not followed.
constexpr std::size_t kMaxDepth = 8;

template <class T> py::object Number(T value) {
    py::array_t<T> one(1);
    one.mutable_data()[0] = value;
    return one[py::int_(0)];
}

template <class T> py::array Numbers(const std::vector<T>& v) {
    if constexpr (std::is_same_v<T, bool>) {
        py::array_t<bool> out(static_cast<py::ssize_t>(v.size()));
        std::copy(v.begin(), v.end(), out.mutable_data());
        return out;
    } else {
        return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
    }
}

py::str Text(const std::string& s) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(s.data(), static_cast<py::ssize_t>(s.size()), "replace"));
}

template <class T> py::object ValueOf(const T& v) {
    if constexpr (std::is_arithmetic_v<T>) {
        return Number(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Text(v);
    } else if constexpr (pf::kIsVector<T>) {
        using U = typename T::value_type;
        if constexpr (std::is_arithmetic_v<U>) {
            return Numbers(v);
        } else {
            py::list items;
            for (const U& x : v) items.append(ValueOf(x));
            return items;
        }
    } else {
        return py::none();
    }
}

void Collect(const FlowEvent& event, const std::string& prefix, std::vector<const FlowEvent*>& outer,
             py::dict& out) {
    outer.push_back(&event);
    for (const auto& [name, p] : event.properties) {
        const std::string path = prefix + name;
        if (p.type == pf::kFlowEvent) {
            const auto* nested = static_cast<const FlowEvent*>(p.data);
            if (nested && outer.size() < kMaxDepth &&
                std::find(outer.begin(), outer.end(), nested) == outer.end())
                Collect(*nested, path + "/", outer, out);
            continue;
        }
        if (!p.data) {
            if (pf::TypeCan(p.type, pf::kNumeric) || pf::TypeCan(p.type, pf::kScalarText))
                out[py::str(path)] = py::none();
            continue;
        }
        pf::Visit(p.type, static_cast<const void*>(p.data), [&](const auto& entry, const auto* value) {
            using E = std::decay_t<decltype(entry)>;
            if constexpr (E::code == pf::kCString)
                out[py::str(path)] = Text(std::string(value));
            else if constexpr (E::code != pf::kFlowEvent)
                out[py::str(path)] = ValueOf(*value);
        });
    }
    outer.pop_back();
}

} // namespace

py::dict FlowValues(const FlowEvent& event) {
    py::dict out;
    std::vector<const FlowEvent*> outer;
    Collect(event, "", outer, out);
    return out;
}

} // namespace pfpy

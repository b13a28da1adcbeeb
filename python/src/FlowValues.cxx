/*
 * Turns every property of a flow event into a Python object in a dict keyed by the property's
 * path. WalkProperties supplies each path and property, pf::Visit resolves the runtime type code
 * to a typed pointer, and ValueOf picks the conversion from the C++ type at compile time. Numbers
 * become NumPy scalars, vectors of numbers become new NumPy arrays filled from the vector's
 * elements, and text is decoded as UTF-8.
 */
#include "FlowValues.h"

#include "NumpyArrays.h"
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/table/PropertyWalk.h>

namespace pfpy {
namespace {

// Indexing a one-element array with a Python int yields a NumPy scalar of T (for example
// numpy.float32) rather than a Python float, so the C++ width is kept.
template <class T> py::object Number(T value) {
    py::array_t<T> one(1);
    one.mutable_data()[0] = value;
    return one[py::int_(0)];
}

template <class T> py::array Numbers(const std::vector<T>& v) {
    // std::vector<bool> is packed and has no data(), so its elements are copied one by one into a
    // bool array.
    if constexpr (std::is_same_v<T, bool>) {
        py::array_t<bool> out(static_cast<py::ssize_t>(v.size()));
        std::copy(v.begin(), v.end(), out.mutable_data());
        return out;
    } else {
        return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
    }
}

// Invalid UTF-8 bytes become U+FFFD instead of raising.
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
            // Elements that are not numbers (strings, inner vectors) recurse, so
            // vector<vector<double>> becomes a list of arrays.
            py::list items;
            for (const U& x : v) items.append(ValueOf(x));
            return items;
        }
    } else {
        return py::none();
    }
}

} // namespace

py::dict FlowValues(const FlowEvent& event) {
    py::dict out;
    pftable::WalkProperties(event, [&out](const std::string& path, const FlowProperty& p) {
        // A property without data gets None only if its type can hold a number or scalar text; any
        // other type gets no key at all.
        if (!p.data) {
            if (pf::TypeCan(p.type, pf::kNumeric) || pf::TypeCan(p.type, pf::kScalarText))
                out[py::str(path)] = py::none();
            return;
        }
        pf::Visit(p.type, static_cast<const void*>(p.data), [&](const auto& entry, const auto* value) {
            using E = std::decay_t<decltype(entry)>;
            // For C strings the value is a char pointer, read up to its first NUL before decoding.
            if constexpr (E::code == pf::kCString)
                out[py::str(path)] = Text(std::string(value));
            else
                out[py::str(path)] = ValueOf(*value);
        });
    });
    return out;
}

} // namespace pfpy

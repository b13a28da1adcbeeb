#pragma once
/// How the values of each flow-property type are kept in a table, derived from the one list of
/// value types: the element type of the values, how deeply they nest (0 a single value, 1 a
/// vector, 2 a vector of vectors), the type an element is buffered as, and its HDF5 type.

#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/table/H5Handle.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace pftable {

template <class T> struct Shape {
    using Element = T;
    static constexpr int depth = 0;
};
template <class U, class A> struct Shape<std::vector<U, A>> {
    using Element = typename Shape<U>::Element;
    static constexpr int depth = 1 + Shape<U>::depth;
};

/// The element type of entry E's values: a number or string itself, a vector's elements, and
/// std::string for a c-string (its value is its characters).
template <class E>
using ElementOf =
    std::conditional_t<E::code == pf::kCString, std::string, typename Shape<typename E::type>::Element>;
template <class E> constexpr int kDepthOf = E::code == pf::kCString ? 0 : Shape<typename E::type>::depth;

/// True for the entries a table holds: typed values other than flow events (whose properties
/// become columns of their own), nested at most twice.
template <class E> constexpr bool kStorable = pf::kTyped<E>&& E::code != pf::kFlowEvent&& kDepthOf<E> <= 2;

/// The type an element is buffered as: bool as one byte (a vector<bool> has no contiguous storage).
template <class T> using Stored = std::conditional_t<std::is_same_v<T, bool>, std::uint8_t, T>;

/// The code of the first entry of the list whose C++ type is T (short: kShort, std::string: kString).
template <class T> constexpr int ElementCode() {
    int code = -1;
    pf::ForEachType([&code](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<typename E::type, T>)
            if (code < 0) code = E::code;
    });
    return code;
}

/// What a column of a type code holds.
struct ColumnKind {
    int element = -1; ///< ElementCode() of the element type
    int depth = 0;
};

/// The kind of column that holds values of `code`; false for a code a table cannot hold.
inline bool KindOf(int code, ColumnKind& kind) {
    bool storable = false;
    pf::VisitType(code, [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (kStorable<E>) {
            storable = true;
            kind = {ElementCode<ElementOf<E>>(), kDepthOf<E>};
        }
    });
    return storable;
}

/// The HDF5 type elements of type T are stored as (the caller owns it): integers and floating
/// point numbers of their size, bool as the enumeration FALSE/TRUE over 8 bits (which h5py reads
/// as NumPy bool), strings as variable-length UTF-8 strings.
template <class T> H5Id StoredType() {
    if constexpr (std::is_same_v<T, bool>) {
        H5Id type(H5Tenum_create(H5T_NATIVE_INT8));
        const std::int8_t no = 0, yes = 1;
        H5Tenum_insert(type.get(), "FALSE", &no);
        H5Tenum_insert(type.get(), "TRUE", &yes);
        return type;
    } else if constexpr (std::is_same_v<T, std::string>) {
        H5Id type(H5Tcopy(H5T_C_S1));
        H5Tset_size(type.get(), H5T_VARIABLE);
        H5Tset_cset(type.get(), H5T_CSET_UTF8);
        return type;
    } else if constexpr (std::is_floating_point_v<T>) {
        return H5Id(H5Tcopy(sizeof(T) == 4 ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE));
    } else {
        static_assert(std::is_integral_v<T>, "a table stores numbers and strings");
        constexpr bool s = std::is_signed_v<T>;
        hid_t native = sizeof(T) == 1   ? (s ? H5T_NATIVE_INT8 : H5T_NATIVE_UINT8)
                       : sizeof(T) == 2 ? (s ? H5T_NATIVE_INT16 : H5T_NATIVE_UINT16)
                       : sizeof(T) == 4 ? (s ? H5T_NATIVE_INT32 : H5T_NATIVE_UINT32)
                                        : (s ? H5T_NATIVE_INT64 : H5T_NATIVE_UINT64);
        return H5Id(H5Tcopy(native));
    }
}

/// Calls `f(T{})`-style with a null pointer of the element type whose ElementCode() is `code`:
/// `f(static_cast<T*>(nullptr))`. False for a code that is no element code.
template <class F> bool VisitElement(int code, F&& f) {
    bool found = false;
    pf::ForEachType([&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (pf::kTyped<E> && E::code != pf::kFlowEvent && Shape<typename E::type>::depth == 0) {
            if (!found && ElementCode<typename E::type>() == code && E::code == code) {
                found = true;
                f(static_cast<typename E::type*>(nullptr));
            }
        }
    });
    return found;
}

} // namespace pftable

#pragma once
/// The one list of MIDAS data types. Every type code of banks and ODB keys appears here once, with
/// its name, the bytes of one bank element, the unit in which its elements change byte order, the
/// C++ type of its values and the pf_type codes its values travel under. Code that depends on a
/// MIDAS type code visits this list (VisitType, ForEachType, VisitTypeNamed) or looks one column up,
/// instead of switching over codes.

#include <pulseflow/core/ValueTypes.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

/// Bank and ODB type codes; codes 1 to 10 are also the flow-value type codes of the same types.
enum : std::uint32_t {
    TID_NULL = 0,
    TID_BYTE = 1,
    TID_SBYTE = 2,
    TID_CHAR = 3,
    TID_WORD = 4,
    TID_SHORT = 5,
    TID_DWORD = 6,
    TID_INT = 7,
    TID_BOOL = 8,
    TID_FLOAT = 9,
    TID_DOUBLE = 10,
    TID_BITFIELD = 11,
    TID_STRING = 12,
    TID_ARRAY = 13,
    TID_STRUCT = 14,
    TID_KEY = 15,
    TID_LINK = 16,
    TID_LAST = 17,
};

namespace midas {

/// The C++ type of the codes whose keys hold no value (NULL and the ODB structure codes), as of
/// their value codes.
using pf::Untyped;

/// One code of the list. `type` is the C++ type of one value, as an ODB key of the type holds it
/// and as its pf_type `value` names it (bool for BOOL, whose bank elements are 32-bit words;
/// std::string for STRING); `size` the bytes of one bank element (0: the length is counted in
/// bytes); `swapUnit` the bytes reversed together when a bank's byte order changes (1: none).
template <std::uint32_t Code, class T, int Size, int SwapUnit> struct TypeEntry {
    static constexpr std::uint32_t code = Code;
    using type = T;
    static constexpr int size = Size;
    static constexpr int swapUnit = SwapUnit;
    /// The name in bank listings, messages and ODB texts ("DWORD").
    const char* name;
    /// The pf_type of a single value: an ODB key or array element, or one bank element alone.
    int value;
    /// The pf_type of a whole ODB array; pf::kNone where arrays are not read.
    int array;
    /// The pf_type of the property a decoded bank fills.
    int bank;
};

inline constexpr std::tuple kTypeList{
    TypeEntry<TID_NULL, Untyped, 0, 1>{"NULL", pf::kNone, pf::kNone, pf::kNone},
    // The one-byte types would become strings in banks; their arrays are not read.
    TypeEntry<TID_BYTE, std::uint8_t, 1, 1>{"BYTE", pf::kByte, pf::kNone, pf::kString},
    TypeEntry<TID_SBYTE, std::int8_t, 1, 1>{"SBYTE", pf::kSByte, pf::kNone, pf::kString},
    TypeEntry<TID_CHAR, char, 1, 1>{"CHAR", pf::kChar, pf::kNone, pf::kString},
    // Unsigned 16- and 32-bit arrays travel in the signed vectors, bits unchanged.
    TypeEntry<TID_WORD, std::uint16_t, 2, 2>{"WORD", pf::kUInt16, pf::kVectorShort, pf::kVectorShort},
    TypeEntry<TID_SHORT, std::int16_t, 2, 2>{"SHORT", pf::kShort, pf::kVectorShort, pf::kVectorShort},
    TypeEntry<TID_DWORD, std::uint32_t, 4, 4>{"DWORD", pf::kUInt32, pf::kVectorInt, pf::kVectorInt},
    TypeEntry<TID_INT, std::int32_t, 4, 4>{"INT", pf::kInt, pf::kVectorInt, pf::kVectorInt},
    TypeEntry<TID_BOOL, bool, 4, 4>{"BOOL", pf::kBool, pf::kVectorBool, pf::kVectorBool},
    TypeEntry<TID_FLOAT, float, 4, 4>{"FLOAT", pf::kFloat, pf::kVectorFloat, pf::kVectorFloat},
    TypeEntry<TID_DOUBLE, double, 8, 8>{"DOUBLE", pf::kDouble, pf::kVectorDouble, pf::kVectorDouble},
    // A bank element is one byte, but its value is the 16-bit word that starts there.
    TypeEntry<TID_BITFIELD, std::uint8_t, 1, 1>{"BITFIELD", pf::kBitfield, pf::kNone, pf::kVectorShort},
    TypeEntry<TID_STRING, std::string, 0, 1>{"STRING", pf::kString, pf::kVectorString, pf::kCString},
    TypeEntry<TID_ARRAY, Untyped, 0, 1>{"ARRAY", pf::kArray, pf::kNone, pf::kArray},
    TypeEntry<TID_STRUCT, Untyped, 0, 1>{"STRUCT", pf::kStruct, pf::kNone, pf::kStruct},
    TypeEntry<TID_KEY, Untyped, 0, 1>{"KEY", pf::kKey, pf::kNone, pf::kCString},
    TypeEntry<TID_LINK, Untyped, 0, 1>{"LINK", pf::kLink, pf::kNone, pf::kNone},
};

/// Number of codes in the list; they run from 0 to kTypeCount - 1, in list order.
inline constexpr std::uint32_t kTypeCount = std::tuple_size_v<decltype(kTypeList)>;
static_assert(kTypeCount == TID_LAST);

static_assert(
    [] {
        std::uint32_t next = 0;
        bool inOrder = true;
        std::apply([&](const auto&... e) { ((inOrder = inOrder && e.code == next++), ...); }, kTypeList);
        return inOrder;
    }(),
    "the codes run from 0 in list order");

/// Calls `f(entry)` with the entry of `code` (the whole code, no bits masked off); false (and `f`
/// not called) for an unknown code.
template <class F> constexpr bool VisitType(std::uint32_t code, F&& f) {
    return std::apply([&](const auto&... e) { return ((e.code == code && (f(e), true)) || ...); }, kTypeList);
}

/// Calls `f(entry)` with the entry named `name` (compared byte for byte); false (and `f` not
/// called) when no entry has that name.
template <class F> constexpr bool VisitTypeNamed(std::string_view name, F&& f) {
    return std::apply([&](const auto&... e) { return ((name == e.name && (f(e), true)) || ...); }, kTypeList);
}

/// Calls `f(entry)` for every entry of the list, in code order.
template <class F> constexpr void ForEachType(F&& f) {
    std::apply([&](const auto&... e) { (f(e), ...); }, kTypeList);
}

/// The name of `code`; null for an unknown code.
constexpr const char* TypeName(std::uint32_t code) {
    const char* name = nullptr;
    VisitType(code, [&](const auto& e) { name = e.name; });
    return name;
}

/// The bytes of one element of `code`; 0 for types counted in bytes and for an unknown code.
constexpr int TypeSize(std::uint32_t code) {
    int size = 0;
    VisitType(code, [&](const auto& e) { size = e.size; });
    return size;
}

/// The unit in which elements of `code` change byte order; 1 (nothing reversed) for an unknown code.
constexpr int SwapUnit(std::uint32_t code) {
    int unit = 1;
    VisitType(code, [&](const auto& e) { unit = e.swapUnit; });
    return unit;
}

} // namespace midas

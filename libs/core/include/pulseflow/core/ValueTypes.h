#pragma once
/// The one list of value types. Every pf_type code appears here once, with the C++ type of its
/// values, the name the flow-event printers write for it, its listing name and what it can do.
/// Code that depends on a type code visits this list (VisitType, Visit) instead of switching over
/// codes. What a type's values look like as text is defined once per C++ type: parsing in
/// ParamValue.cxx, the flow-event printers in FlowEvent.cxx, the scalar text form in ScalarText().

#include <pulseflow/core/pf_type.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

class FlowEvent;

namespace pf {

/// The C++ type of codes whose values have none of their own here (none, the ODB structure codes,
/// untyped object pointers).
struct Untyped {};

/// What values of a type can do, as flags of a TypeEntry.
enum TypeAbility : unsigned {
    /// Set from a parameter text (ParamValue).
    kParameter = 1,
    /// A single value with one text form: a wire between two such types converts through text.
    kScalarText = 2,
    /// A number or a vector of numbers: histogrammed, usable in calculations.
    kNumeric = 4,
};

/// One code of the list: `type` is the C++ type of its values (`Untyped` for none), `abilities`
/// its TypeAbility flags.
template <int Code, class T, unsigned Abilities> struct TypeEntry {
    static constexpr int code = Code;
    using type = T;
    static constexpr unsigned abilities = Abilities;
    static constexpr bool can(TypeAbility a) { return (abilities & a) != 0; }
    /// What the flow-event printers write for the type in a definition pass; "" for nothing.
    const char* printer;
    /// The name in listings and messages, also read back by TypeFromName().
    const char* name;
};

inline constexpr unsigned kNumber = kParameter | kScalarText | kNumeric;
inline constexpr unsigned kNumberVector = kParameter | kNumeric;

inline constexpr std::tuple kTypeList{
    TypeEntry<kNone, Untyped, 0>{"", "none"},
    TypeEntry<kByte, std::uint8_t, kParameter | kNumeric>{"", "byte"},
    TypeEntry<kSByte, std::int8_t, kParameter | kNumeric>{"", "sbyte"},
    TypeEntry<kChar, char, kParameter | kNumeric>{"", "char"},
    TypeEntry<kUInt16, std::uint16_t, kNumber>{"uint16", "uint16"},
    TypeEntry<kShort, std::int16_t, kNumber>{"short", "short"},
    TypeEntry<kUInt32, std::uint32_t, kNumber>{"uint32", "uint32"},
    TypeEntry<kInt, std::int32_t, kNumber>{"int", "int"},
    TypeEntry<kBool, bool, kNumber>{"bool", "bool"},
    TypeEntry<kFloat, float, kNumber>{"float", "float"},
    TypeEntry<kDouble, double, kNumber>{"double", "double"},
    TypeEntry<kUInt64, std::uint64_t, kNumber>{"uint64", "uint64"},
    TypeEntry<kBitfield, std::uint8_t, kNumeric>{"", "bitfield"},
    // The value is the characters themselves, NUL-terminated.
    TypeEntry<kCString, char, kParameter | kScalarText>{"c-string", "c-string"},
    TypeEntry<kArray, Untyped, 0>{"", "array"},
    TypeEntry<kStruct, Untyped, 0>{"", "struct"},
    TypeEntry<kKey, Untyped, 0>{"", "key"},
    TypeEntry<kLink, Untyped, 0>{"", "link"},
    TypeEntry<kPointer, Untyped, 0>{"", "pointer"},
    TypeEntry<kString, std::string, kParameter | kScalarText>{"string", "string"},
    TypeEntry<kVectorShort, std::vector<short>, kNumberVector>{"vector<short>", "vector<short>"},
    TypeEntry<kVectorInt, std::vector<int>, kNumberVector>{"vector<int>", "vector<int>"},
    TypeEntry<kVectorUInt64, std::vector<std::uint64_t>, kNumberVector>{"vector<uint64>", "vector<uint64>"},
    TypeEntry<kVectorBool, std::vector<bool>, kNumberVector>{"", "vector<bool>"},
    TypeEntry<kVectorFloat, std::vector<float>, kNumberVector>{"vector<float>", "vector<float>"},
    TypeEntry<kVectorDouble, std::vector<double>, kNumberVector>{"vector<double>", "vector<double>"},
    TypeEntry<kVectorString, std::vector<std::string>, kParameter>{"vector<string>", "vector<string>"},
    TypeEntry<kVectorVectorShort, std::vector<std::vector<short>>, 0>{"", "vector<vector<short>>"},
    TypeEntry<kFlowEvent, FlowEvent, 0>{"", "FlowEvent"},
};

/// Calls `f(entry)` with the TypeEntry of `code`; false (and `f` not called) for an unknown code.
template <class F> constexpr bool VisitType(int code, F&& f) {
    return std::apply([&](const auto&... e) { return ((e.code == code && (f(e), true)) || ...); }, kTypeList);
}

/// Calls `f(entry)` for every entry of the list, in code order.
template <class F> constexpr void ForEachType(F&& f) {
    std::apply([&](const auto&... e) { (f(e), ...); }, kTypeList);
}

/// True when `code` is in the list and its entry has ability `a`.
constexpr bool TypeCan(int code, TypeAbility a) {
    bool can = false;
    VisitType(code, [&](const auto& e) { can = e.can(a); });
    return can;
}

template <class E> constexpr bool kTyped = !std::is_same_v<typename E::type, Untyped>;

/// Calls `f(entry, value)` with `value` cast to a pointer to the code's C++ type (const when
/// `value` is). False, with `f` not called, for an unknown code, a code without a C++ type, or a
/// null `value`.
template <class V, class F> bool Visit(int code, V* value, F&& f) {
    static_assert(std::is_void_v<V>, "Visit takes an untyped pointer");
    if (!value) return false;
    return std::apply(
        [&](const auto&... e) {
            auto one = [&](const auto& entry) {
                using E = std::decay_t<decltype(entry)>;
                if constexpr (kTyped<E>) {
                    using T =
                        std::conditional_t<std::is_const_v<V>, const typename E::type, typename E::type>;
                    if (entry.code != code) return false;
                    f(entry, static_cast<T*>(value));
                    return true;
                } else {
                    return false;
                }
            };
            return (one(e) || ...);
        },
        kTypeList);
}

template <class T> struct IsStdVector : std::false_type {};
template <class T, class A> struct IsStdVector<std::vector<T, A>> : std::true_type {};
/// True for the C++ types of the vector codes.
template <class T> constexpr bool kIsVector = IsStdVector<std::remove_cv_t<T>>::value;

/// True for the codes whose values are vectors.
constexpr bool IsVectorType(int code) {
    bool vector = false;
    VisitType(code, [&](const auto& e) { vector = kIsVector<typename std::decay_t<decltype(e)>::type>; });
    return vector;
}

/// Calls `f(double)` with the value (a number) or every element (a vector of numbers) that `value`
/// holds; nothing for other types. False when the code is not numeric or `value` is null.
template <class F> bool ForEachNumber(int code, const void* value, F&& f) {
    bool numeric = false;
    Visit(code, value, [&](const auto& entry, const auto* v) {
        using E = std::decay_t<decltype(entry)>;
        if constexpr (E::can(kNumeric)) {
            numeric = true;
            if constexpr (kIsVector<typename E::type>) {
                for (auto x : *v) f(static_cast<double>(x));
            } else {
                f(static_cast<double>(*v));
            }
        }
    });
    return numeric;
}

} // namespace pf

/*
 * Maps the framework's type codes to printer text, listing names and C++ type identities, and
 * decides which outputs may be wired to which inputs. A single constant table pairs each code with
 * its two names, and every lookup scans it in order. CodeCppType and CppTypeName cover the C++
 * side; the latter demangles a type name and shortens it for messages. WireCompatible compares
 * codes, and CppCompatible compares C++ types.
 */
#include "pf_type.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <vector>

class FlowEvent;

namespace pf {
namespace {

struct TypeEntry {
    int code;
    // An empty printer text makes PrinterTypeName return "", so the flow-event printer writes
    // nothing for that type in its definition pass.
    const char* printer; // printer text, "" when the printers write nothing
    const char* name;    // listing name
};

// The array's size is deduced from the entries, so adding a row needs no other change.
constexpr std::array kTypes{
    TypeEntry{kNone, "", "none"},
    TypeEntry{kByte, "", "byte"},
    TypeEntry{kSByte, "", "sbyte"},
    TypeEntry{kChar, "", "char"},
    TypeEntry{kUInt16, "uint16", "uint16"},
    TypeEntry{kShort, "short", "short"},
    TypeEntry{kUInt32, "uint32", "uint32"},
    TypeEntry{kInt, "int", "int"},
    TypeEntry{kBool, "bool", "bool"},
    TypeEntry{kFloat, "float", "float"},
    TypeEntry{kDouble, "double", "double"},
    TypeEntry{kUInt64, "uint64", "uint64"},
    TypeEntry{kBitfield, "", "bitfield"},
    TypeEntry{kCString, "c-string", "c-string"},
    TypeEntry{kArray, "", "array"},
    TypeEntry{kStruct, "", "struct"},
    TypeEntry{kKey, "", "key"},
    TypeEntry{kLink, "", "link"},
    TypeEntry{kPointer, "", "pointer"},
    TypeEntry{kString, "string", "string"},
    TypeEntry{kVectorShort, "vector<short>", "vector<short>"},
    TypeEntry{kVectorInt, "vector<int>", "vector<int>"},
    TypeEntry{kVectorUInt64, "vector<uint64>", "vector<uint64>"},
    TypeEntry{kVectorBool, "", "vector<bool>"},
    TypeEntry{kVectorFloat, "vector<float>", "vector<float>"},
    TypeEntry{kVectorDouble, "vector<double>", "vector<double>"},
    TypeEntry{kVectorString, "vector<string>", "vector<string>"},
    TypeEntry{kVectorVectorShort, "", "vector<vector<short>>"},
    TypeEntry{kFlowEvent, "", "FlowEvent"},
};

// A linear scan that returns null for any code not in the table.
const TypeEntry* Find(int code) {
    for (const auto& e : kTypes)
        if (e.code == code) return &e;
    return nullptr;
}

} // namespace

const char* PrinterTypeName(int code) {
    const TypeEntry* e = Find(code);
    return e ? e->printer : "";
}

std::string TypeName(int code) {
    const TypeEntry* e = Find(code);
    // A code outside the table reads, for example, "unknown(99)".
    return e ? e->name : "unknown(" + std::to_string(code) + ")";
}

// Listing names are tried first, then a decimal code: "7x" fails because parsing must reach the
// end, and a number with no table entry gives -1.
int TypeFromName(const std::string& name) {
    for (const auto& e : kTypes)
        if (name == e.name) return e.code;
    int code = -1;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), code);
    if (ec == std::errc() && end == name.data() + name.size() && IsKnownType(code)) return code;
    return -1;
}

bool IsKnownType(int code) {
    return Find(code) != nullptr;
}

// The relation is one-way: a flow-event output may feed a pointer input, but a pointer output may
// not feed a flow-event input.
bool WireCompatible(int output, int input) {
    if (output == input) return true;
    // A host input of type 0 takes any type and learns it from its sender.
    if (input == kNone) return true;
    // A pointer input takes any object pointer: MIDAS events, Pulsegrams and flow events alike.
    return input == kPointer && output == kFlowEvent;
}

CppType CodeCppType(int code) {
    switch (code) {
    case kByte:
    // kBitfield shares uint8_t with kByte, and kCString shares char with kChar. Codes not listed,
    // such as kArray or kStruct, give nullptr.
    case kBitfield:
        return cpp_type<std::uint8_t>();
    case kSByte:
        return cpp_type<std::int8_t>();
    case kChar:
    case kCString:
        return cpp_type<char>();
    case kUInt16:
        return cpp_type<std::uint16_t>();
    case kShort:
        return cpp_type<short>();
    case kUInt32:
        return cpp_type<std::uint32_t>();
    case kInt:
        return cpp_type<int>();
    case kBool:
        return cpp_type<bool>();
    case kFloat:
        return cpp_type<float>();
    case kDouble:
        return cpp_type<double>();
    case kUInt64:
        return cpp_type<std::uint64_t>();
    case kString:
        return cpp_type<std::string>();
    case kVectorShort:
        return cpp_type<std::vector<short>>();
    case kVectorInt:
        return cpp_type<std::vector<int>>();
    case kVectorUInt64:
        return cpp_type<std::vector<std::uint64_t>>();
    case kVectorBool:
        return cpp_type<std::vector<bool>>();
    case kVectorFloat:
        return cpp_type<std::vector<float>>();
    case kVectorDouble:
        return cpp_type<std::vector<double>>();
    case kVectorString:
        return cpp_type<std::vector<std::string>>();
    case kVectorVectorShort:
        return cpp_type<std::vector<std::vector<short>>>();
    case kFlowEvent:
        return cpp_type<FlowEvent>();
    default:
        return nullptr;
    }
}

std::string CppTypeName(CppType type) {
    // A null type reads "undeclared" and typeid(void*) reads "any". The demangled name is
    // allocated with malloc, so the unique_ptr frees it with std::free. If demangling fails, the
    // mangled name is used.
    if (!type) return "undeclared";
    if (*type == typeid(void*)) return "any";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                std::free);
    std::string text = status == 0 && name ? name.get() : type->name();
    // A trailing '*' is dropped, so "std::vector<short>*" reads "std::vector<short>".
    if (!text.empty() && text.back() == '*') text.pop_back();
    // The standard library's own spelling of std::string is long; say what a user wrote.
    for (const std::string& spelled :
         {std::string("std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"),
          std::string("std::basic_string<char, std::char_traits<char>, std::allocator<char> >")}) {
        for (std::size_t at; (at = text.find(spelled)) != std::string::npos;)
            text.replace(at, spelled.size(), "std::string");
    }
    // For "std::vector<short, std::allocator<short> >", the depth count finds the '>' matching
    // allocator's '<' and erases through it, leaving "std::vector<short >". Nested vectors work
    // because depth follows every '<'.
    for (std::size_t at; (at = text.find(", std::allocator<")) != std::string::npos;) {
        // Drop the default allocator argument of a vector: ", std::allocator<T> >" closes it.
        int depth = 0;
        std::size_t end = at + 2;
        for (; end < text.size(); ++end) {
            if (text[end] == '<') ++depth;
            if (text[end] == '>' && --depth == 0) break;
        }
        text.erase(at, end + 1 - at);
    }
    // Removes the space before each '>', so the example above ends as "std::vector<short>".
    for (std::size_t at; (at = text.find(" >")) != std::string::npos;) text.erase(at, 1);
    return text;
}

bool CppCompatible(CppType output, CppType input) {
    // A void* input accepts any output, even a null one; otherwise both must be declared and
    // identical.
    if (input && *input == typeid(void*)) return true;
    return output && input && *output == *input;
}

} // namespace pf

#include "pf_type.h"

#include <array>
#include <charconv>

namespace pf {
namespace {

struct TypeEntry {
    int code;
    const char* printer; // printer text, "" when the printers write nothing
    const char* name;    // listing name
};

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
    return e ? e->name : "unknown(" + std::to_string(code) + ")";
}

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

bool WireCompatible(int output, int input) {
    if (output == input) return true;
    // A host input of type 0 takes any type and learns it from its sender.
    if (input == kNone) return true;
    // A pointer input takes any object pointer: MIDAS events, Pulsegrams and flow events alike.
    return input == kPointer && output == kFlowEvent;
}

} // namespace pf

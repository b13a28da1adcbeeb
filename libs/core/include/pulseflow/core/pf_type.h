#pragma once
/// Type codes of values on inputs, outputs and flow-event properties.

#include <string>
#include <typeinfo>

namespace pf {

/// The type codes. 1 to 10 equal the MIDAS bank type codes of the same types.
enum TypeCode : int {
    kNone = 0,
    kByte = 1,
    kSByte = 2,
    kChar = 3,
    kUInt16 = 4,
    kShort = 5,
    kUInt32 = 6,
    kInt = 7,
    kBool = 8,
    kFloat = 9,
    kDouble = 10,
    kUInt64 = 11,
    kBitfield = 12,
    kCString = 13,
    kArray = 14,
    kStruct = 15,
    kKey = 16,
    kLink = 17,
    kPointer = 18,
    kString = 19,
    kVectorShort = 20,
    kVectorInt = 21,
    kVectorUInt64 = 22,
    kVectorBool = 23,
    kVectorFloat = 24,
    kVectorDouble = 25,
    kVectorString = 26,
    kVectorVectorShort = 27,
    kFlowEvent = 100,
};

/// The text the flow-event printers write for a type ("uint16", "vector<int>", ...); empty for the
/// codes that have none.
const char* PrinterTypeName(int code);

/// A readable name for every code, for listings and messages ("pointer", "FlowEvent", ...).
std::string TypeName(int code);

/// Parses a name as written by TypeName() or PrinterTypeName(), or a plain number; -1 when unknown.
int TypeFromName(const std::string& name);

/// True for the codes listed in the type table.
bool IsKnownType(int code);

/// True when a value of type `output` may be delivered to an input of type `input`: equal codes, or
/// a pointer input (18) fed by any object-pointer output (18 or a flow event, 100), or a host input
/// of type 0, which takes any type and learns it from its sender.
bool WireCompatible(int output, int input);

/// The C++ type of the values on a port, written as the pointer type that a handler receives
/// (`typeid(T*)`, so that `T` may be incomplete). `void*` marks a port that takes any value.
using CppType = const std::type_info*;

/// The CppType of values of type `T`.
template <class T> CppType cpp_type() {
    return &typeid(T*);
}

/// The C++ type that values of `code` have (uint16 → std::uint16_t, c-string → char, 100 →
/// FlowEvent, ...); null for the codes that say nothing about it (0, the pointer code 18 and the
/// ODB structure codes 14 to 17).
CppType CodeCppType(int code);

/// A readable name of a CppType ("TMidasEvent", "std::vector<short>"; "any" for void*; "undeclared"
/// for null).
std::string CppTypeName(CppType type);

/// True when values of C++ type `output` may be delivered to an input that handles `input`: the
/// same type, or an input that takes any value (void*). An undeclared output type never matches a
/// typed input.
bool CppCompatible(CppType output, CppType input);

} // namespace pf

#pragma once
/// Type codes of values on inputs, outputs and flow-event properties.

#include <string>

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

} // namespace pf

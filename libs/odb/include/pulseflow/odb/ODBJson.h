#pragma once
/// Keys of the JSON ODB. A directory is an object; a key "Name" holds its value (a list for an
/// array key) next to the entry "Name/key", an object with the key's MIDAS type code ("type") and,
/// for arrays, "num_values".

#include <pulseflow/odb/ODBPath.h>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace odb {

/// The JSON ODB as parsed: objects keep their members in the order of the text, the order in which
/// MIDAS wrote the keys.
using Json = nlohmann::ordered_json;

/// A node found by an ODB path: the value, and the key's metadata (null for a directory).
struct JsonKey {
    const Json* value = nullptr;
    const Json* meta = nullptr;
    /// Nothing found because a directory before the last component is missing (as libxml2
    /// gives no node set at all for such an XPath expression).
    bool dirMissing = false;
};

/// The node that the XPath form of `path` finds in the XML ODB, looked up in the JSON ODB: the
/// directory of a path that names one (the root for an empty path), else the key, which is a list
/// exactly when the path names an array key. Nothing (value null) when there is no such node.
JsonKey FindJsonKey(const Json& root, const ODBPath& path);

/// The MIDAS type name of a key: the name of its type code, the code in decimal when the code has
/// no name, nothing when the key carries no numeric "type" (or `meta` is null).
std::optional<std::string> JsonTypeName(const Json* meta);

/// The key's "num_values", or nothing when absent or not a number.
std::optional<long long> JsonNumValues(const Json* meta);

/// The text that the XML ODB holds for a JSON value of the MIDAS type `typeName`: numbers in
/// decimal (the "0x" strings of unsigned types included), booleans "y" or "n", strings as they
/// are. Nothing for an empty string, null, a list or an object: a value without text.
std::optional<std::string> JsonText(const Json& value, const std::string& typeName);

} // namespace odb

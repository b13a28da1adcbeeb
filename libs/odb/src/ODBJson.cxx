/*
 * Looks up ODB paths in the JSON layout and turns JSON values and key metadata into the texts and
 * type names of the XML layout. FindJsonKey() walks directory objects by name, then takes the last
 * name as a key beside its "Name/key" metadata object. JsonText() renders scalars so that both
 * layouts yield the same strings.
 */
#include <pulseflow/odb/ODBJson.h>

#include <pulseflow/midas/MidasTypes.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace odb {

namespace {

/// The member `name` of the object `node`, or null.
const Json* Member(const Json& node, const std::string& name) {
    // Non-objects give null, so a key value met where a directory is expected ends the walk.
    if (!node.is_object()) return nullptr;
    const auto it = node.find(name);
    return it == node.end() ? nullptr : &*it;
}

/// True for the MIDAS integer types, whose texts may be hexadecimal numbers: not CHAR, whose values
/// are characters, nor BOOL.
bool IsIntegerType(const std::string& typeName) {
    bool integer = false;
    midas::VisitTypeNamed(typeName, [&](const auto& e) {
        using T = typename std::decay_t<decltype(e)>::type;
        integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;
    });
    return integer;
}

/// "0x" followed by one to sixteen hexadecimal digits.
bool IsHexNumber(const std::string& text) {
    // At most sixteen digits keeps the value within 64 bits for strtoull: "0x1F" passes, "0x" and
    // "1F" do not.
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    for (std::size_t i = 2; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

} // namespace

JsonKey FindJsonKey(const Json& root, const ODBPath& path) {
    if (!root.is_object()) return {};
    const Json* dir = &root;
    // For a path ending in "/", every name is a directory; otherwise all but the last are. No
    // names means the root itself.
    const std::size_t dirs =
        path.endsInDir ? path.names.size() : path.names.size() - (path.names.empty() ? 0 : 1);
    for (std::size_t i = 0; i < dirs; ++i) {
        dir = Member(*dir, path.names[i]);
        // dirMissing is set only when a name before the last is absent or not an object: for /A/K
        // a missing A sets it, for /A/B/ a missing B does not.
        if (!dir || !dir->is_object()) return {nullptr, nullptr, i + 1 < path.names.size()};
    }
    if (dirs == path.names.size()) return {dir, nullptr};

    const std::string& name = path.names.back();
    const Json* value = Member(*dir, name);
    // An object is a directory, not a key, and being a list must match the path: /A/K[2] finds
    // nothing when K holds a single value.
    if (!value || value->is_object() || value->is_array() != path.keyArray) return {};
    const Json* meta = Member(*dir, name + "/key");
    return {value, meta && meta->is_object() ? meta : nullptr};
}

std::optional<std::string> JsonTypeName(const Json* meta) {
    if (!meta) return std::nullopt;
    const Json* type = Member(*meta, "type");
    if (!type || !type->is_number_integer()) return std::nullopt;
    const long long code = type->get<long long>();
    // A code outside the table, such as -1, comes back in decimal as "-1".
    if (code >= 0 && code < midas::kTypeCount) return midas::TypeName(static_cast<std::uint32_t>(code));
    return std::to_string(code);
}

std::optional<long long> JsonNumValues(const Json* meta) {
    const Json* n = meta ? Member(*meta, "num_values") : nullptr;
    if (!n || !n->is_number_integer()) return std::nullopt;
    return n->get<long long>();
}

std::optional<std::string> JsonText(const Json& value, const std::string& typeName) {
    switch (value.type()) {
    case Json::value_t::boolean:
        return std::string(value.get<bool>() ? "y" : "n");
    case Json::value_t::number_integer:
        // Signed and unsigned integers are read in their own types, so large unsigned values are
        // not narrowed.
        return std::to_string(value.get<long long>());
    case Json::value_t::number_unsigned:
        return std::to_string(value.get<unsigned long long>());
    case Json::value_t::number_float:
        return value.dump();
    case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.empty()) return std::nullopt;
        if (IsIntegerType(typeName) && IsHexNumber(text))
            return std::to_string(std::strtoull(text.c_str() + 2, nullptr, 16));
        return text;
    }
    default:
        return std::nullopt;
    }
}

} // namespace odb

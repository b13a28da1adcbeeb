#pragma once
/// Typed queries into the ODB by MIDAS path: the key's MIDAS type selects, through ODBTypeMaps,
/// the storage of its value, the conversion of its text and the value's pf_type codes.

#include <pulseflow/midas/MidasTypes.h>
#include <pulseflow/odb/ODBJson.h>
#include <pulseflow/odb/ODBPath.h>

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

namespace odb {
class ODBDocument;
}

class ODBQuery;

/// One MIDAS type: its name, the pf_type of a single value and of a whole array, and the storage
/// and conversion functions of its element type (null for the types without values).
struct ODBTypeMap {
    const char* name;
    int scalarType;
    int vectorType;
    void (ODBQuery::*destroy)();
    void (ODBQuery::*create)();
    bool (ODBQuery::*convert)(xmlNode*);
    bool (ODBQuery::*convertJson)(const odb::Json&);
};

/// Number of MIDAS type names; their table index is their MIDAS type code.
inline constexpr int kMidasTypeCount = static_cast<int>(midas::kTypeCount);

/// The MIDAS types in the order of their codes, then an entry with an empty name that ends the
/// search.
extern const std::array<ODBTypeMap, kMidasTypeCount + 1> ODBTypeMaps;

/// The entry whose name equals `name` byte for byte; the last (empty) entry when none does or
/// `name` is null.
const ODBTypeMap* FindTypeMap(const char* name);

/// The element type of the whole-array storage of T: unsigned 16 and 32-bit values are kept in the
/// signed vectors that their pf_type codes (vector<short>, vector<int>) name.
template <class T> struct ODBVectorElement { using type = T; };
template <> struct ODBVectorElement<std::uint16_t> { using type = short; };
template <> struct ODBVectorElement<std::uint32_t> { using type = int; };

/// A query for one key, in XML or JSON ODB texts. It owns the storage of the value it found:
/// a single T, or a vector for a whole array, kept across evaluations while the key's type and
/// the form of the path (single value, element, whole array) stay the same, so that a holder of
/// `value` sees each evaluation in place. A query that holds storage is moved, never copied.
class ODBQuery {
public:
    ODBQuery() = default;
    ~ODBQuery();
    ODBQuery(ODBQuery&& other) noexcept;
    ODBQuery& operator=(ODBQuery&& other) noexcept;
    ODBQuery(const ODBQuery&) = delete;
    ODBQuery& operator=(const ODBQuery&) = delete;

    /// Sets `path`, `xpath`, `wholeArray` and `index` from an ODB path; the storage stays.
    void setODBPath(const std::string& odbPath);

    /// Finds the key in the XML document of `context` and converts its value into the storage.
    /// A path along which a directory is missing cannot be resolved; one whose last component
    /// is missing resolves no node. True: `value` points to the storage, whose pf_type is ValueType(). False:
    /// `error` says why; the storage is as it was, except that a key of an unsupported type leaves none.
    bool evaluate(xmlXPathContext* context);
    /// The same on a JSON ODB.
    bool evaluate(const odb::Json& root);
    /// The same on a parsed ODB text of either kind; an unparsed one resolves nothing.
    bool evaluate(const odb::ODBDocument& document);

    /// The pf_type of the storage: the entry's vectorType for a whole array, else its scalarType;
    /// 0 without storage.
    int ValueType() const;

    template <class T> void create();
    template <class T> void destroy();
    template <class T> bool convert(xmlNode* node);
    template <class T> bool convertJson(const odb::Json& node);

    /// One T read from `text` by formatted stream extraction (leading blanks skipped; the 8-bit
    /// types take one character). A string is the text itself. A bool is true for a text starting
    /// with "y", "Y", "t" or "T" or for a non-zero number. No text (null) gives 0 or "".
    template <class T> static T convert_string(const char* text);

    std::string path;
    std::string xpath;
    bool wholeArray = false;
    int index = 0;
    void* value = nullptr;
    std::string error;
    const ODBTypeMap* typeMap = nullptr;

private:
    enum class Form { kSingle, kElement, kWholeArray };
    Form PathForm() const;
    /// Makes the entry of `typeName` the current type, with storage of the path's form. False,
    /// with `error` set, when the type has no values.
    bool SelectType(const char* typeName);
    void Release();
    bool Unresolved();

    odb::ODBPath parsed_;
    Form storageForm_ = Form::kSingle;
};

template <class T> T ODBQuery::convert_string(const char* text) {
    if (!text) return T{};
    if constexpr (std::is_same_v<T, std::string>) {
        return std::string(text);
    } else if constexpr (std::is_same_v<T, bool>) {
        const char* c = text;
        while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
        if (*c == 'y' || *c == 'Y' || *c == 't' || *c == 'T') return true;
        return std::strtol(c, nullptr, 10) != 0;
    } else {
        std::istringstream in{std::string(text)};
        in.imbue(std::locale::classic());
        T v{};
        in >> v;
        return v;
    }
}

/*
 * Reads one ODB key by path into storage typed by the key's MIDAS type. setODBPath parses the path
 * first; evaluate then finds the key, through XPath on the XML form or FindJsonKey on the JSON
 * form. SelectType picks the key's entry in ODBTypeMaps and creates the storage, and that entry's
 * convert or convertJson fills it. The storage is held only as the void pointer value, so its real
 * type is known through typeMap and storageForm_ alone. It is created anew whenever the key's type
 * or the path's form changes, and any holder of the old pointer must then rebind.
 */
#include <pulseflow/odb/ODBQuery.h>

#include <pulseflow/core/pf_type.h>
#include <pulseflow/odb/ODBDocument.h>
#include <pulseflow/odb/ODBJson.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

/// The text of an element: the content of its first child; null without children.
const char* TextOf(const xmlNode* node) {
    return node->children ? reinterpret_cast<const char*>(node->children->content) : nullptr;
}

bool IsValueElement(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), "value") == 0;
}

/// The map of one MIDAS type: storage and conversions of its C++ type, none for a type without values.
template <class E> constexpr ODBTypeMap MapOf(const E& e) {
    using T = typename E::type;
    if constexpr (std::is_same_v<T, pf::Untyped>) {
        return {e.name, e.value, e.array, nullptr, nullptr, nullptr, nullptr};
    } else {
        return {e.name,
                e.value,
                e.array,
                &ODBQuery::destroy<T>,
                &ODBQuery::create<T>,
                &ODBQuery::convert<T>,
                &ODBQuery::convertJson<T>};
    }
}

} // namespace

// Holds one entry per type of midas::kTypeList, followed by a sentinel with an empty name and no
// functions; constinit requires the whole table to be built at compile time.
constinit const std::array<ODBTypeMap, kMidasTypeCount + 1> ODBTypeMaps = std::apply(
    [](const auto&... e) {
        return std::array{MapOf(e)...,
                          ODBTypeMap{"", pf::kNone, pf::kNone, nullptr, nullptr, nullptr, nullptr}};
    },
    midas::kTypeList);

const ODBTypeMap* FindTypeMap(const char* name) {
    const ODBTypeMap* found = &ODBTypeMaps[kMidasTypeCount];
    // The entry is taken by the matching type's code, so each code must equal that type's position
    // in kTypeList; a null or unknown name keeps the sentinel, whose null convert makes SelectType
    // report the type as unsupported.
    if (name) midas::VisitTypeNamed(name, [&](const auto& e) { found = &ODBTypeMaps[e.code]; });
    return found;
}

ODBQuery::~ODBQuery() {
    Release();
}

// Delegates to move assignment, which takes the storage and type map and leaves both null in
// other, so the destructor of other frees nothing.
ODBQuery::ODBQuery(ODBQuery&& other) noexcept {
    *this = std::move(other);
}

ODBQuery& ODBQuery::operator=(ODBQuery&& other) noexcept {
    // Without this check, Release would free the storage that is about to be taken over.
    if (this == &other) return *this;
    Release();
    path = std::move(other.path);
    xpath = std::move(other.xpath);
    wholeArray = other.wholeArray;
    index = other.index;
    // The storage moves together with its type map and form, so destroy later casts it back to the
    // type it was created as.
    value = std::exchange(other.value, nullptr);
    error = std::move(other.error);
    typeMap = std::exchange(other.typeMap, nullptr);
    parsed_ = std::move(other.parsed_);
    storageForm_ = other.storageForm_;
    return *this;
}

void ODBQuery::setODBPath(const std::string& odbPath) {
    // parsed_ is kept for the JSON look-up, which does not use the XPath text.
    parsed_ = odb::ODBPath::Parse(odbPath);
    path = parsed_.path;
    xpath = parsed_.xpath;
    wholeArray = parsed_.wholeArray;
    index = parsed_.index;
}

bool ODBQuery::Unresolved() {
    error = "ODBQuery: Could not resolve ODB path " + path;
    return false;
}

bool ODBQuery::evaluate(xmlXPathContext* context) {
    if (!context || xpath.empty()) return Unresolved();
    xmlXPathObject* result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    // No result, a result that is not a node set, or a missing node set means the expression
    // failed; an empty node set, checked next, means the key is absent.
    if (!result || result->type != XPATH_NODESET || !result->nodesetval) {
        xmlXPathFreeObject(result);
        return Unresolved();
    }
    if (result->nodesetval->nodeNr < 1) {
        xmlXPathFreeObject(result);
        error = "ODBQuery: Could not resolve node for ODB path " + path;
        return false;
    }
    xmlNode* node = result->nodesetval->nodeTab[0];
    // xmlGetProp returns a copy that must be freed; a node without a type attribute gives null,
    // which SelectType maps to the sentinel.
    xmlChar* type = xmlGetProp(node, reinterpret_cast<const xmlChar*>("type"));
    bool ok = SelectType(reinterpret_cast<const char*>(type));
    xmlFree(type);
    // SelectType has just made the storage form match PathForm(), which convert relies on when it
    // casts value.
    if (ok) ok = (this->*typeMap->convert)(node);
    xmlXPathFreeObject(result);
    return ok;
}

bool ODBQuery::evaluate(const odb::Json& root) {
    if (xpath.empty()) return Unresolved();
    const odb::JsonKey key = odb::FindJsonKey(root, parsed_);
    // A missing directory gives the same message as a failed XPath, and a missing key the same as
    // an empty node set.
    if (key.dirMissing) return Unresolved();
    if (!key.value) {
        error = "ODBQuery: Could not resolve node for ODB path " + path;
        return false;
    }
    const std::optional<std::string> type = odb::JsonTypeName(key.meta);
    if (!SelectType(type ? type->c_str() : nullptr)) return false;
    return (this->*typeMap->convertJson)(*key.value);
}

bool ODBQuery::evaluate(const odb::ODBDocument& document) {
    // The JSON form is used whenever the document has one.
    if (document.Json()) return evaluate(*document.Json());
    return evaluate(document.XPathContext());
}

int ODBQuery::ValueType() const {
    if (!value || !typeMap) return pf::kNone;
    return storageForm_ == Form::kWholeArray ? typeMap->vectorType : typeMap->scalarType;
}

ODBQuery::Form ODBQuery::PathForm() const {
    // Since index is one above the element number, 0 means the path names no element.
    return wholeArray ? Form::kWholeArray : index != 0 ? Form::kElement : Form::kSingle;
}

bool ODBQuery::SelectType(const char* typeName) {
    const ODBTypeMap* entry = FindTypeMap(typeName);
    // Release runs before typeMap changes, so destroy still casts the old storage to its old type.
    if (entry != typeMap) {
        Release();
        typeMap = entry;
        if (entry->create) (this->*entry->create)();
    } else if (value && storageForm_ != PathForm()) {
        // The same type in another form: the holders of the old storage are rebound by the caller.
        Release();
        (this->*entry->create)();
    }
    // For a type without functions create never ran, so value stays null and ValueType() gives
    // kNone.
    if (!typeMap->convert) {
        error = std::string("MIDAS ODB type ") + typeMap->name + " not supported";
        return false;
    }
    return true;
}

void ODBQuery::Release() {
    if (value && typeMap && typeMap->destroy) (this->*typeMap->destroy)();
    value = nullptr;
}

template <class T> void ODBQuery::create() {
    // The form is recorded at creation, so destroy deletes the right type even after setODBPath
    // changes the path.
    storageForm_ = PathForm();
    if (storageForm_ == Form::kWholeArray)
        value = new std::vector<typename ODBVectorElement<T>::type>();
    else
        value = new T();
}

template <class T> void ODBQuery::destroy() {
    if (storageForm_ == Form::kWholeArray)
        delete static_cast<std::vector<typename ODBVectorElement<T>::type>*>(value);
    else
        delete static_cast<T*>(value);
    value = nullptr;
}

template <class T> bool ODBQuery::convert(xmlNode* node) {
    using Element = typename ODBVectorElement<T>::type;
    // wholeArray and index come from the current path; SelectType has made the storage match them
    // before this runs.
    if (wholeArray) {
        auto& values = *static_cast<std::vector<Element>*>(value);
        values.clear();
        for (const xmlNode* child = node->children; child; child = child->next)
            if (IsValueElement(child))
                values.push_back(static_cast<Element>(convert_string<T>(TextOf(child))));
    } else if (index != 0) {
        int count = 0;
        // Only <value> children count, text and other nodes are skipped; with fewer than index of
        // them the stored value keeps its old content. Example: index 4 takes the fourth <value>,
        // element 3.
        for (const xmlNode* child = node->children; child && count < index; child = child->next) {
            if (!IsValueElement(child)) continue;
            if (++count == index) *static_cast<T*>(value) = convert_string<T>(TextOf(child));
        }
    } else {
        *static_cast<T*>(value) = convert_string<T>(TextOf(node));
    }
    return true;
}

template <class T> bool ODBQuery::convertJson(const odb::Json& node) {
    using Element = typename ODBVectorElement<T>::type;
    auto read = [this](const odb::Json& item) {
        // Each item's text comes from JsonText under the key's type name; without text,
        // convert_string gets null.
        const std::optional<std::string> text = odb::JsonText(item, typeMap->name);
        return convert_string<T>(text ? text->c_str() : nullptr);
    };
    if (wholeArray) {
        auto& values = *static_cast<std::vector<Element>*>(value);
        values.clear();
        // A node that is not an array leaves the vector empty.
        if (node.is_array())
            for (const odb::Json& item : node) values.push_back(static_cast<Element>(read(item)));
    } else if (index != 0) {
        // An index out of range or not positive leaves the value unchanged; index 4 reads node[3].
        if (node.is_array() && index > 0 && static_cast<std::size_t>(index) <= node.size())
            *static_cast<T*>(value) = read(node[static_cast<std::size_t>(index) - 1]);
    } else {
        *static_cast<T*>(value) = read(node);
    }
    return true;
}

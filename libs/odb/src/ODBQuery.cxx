#include <pulseflow/odb/ODBQuery.h>

#include <pulseflow/odb/ODBDocument.h>
#include <pulseflow/odb/ODBJson.h>
#include <pulseflow/core/pf_type.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <optional>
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

template <class T> constexpr ODBTypeMap Entry(const char* name, int scalarType, int vectorType) {
    return {name,
            scalarType,
            vectorType,
            &ODBQuery::destroy<T>,
            &ODBQuery::create<T>,
            &ODBQuery::convert<T>,
            &ODBQuery::convertJson<T>};
}

constexpr ODBTypeMap NoValue(const char* name, int scalarType) {
    return {name, scalarType, pf::kNone, nullptr, nullptr, nullptr, nullptr};
}

} // namespace

const ODBTypeMap ODBTypeMaps[kMidasTypeCount + 1] = {
    NoValue("NULL", pf::kNone),
    Entry<std::uint8_t>("BYTE", pf::kByte, pf::kNone),
    Entry<std::int8_t>("SBYTE", pf::kSByte, pf::kNone),
    Entry<char>("CHAR", pf::kChar, pf::kNone),
    Entry<std::uint16_t>("WORD", pf::kUInt16, pf::kVectorShort),
    Entry<std::int16_t>("SHORT", pf::kShort, pf::kVectorShort),
    Entry<std::uint32_t>("DWORD", pf::kUInt32, pf::kVectorInt),
    Entry<std::int32_t>("INT", pf::kInt, pf::kVectorInt),
    Entry<bool>("BOOL", pf::kBool, pf::kVectorBool),
    Entry<float>("FLOAT", pf::kFloat, pf::kVectorFloat),
    Entry<double>("DOUBLE", pf::kDouble, pf::kVectorDouble),
    Entry<std::uint8_t>("BITFIELD", pf::kBitfield, pf::kNone),
    Entry<std::string>("STRING", pf::kString, pf::kVectorString),
    NoValue("ARRAY", pf::kArray),
    NoValue("STRUCT", pf::kStruct),
    NoValue("KEY", pf::kKey),
    NoValue("LINK", pf::kLink),
    NoValue("", pf::kNone),
};

const ODBTypeMap* FindTypeMap(const char* name) {
    if (name)
        for (int i = 0; i < kMidasTypeCount; ++i)
            if (std::strcmp(ODBTypeMaps[i].name, name) == 0) return &ODBTypeMaps[i];
    return &ODBTypeMaps[kMidasTypeCount];
}

ODBQuery::~ODBQuery() {
    Release();
}

ODBQuery::ODBQuery(ODBQuery&& other) noexcept {
    *this = std::move(other);
}

ODBQuery& ODBQuery::operator=(ODBQuery&& other) noexcept {
    if (this == &other) return *this;
    Release();
    path = std::move(other.path);
    xpath = std::move(other.xpath);
    wholeArray = other.wholeArray;
    index = other.index;
    value = std::exchange(other.value, nullptr);
    error = std::move(other.error);
    typeMap = std::exchange(other.typeMap, nullptr);
    parsed_ = std::move(other.parsed_);
    storageForm_ = other.storageForm_;
    return *this;
}

void ODBQuery::setODBPath(const std::string& odbPath) {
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
    xmlChar* type = xmlGetProp(node, reinterpret_cast<const xmlChar*>("type"));
    bool ok = SelectType(reinterpret_cast<const char*>(type));
    xmlFree(type);
    if (ok) ok = (this->*typeMap->convert)(node);
    xmlXPathFreeObject(result);
    return ok;
}

bool ODBQuery::evaluate(const odb::Json& root) {
    if (xpath.empty()) return Unresolved();
    const odb::JsonKey key = odb::FindJsonKey(root, parsed_);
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
    if (document.Json()) return evaluate(*document.Json());
    return evaluate(document.XPathContext());
}

int ODBQuery::ValueType() const {
    if (!value || !typeMap) return pf::kNone;
    return storageForm_ == Form::kWholeArray ? typeMap->vectorType : typeMap->scalarType;
}

ODBQuery::Form ODBQuery::PathForm() const {
    return wholeArray ? Form::kWholeArray : index != 0 ? Form::kElement : Form::kSingle;
}

bool ODBQuery::SelectType(const char* typeName) {
    const ODBTypeMap* entry = FindTypeMap(typeName);
    if (entry != typeMap) {
        Release();
        typeMap = entry;
        if (entry->create) (this->*entry->create)();
    } else if (value && storageForm_ != PathForm()) {
        // The same type in another form: the holders of the old storage are rebound by the caller.
        Release();
        (this->*entry->create)();
    }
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
    if (wholeArray) {
        auto& values = *static_cast<std::vector<Element>*>(value);
        values.clear();
        for (const xmlNode* child = node->children; child; child = child->next)
            if (IsValueElement(child))
                values.push_back(static_cast<Element>(convert_string<T>(TextOf(child))));
    } else if (index != 0) {
        int count = 0;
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
        const std::optional<std::string> text = odb::JsonText(item, typeMap->name);
        return convert_string<T>(text ? text->c_str() : nullptr);
    };
    if (wholeArray) {
        auto& values = *static_cast<std::vector<Element>*>(value);
        values.clear();
        if (node.is_array())
            for (const odb::Json& item : node) values.push_back(static_cast<Element>(read(item)));
    } else if (index != 0) {
        if (node.is_array() && index > 0 && static_cast<std::size_t>(index) <= node.size())
            *static_cast<T*>(value) = read(node[static_cast<std::size_t>(index) - 1]);
    } else {
        *static_cast<T*>(value) = read(node);
    }
    return true;
}

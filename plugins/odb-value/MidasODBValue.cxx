#include "MidasODBValue.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/MidasTypes.h>
#include <pulseflow/odb/ODBDocument.h>
#include <pulseflow/odb/ODBJson.h>
#include <pulseflow/odb/ODBLookup.h>
#include <pulseflow/odb/ODBQuery.h>

#include <libxml/parser.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <type_traits>

namespace {

/// The number that atoi reads from `text`, clipped to the int range.
int ToInt(const std::string& text) {
    return static_cast<int>(std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT_MIN, INT_MAX));
}

/// A DWORD text: as atoi reads it, held in 32 bits; values up to 4294967295 stay exact.
std::uint32_t ToDword(const std::string& text) {
    return static_cast<std::uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

/// As atof reads it, narrowed to float; beyond the float range it becomes an infinity.
float ToFloat(const std::string& text) {
    const double d = std::strtod(text.c_str(), nullptr);
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

double ToDouble(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

bool ToBool(const std::string& text) {
    return text == "y";
}

std::string ToText(const std::string& text) {
    return text;
}

/// The conversion of a text to a value of C++ type T: INT, DWORD, FLOAT, DOUBLE and BOOL keys are
/// told apart by their types; null for the others, whose keys are sent as text.
template <class T> constexpr auto TextConversion() {
    if constexpr (std::is_same_v<T, std::int32_t>)
        return &ToInt;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return &ToDword;
    else if constexpr (std::is_same_v<T, float>)
        return &ToFloat;
    else if constexpr (std::is_same_v<T, double>)
        return &ToDouble;
    else if constexpr (std::is_same_v<T, bool>)
        return &ToBool;
    else
        return nullptr;
}

/// Calls `f(entry)` with the MIDAS type entry named `typeName` when its texts are converted; false
/// (and `f` not called) for a key sent as text.
template <class F> bool VisitConverted(const std::string& typeName, F&& f) {
    bool converted = false;
    midas::VisitTypeNamed(typeName, [&](const auto& e) {
        using T = typename std::decay_t<decltype(e)>::type;
        if constexpr (!std::is_null_pointer_v<decltype(TextConversion<T>())>) {
            converted = true;
            f(e);
        }
    });
    return converted;
}

/// Calls `f` with the conversion of a text of MIDAS type `typeName` and a value of its whole-array
/// element type (unsigned values kept in the signed vectors, as ODB queries keep them).
template <class F> void WithConversion(const std::string& typeName, F f) {
    const bool converted = VisitConverted(typeName, [&](const auto& e) {
        using T = typename std::decay_t<decltype(e)>::type;
        f(TextConversion<T>(), typename ODBVectorElement<T>::type{});
    });
    if (!converted) f(ToText, std::string{});
}

template <class T, class F> std::vector<T> Convert(const std::vector<std::string>& texts, F convert) {
    std::vector<T> values;
    values.reserve(texts.size());
    for (const std::string& t : texts) values.push_back(static_cast<T>(convert(t)));
    return values;
}

/// The first node that `expression` finds, or null.
xmlNode* FirstNode(xmlXPathContext* context, const std::string& expression) {
    xmlXPathObject* result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context);
    xmlNode* node = nullptr;
    if (result && result->type == XPATH_NODESET && result->nodesetval && result->nodesetval->nodeNr > 0)
        node = result->nodesetval->nodeTab[0];
    xmlXPathFreeObject(result);
    return node;
}

/// The attribute `name` of `node`, or nothing.
std::optional<std::string> Attribute(xmlNode* node, const char* name) {
    xmlChar* text = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!text) return std::nullopt;
    std::string s(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return s;
}

/// For each child of `element`: the text of the children from that one to the last.
void AppendTexts(xmlNode* element, std::vector<std::string>& texts) {
    for (xmlNode* child = element->children; child; child = child->next) {
        xmlChar* text = xmlNodeListGetString(element->doc, child, 1);
        if (!text) continue;
        texts.emplace_back(reinterpret_cast<const char*>(text));
        xmlFree(text);
    }
}

/// The number of "value" elements among the children of `key`.
long long CountValues(const xmlNode* key) {
    long long n = 0;
    for (const xmlNode* child = key->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE &&
            std::strcmp(reinterpret_cast<const char*>(child->name), "value") == 0)
            ++n;
    return n;
}

} // namespace

MidasODBValue::MidasODBValue(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Extract a value from Midas ODB string";
    inputs.emplace_back("odb", pf::handler<&MidasODBValue::processODB>(), pf::kCString, "Midas ODB string");
    inputs.emplace_back("path", pf::handler<&MidasODBValue::setPath>(), pf::kString,
                        "ODB Path for the value (Use index in [] for an array value, use [*] for the whole "
                        "array as a vector");
    outputs.emplace_back("value", pf::kString, "");
    std::cout << GetName() << " instantiated" << std::endl;
}

MidasODBValue::~MidasODBValue() {
    std::cout << GetName() << " deleted" << std::endl;
}

void MidasODBValue::Init() {
    xmlInitParser();
}

void MidasODBValue::setPath(std::string* path) {
    if (!path) return;
    path_ = odb::ODBPath::Parse(*path);
    xpath = path_.xpath;
    wholeArray = path_.wholeArray;
    index = path_.index;
    suffix.clear();
    if (wholeArray)
        suffix = "/value[";
    else if (index != 0)
        suffix = "/value[" + std::to_string(index) + "]";
}

void MidasODBValue::processODB(char* text) {
    const odb::ODBDocument document(text);
    Found found;
    if (document.Json())
        found = FindJson(*document.Json());
    else if (document.XPathContext())
        found = FindXml(document.XPathContext());
    if (!found.typeName) {
        if (!path_.path.empty() && (document.Json() || document.XPathContext()))
            ReportWarning("ODB path " + path_.path + " resolved nothing; nothing was sent" +
                          odb::DidYouMean(document, path_.path));
        return;
    }

    int type = wholeArray ? pf::kVectorString : pf::kString;
    VisitConverted(*found.typeName, [&](const auto& e) { type = wholeArray ? e.array : e.value; });
    if (outputs[0].pf_type != type) {
        outputs[0].pf_type = type;
        RefreshReceivers(0);
    }
    if (found.send) Send(*found.typeName, found.texts);
}

MidasODBValue::Found MidasODBValue::FindXml(xmlXPathContext* context) const {
    Found found;
    if (xpath.empty()) return found;
    xmlNode* key = FirstNode(context, xpath);
    if (!key) return found;
    found.typeName = Attribute(key, "type");
    if (!found.typeName) return found;

    if (wholeArray) {
        const std::optional<std::string> numValues = Attribute(key, "num_values");
        if (!numValues) return found;
        // Elements beyond the key's own "value" children cannot be found.
        const long long n = std::min<long long>(ToInt(*numValues), CountValues(key));
        for (long long i = 1; i <= n; ++i)
            if (xmlNode* element = FirstNode(context, xpath + suffix + std::to_string(i) + "]"))
                AppendTexts(element, found.texts);
    } else {
        xmlNode* element = suffix.empty() ? key : FirstNode(context, xpath + suffix);
        if (!element) return found;
        AppendTexts(element, found.texts);
    }
    found.send = true;
    return found;
}

MidasODBValue::Found MidasODBValue::FindJson(const odb::Json& root) const {
    Found found;
    if (xpath.empty()) return found;
    const odb::JsonKey key = odb::FindJsonKey(root, path_);
    if (!key.value) return found;
    found.typeName = odb::JsonTypeName(key.meta);
    if (!found.typeName) return found;

    auto append = [&](const odb::Json& item) {
        if (std::optional<std::string> text = odb::JsonText(item, *found.typeName))
            found.texts.push_back(std::move(*text));
    };
    const odb::Json& v = *key.value;
    if (wholeArray) {
        const std::optional<long long> numValues = odb::JsonNumValues(key.meta);
        if (!numValues) return found;
        const long long n = std::min<long long>(*numValues, static_cast<long long>(v.size()));
        for (long long i = 0; i < n; ++i) append(v[static_cast<std::size_t>(i)]);
    } else if (index != 0) {
        if (index < 1 || static_cast<std::size_t>(index) > v.size()) return found;
        append(v[static_cast<std::size_t>(index) - 1]);
    } else {
        append(v);
    }
    found.send = true;
    return found;
}

template <class T> void MidasODBValue::SendValue(T v) {
    value = &v;
    SendOutput(0, &v);
    value = nullptr;
}

void MidasODBValue::Send(const std::string& typeName, const std::vector<std::string>& texts) {
    WithConversion(typeName, [&](auto convert, auto element) {
        if (wholeArray) {
            SendValue(Convert<decltype(element)>(texts, convert));
            return;
        }
        for (const std::string& t : texts) SendValue(convert(t));
    });
}

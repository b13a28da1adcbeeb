/*
 * Pulls the run number out of a MIDAS ODB dump. OdbRunNumber bounds the text and picks the XML or
 * JSON reader by its first non-blank character. Each reader finds Runinfo's Run number and accepts
 * it only as an unsigned value that fits 32 bits.
 */
#include "OdbRunNumber.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace {

constexpr const char* kRunNumberPath = "/odb/dir[@name='Runinfo']/key[@name='Run number']";

std::optional<std::uint32_t> FromText(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    std::uint32_t value = 0;
    // from_chars on an unsigned type takes no sign and must use every trimmed character. So "42"
    // or " 42\n" gives 42, while "42x", "-1" and "4294967296" give nothing.
    auto r = std::from_chars(text.data() + first, text.data() + last + 1, value);
    if (r.ec != std::errc() || r.ptr != text.data() + last + 1) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> FromXml(std::string_view text) {
    // xmlReadMemory takes its length as an int.
    if (text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
    xmlInitParser();
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "odb.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        &xmlFreeDoc);
    if (!doc) return std::nullopt;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(doc.get()),
                                                                             &xmlXPathFreeContext);
    if (!context) return std::nullopt;
    // The three owners are freed in reverse order: the XPath result, then its context, then the
    // document its nodes belong to.
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(kRunNumberPath), context.get()),
        &xmlXPathFreeObject);
    // Zero matching keys, or more than one, count as missing.
    if (!found || !found->nodesetval || found->nodesetval->nodeNr != 1) return std::nullopt;
    xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
    if (!content) return std::nullopt;
    std::optional<std::uint32_t> run = FromText(reinterpret_cast<const char*>(content));
    // The content is a copy that the caller must free, so it is freed once it has been parsed.
    xmlFree(content);
    return run;
}

std::optional<std::uint32_t> FromJson(std::string_view text) {
    // Without exceptions, bad text yields a discarded value, which then fails the object test.
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object()) return std::nullopt;
    auto info = root.find("Runinfo");
    if (info == root.end() || !info->is_object()) return std::nullopt;
    auto run = info->find("Run number");
    // A negative, fractional or string value is not an unsigned number.
    if (run == info->end() || !run->is_number_unsigned()) return std::nullopt;
    const auto value = run->get<std::uint64_t>();
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::optional<std::uint32_t> OdbRunNumber(const char* text, std::size_t size) {
    if (!text) return std::nullopt;
    // strnlen stops at the first NUL within size bytes.
    std::string_view odb(text, strnlen(text, size));
    const size_t first = odb.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    if (odb[first] == '<') return FromXml(odb);
    if (odb[first] == '{') return FromJson(odb);
    return std::nullopt;
}

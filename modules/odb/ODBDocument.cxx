/*
 * Parses an ODB text as XML or JSON and owns the libxml2 document, its XPath context and the JSON
 * tree until destruction.
 */
#include "ODBDocument.h"

#include <libxml/parser.h>
#include <nlohmann/json.hpp>

namespace odb {

namespace {

/// Makes `handler` a callback that drops every libxml2 error report (the callback's parameter
/// types differ between libxml2 versions).
template <class R, class U, class E> void Silence(R (*&handler)(U, E)) {
    handler = [](U, E) {};
}

} // namespace

ODBDocument::ODBDocument(const char* text, Format format) {
    if (!text) return;
    if (format == Format::kDetect) {
        const char* c = text;
        while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') ++c;
        format = *c == '{' ? Format::kJson : Format::kXml;
    }
    if (format == Format::kJson)
        ParseJson(text);
    else
        ParseXml(text);
}

ODBDocument::~ODBDocument() {
    if (context_) xmlXPathFreeContext(context_);
    if (doc_) xmlFreeDoc(doc_);
}

void ODBDocument::ParseXml(const char* text) {
    xmlInitParser();
    doc_ = xmlReadDoc(reinterpret_cast<const xmlChar*>(text), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc_) return;
    context_ = xmlXPathNewContext(doc_);
    // Silencing the context keeps later XPath query errors from being printed too.
    if (context_) Silence(context_->error);
}

void ODBDocument::ParseJson(const char* text) {
    auto json = std::make_unique<nlohmann::json>(nlohmann::json::parse(text, nullptr, false));
    // With exceptions off, malformed text yields a discarded value and json_ stays null.
    if (!json->is_discarded()) json_ = std::move(json);
}

} // namespace odb

/*
 * Parses one ODB text into a libxml2 document with an XPath context, or into an ordered JSON
 * value, as the format or the first non-blank character selects. A failed parse leaves the pointer
 * null and the reason in error_, so Parsed() is false. An XML document whose top element is not
 * <odb> keeps its context and only sets Error().
 */
#include <pulseflow/odb/ODBDocument.h>

#include <libxml/parser.h>
#include <nlohmann/json.hpp>

#include <cstring>

namespace odb {

namespace {

/// Makes `handler` a callback that drops every libxml2 error report (the callback's parameter
/// types differ between libxml2 versions).
template <class R, class U, class E> void Silence(R (*&handler)(U, E)) {
    // The captureless lambda converts to the function pointer that the field holds; U and E are
    // deduced from the field's own type.
    handler = [](U, E) {};
}

/// The parser's last error as one line: "line N: message".
std::string XmlError(const xmlError* error) {
    if (!error || !error->message) return "not well-formed XML";
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return "line " + std::to_string(error->line) + ": " + message;
}

} // namespace

ODBDocument::ODBDocument(const char* text, Format format) {
    if (!text) {
        error_ = "no text";
        return;
    }
    if (format == Format::kDetect) {
        const char* c = text;
        while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') ++c;
        // Blanks, tabs and line ends are skipped: "  {..." gives kJson, while "<?xml" or an empty
        // text gives kXml.
        format = *c == '{' ? Format::kJson : Format::kXml;
    }
    if (format == Format::kJson)
        ParseJson(text);
    else
        ParseXml(text);
}

ODBDocument::~ODBDocument() {
    // The XPath context is freed before the document it points into.
    if (context_) xmlXPathFreeContext(context_);
    if (doc_) xmlFreeDoc(doc_);
}

void ODBDocument::ParseXml(const char* text) {
    xmlInitParser();
    xmlParserCtxt* parser = xmlNewParserCtxt();
    if (!parser) {
        error_ = "out of memory";
        return;
    }
    doc_ = xmlCtxtReadDoc(parser, reinterpret_cast<const xmlChar*>(text), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The error is read before the parser context that holds it is freed.
    if (!doc_) error_ = XmlError(xmlCtxtGetLastError(parser));
    xmlFreeParserCtxt(parser);
    if (!doc_) return;
    context_ = xmlXPathNewContext(doc_);
    if (context_) Silence(context_->error);
    const xmlNode* top = xmlDocGetRootElement(doc_);
    if (!top || std::strcmp(reinterpret_cast<const char*>(top->name), "odb") != 0)
        error_ = std::string("the document element is <") +
                 (top ? reinterpret_cast<const char*>(top->name) : "") + ">, not <odb>";
}

void ODBDocument::ParseJson(const char* text) {
    try {
        json_ = std::make_unique<odb::Json>(odb::Json::parse(text));
    } catch (const odb::Json::exception& e) {
        error_ = e.what();
        return;
    }
    if (!json_->is_object()) error_ = "the JSON text is not an object";
}

} // namespace odb

#pragma once
/// One ODB text, parsed: the XML ODB (with an XPath context on it) or the JSON ODB of current
/// MIDAS versions. Both serve one delivery of the text and are released with the document.

#include <pulseflow/odb/ODBJson.h>

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>

namespace odb {

class ODBDocument {
public:
    enum class Format { kDetect, kXml, kJson };

    /// Parses the NUL-terminated `text`. kDetect reads it as JSON when its first non-blank
    /// character is "{", as XML otherwise. A null or malformed text gives a document that is
    /// neither (Parsed() false). The parsers write no messages and fetch nothing from outside.
    explicit ODBDocument(const char* text, Format format = Format::kDetect);
    ~ODBDocument();
    ODBDocument(const ODBDocument&) = delete;
    ODBDocument& operator=(const ODBDocument&) = delete;

    bool Parsed() const { return context_ || json_; }
    /// Why the text is not an ODB: the parser's message (with the line of an XML error), a document
    /// element other than "odb", a JSON text that is not an object. Empty for an ODB.
    const std::string& Error() const { return error_; }
    /// The XPath context on the XML document, or null.
    xmlXPathContext* XPathContext() const { return context_; }
    /// The XML document, or null.
    xmlDoc* Xml() const { return context_ ? doc_ : nullptr; }
    /// The JSON document, or null.
    const odb::Json* Json() const { return json_.get(); }

private:
    void ParseXml(const char* text);
    void ParseJson(const char* text);

    xmlDoc* doc_ = nullptr;
    xmlXPathContext* context_ = nullptr;
    std::unique_ptr<odb::Json> json_;
    std::string error_;
};

} // namespace odb

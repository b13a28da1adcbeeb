#pragma once
/// One ODB text, parsed: the XML ODB (with an XPath context on it) or the JSON ODB of current
/// MIDAS versions. Both serve one delivery of the text and are released with the document.

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <nlohmann/json_fwd.hpp>

#include <memory>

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
    /// The XPath context on the XML document, or null.
    xmlXPathContext* XPathContext() const { return context_; }
    /// The JSON document, or null.
    const nlohmann::json* Json() const { return json_.get(); }

private:
    void ParseXml(const char* text);
    void ParseJson(const char* text);

    xmlDoc* doc_ = nullptr;
    xmlXPathContext* context_ = nullptr;
    std::unique_ptr<nlohmann::json> json_;
};

} // namespace odb

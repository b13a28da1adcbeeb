/*
 * Turns an ODB path text into the names it walks, an XPath expression that selects the matching
 * node in the XML form of an ODB dump, and the element it asks for. Parse splits the text on '/'
 * and treats every component followed by a slash as a directory and the last as a key or key
 * array. It quotes each name with XPathLiteral and reads any element number with ReadIndex.
 */
#include <pulseflow/odb/ODBPath.h>

#include <climits>
#include <cstdlib>

namespace odb {

namespace {

/// The number at the start of `text` as atoi reads it (optional sign, decimal digits), clipped so
/// that adding one stays an int.
int ReadIndex(const char* text) {
    const long long n = std::strtoll(text, nullptr, 10);
    if (n >= INT_MAX) return INT_MAX - 1;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

} // namespace

std::string XPathLiteral(const std::string& name) {
    // A name without double quotes is put in double quotes, otherwise one without single quotes in
    // single quotes, because an XPath 1.0 literal cannot escape its own quote character.
    if (name.find('"') == std::string::npos) return '"' + name + '"';
    if (name.find('\'') == std::string::npos) return '\'' + name + '\'';
    // Both quote characters: double-quoted pieces joined with '"'.
    std::string literal = "concat(";
    std::size_t start = 0;
    // Example: a"b'c gives concat("a", '"', "b'c"); the last piece runs to the end of the name
    // because substr clips the length npos - start.
    for (;;) {
        const std::size_t quote = name.find('"', start);
        literal += '"' + name.substr(start, quote - start) + '"';
        if (quote == std::string::npos) break;
        literal += ", '\"', ";
        start = quote + 1;
    }
    return literal + ")";
}

ODBPath ODBPath::Parse(const std::string& text) {
    ODBPath p;
    p.path = text;
    if (!p.path.empty() && p.path.front() == '"') p.path.erase(0, 1);
    if (!p.path.empty() && p.path.back() == '"') p.path.pop_back();
    p.xpath = "/odb";

    const std::string& path = p.path;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t slash = path.find('/', pos);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        std::string name = path.substr(pos, end - pos);
        pos = end + 1;
        // Empty pieces from a leading, trailing or doubled slash are skipped, so "/a//b" names
        // only a and b.
        if (name.empty()) continue;
        // A name longer than kMaxComponent ends the parse; the components read before it stay.
        if (name.size() > kMaxComponent) break;

        p.index = 0;
        p.keyArray = false;
        // Only the text after the last slash can be a key, so a trailing slash makes even the last
        // name a directory.
        p.endsInDir = slash != std::string::npos;
        if (p.endsInDir) {
            p.xpath += "/dir";
        } else if (name.back() == ']') {
            p.xpath += "/keyarray";
            p.keyArray = true;
            const std::size_t open = name.rfind('[');
            if (open != std::string::npos && open > 0) {
                if (name[open + 1] == '*')
                    p.wholeArray = true;
                else
                    p.index = ReadIndex(name.c_str() + open + 1) + 1;
                name.erase(open);
            }
        } else {
            p.xpath += "/key";
        }
        p.xpath += "[@name=" + XPathLiteral(name) + "]";
        p.names.push_back(std::move(name));
    }
    return p;
}

} // namespace odb

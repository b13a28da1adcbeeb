#pragma once
/// MIDAS ODB paths ("/Dir/Sub/Key", "/Dir/Array[2]", "/Dir/Array[*]") and their XPath form on the
/// XML ODB layout (odb, dir, key and keyarray elements, each named by its "name" attribute).

#include <string>
#include <vector>

namespace odb {

/// One ODB path, translated.
struct ODBPath {
    /// The path without enclosing double quotes.
    std::string path;
    /// "/odb", then "/dir", "/key" or "/keyarray" with a [@name=...] predicate per component.
    std::string xpath;
    /// The names of the translated components, in order (the last one without its "[...]").
    std::vector<std::string> names;
    /// The last translated component was followed by "/": the path names a directory.
    bool endsInDir = false;
    /// The last component ended in "]": the path names an array key.
    bool keyArray = false;
    /// The element part was "[*]": the value is the whole array.
    bool wholeArray = false;
    /// 0: no element index; otherwise the element index plus one.
    int index = 0;

    /// Translates `text`: a leading double quote is dropped, then a trailing one; empty
    /// components (leading, trailing or doubled "/") are skipped; a component longer than
    /// kMaxComponent characters ends the translation, dropping it and all that follows. A last
    /// component ending in "]" is an array key; its "[" (the last one that is not its first
    /// character) starts "*" for the whole array or an index read as atoi reads it.
    static ODBPath Parse(const std::string& text);

    static constexpr std::size_t kMaxComponent = 126;
};

/// `name` as an XPath string literal: in double quotes, in single quotes when it holds a double
/// quote, or as a concat() of pieces when it holds both, so no name changes the expression.
std::string XPathLiteral(const std::string& name);

} // namespace odb

#pragma once
/// The ODB of one parsed text as a tree of directories and keys, the same for the XML and the JSON
/// layout: what listings, look-ups without regard to case and suggestions of paths work on.

#include <pulseflow/midas/MidasTypes.h>
#include <pulseflow/odb/ODBDocument.h>

#include <string>
#include <vector>

namespace odb {

/// One entry of the ODB: a directory with its entries, or a key with its MIDAS type and values.
struct ODBEntry {
    std::string name;
    bool dir = false;
    /// A keyarray (XML) or a list (JSON): its values are elements, even when there is one.
    bool array = false;
    /// The MIDAS type name ("INT", "STRING", "LINK", ...); empty for a directory and for a key
    /// that carries none.
    std::string type;
    /// The text of each value as the XML ODB holds it (JSON values converted as JsonText() does;
    /// a value without text is ""). A single key has one; a LINK's value is the path it points to.
    std::vector<std::string> values;
    /// A directory's entries, in the order of the text.
    std::vector<ODBEntry> entries;

    bool IsLink() const { return !dir && type == midas::TypeName(TID_LINK); }
};

/// The tree of a parsed ODB text. An unparsed document, or one that is not an ODB (see
/// ODBDocument::Error()), gives an empty root directory.
class ODBTree {
public:
    explicit ODBTree(const ODBDocument& document);

    /// The root directory "/".
    const ODBEntry& Root() const { return root_; }
    /// Why the tree lacks part of the text: directories nested deeper than kMaxDepth (their
    /// entries are left out). Empty otherwise.
    const std::string& Error() const { return error_; }

    /// The deepest directory nesting read; MIDAS itself allows far less.
    static constexpr int kMaxDepth = 256;

private:
    ODBEntry root_;
    std::string error_;
};

} // namespace odb

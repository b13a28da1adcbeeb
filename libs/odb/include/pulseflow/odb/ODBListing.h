#pragma once
/// The text listing of an ODB tree, in the manner of the MIDAS ODB editor: one line per key with
/// its name, type and value, the entries of a directory indented below it, the elements of an
/// array on lines of their own with their indices.

#include <pulseflow/odb/ODBTree.h>

#include <ostream>
#include <string>

namespace odb {

/// Writes the entries of the directory `dir` (nothing for a key). Directories show the type "DIR"
/// and their entries two blanks further in, up to `levels` levels (0: all); an array key shows
/// "TYPE[n]" and then one line "[i] value" per element; a link shows "-> " and the path it points to.
/// Control characters in values are written as \n, \r, \t or \xHH, so that each line is one row.
void WriteListing(std::ostream& out, const ODBEntry& dir, int levels = 0);

/// `text` with control characters written as \n, \r, \t or \xHH.
std::string EscapeControls(const std::string& text);

} // namespace odb

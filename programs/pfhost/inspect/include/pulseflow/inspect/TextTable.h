#pragma once
/// Rows of text cells, written for scripts (CSV) or for reading on a terminal (aligned columns).

#include <ostream>
#include <string>
#include <vector>

namespace pfhost {

using TextRows = std::vector<std::vector<std::string>>;

/// CSV as RFC 4180 has it: cells separated by ",", a cell holding a comma, a double quote, a line
/// end or a blank at either end in double quotes (with its double quotes doubled); lines end in "\n".
void WriteCsv(std::ostream& out, const TextRows& rows);

/// Columns padded with blanks to their widest cell (in characters of UTF-8 text), two blanks
/// between them, no blanks at the end of a line; control characters written as \n, \t, ... so that
/// each row stays one line.
void WriteAligned(std::ostream& out, const TextRows& rows);

} // namespace pfhost

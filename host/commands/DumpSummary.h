#pragma once
/// pfhost dump --summary: what each run file holds, read at the speed of the reader.

#include <string>
#include <vector>

namespace pfhost {

/// Writes the summary of every file to standard output, as text or as one JSON array. Returns 0
/// when every file was opened, held events and ended cleanly without damaged events; 1 otherwise
/// (each such file also named on standard error with its problem).
int DumpSummary(const std::vector<std::string>& files, bool json);

} // namespace pfhost

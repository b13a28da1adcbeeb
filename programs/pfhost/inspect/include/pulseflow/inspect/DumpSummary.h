#pragma once
/// pfhost dump --summary: what each run file holds, read at the speed of the reader.

#include <pulseflow/inspect/RunContents.h>
#include <pulseflow/runtime/ExitStatus.h>
#include <pulseflow/runtime/Messages.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace pfhost {

/// The summary of one run as text: the file name, then one line per item (run, start, stop,
/// duration, begin and end of run, events) with the event ids and their banks, and how the file ends.
void WriteRunSummary(std::ostream& out, const RunContents& run);

/// The same as one JSON object.
nlohmann::ordered_json RunSummaryJson(const RunContents& run);

/// Writes the summary of every file to `out`, as text or as one JSON array. Complete when every
/// file was opened, held events and ended cleanly without damaged events; Failed otherwise (each
/// such file also named on `messages` with its problem), and when `out` could not be written.
ExitStatus DumpSummary(const std::vector<std::string>& files, bool json, std::ostream& out,
                       const Messages& messages);

} // namespace pfhost

#pragma once
/// What `pfhost odb` prints: the ODB of a run or an ODB file as a tree or by paths, and the
/// values of some paths over many runs as a table.

#include <pulseflow/runtime/ExitStatus.h>
#include <pulseflow/runtime/Messages.h>

#include <ostream>
#include <string>
#include <vector>

namespace pfhost {

/// Writes the ODB of `source` (ReadOdbText) to `out`: without paths the tree `levels` deep (0:
/// all); otherwise for each path the directory it names as a tree, or its values one per line.
/// A source without a readable ODB, or a path that names nothing (with the keys nearest to it),
/// is told on `messages` and makes it Failed; the other paths are still written.
ExitStatus WriteOdbPaths(const std::string& source, const std::vector<std::string>& paths, bool endOfRun,
                         int levels, std::ostream& out, const Messages& messages);

/// Writes a table to `out`: a heading row ("run" and the paths), then one row per run with its run
/// number (the begin-of-run event's serial when the ODB has none) and the value of each path (the
/// elements of an array joined by ", "); aligned columns when `aligned`, else CSV. A run without a
/// readable ODB is left out, a path that names nothing or a directory gives an empty cell; each is
/// told on `messages` ("RUN: ...") and makes it Failed.
ExitStatus WriteOdbTable(const std::vector<std::string>& runs, const std::vector<std::string>& paths,
                         bool endOfRun, bool aligned, std::ostream& out, const Messages& messages);

} // namespace pfhost

#pragma once
/// The files of vf48-clock-sync: their names, formed from a run prefix, and their writing. The
/// prefix is written with at least five characters, padded on the left with '0' (12 gives
/// 00012); the files land in the working directory unless the prefix holds a path.

#include "OffsetMeasurement.h"
#include "RelativeTimes.h"

#include <string>

namespace vf48sync {

/// PREFIX_reltimes.dat: the synchronisation table.
std::string TableFileName(const std::string& prefix);
/// PREFIX_diff_AA_BB.dat: the histogram of the pair (a, b), each module with at least two digits.
std::string HistogramFileName(const std::string& prefix, short a, short b);

/// The table as text (see VF48SyncTable.h).
std::string TableText(const SyncTable& table);
/// One line per difference, ascending: the difference, a tab, the count.
std::string HistogramText(const Histogram& histogram);

/// Writes `text` to `file`, created anew. False when the file cannot be created or written, with
/// the reason in `why`; a partly written file is removed, so that no reader takes it as whole.
bool WriteTextFile(const std::string& file, const std::string& text, std::string& why);

} // namespace vf48sync

#pragma once
/// What the host knows about the run being read: the inputs of its sources with their run numbers,
/// and whether the run is whole so far. Nodes that write results describe them with it.

#include <cstdint>
#include <string>
#include <vector>

namespace pf {

/// One input a source opened.
struct RunInput {
    std::string name;      ///< as the source opened it: a file name or a command
    std::int64_t run = -1; ///< from the begin-of-run record, else from the file name; -1: unknown
};

struct RunInfo {
    std::vector<RunInput> inputs; ///< in the order opened
    /// Empty while the run is whole; otherwise one line saying why its results are partial or in
    /// doubt ("stopped by a signal", "failed: ...").
    std::string incomplete;
};

/// A short label of the runs: "Run 42", "Runs 40-45, 50"; inputs without a run number by their
/// file names ("data.mid"); long lists end in "and N more". Empty when there are no inputs.
std::string RunLabel(const std::vector<RunInput>& inputs);

/// The run number in a file name: the digits after "run" (any case) at the start of its last part
/// (after the last '/' or blank) or after a non-letter ("run00042.mid.gz", "/data/run00407sub0000.mid.lz4",
/// "k600_run626.mid"); -1 when there is none.
std::int64_t RunNumberFromFileName(const std::string& name);

} // namespace pf

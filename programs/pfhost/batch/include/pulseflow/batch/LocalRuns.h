#pragma once
/// The runs of a batch on this machine: one `pfhost run` process per run, several at once.

#include <pulseflow/batch/BatchPlan.h>
#include <pulseflow/batch/RunResult.h>
#include <pulseflow/runtime/Messages.h>

#include <vector>

namespace pfhost {

/// How the runs ended as a whole.
enum class LocalEnd {
    Finished, ///< every run was made (complete or not)
    Stopped,  ///< a signal stopped the batch; runs not yet started were not made
    Refused,  ///< a run could not start (exit status 2: the graph could not be built, or another
              ///< process writes its output); no further run was started
};

/// Runs `todo` (indexes into plan.runs), at most plan.options.jobs at once, the largest files
/// first. Each run is `pfhost run` (RunArguments) in its own process group, with its standard
/// output and error in its folder (StdoutLog, StderrLog) and its counts on a pipe. `messages` gets
/// one progress line (redrawn in place when `redraw`, for a terminal; else written as each run
/// ends) and a line naming each run that did not complete. SIGINT and SIGTERM are passed on to the
/// running runs (a second one as well, which ends them at once) and start no further run.
/// `results[i]` gets the result of run i.
LocalEnd RunLocally(const BatchPlan& plan, const std::vector<size_t>& todo, std::vector<RunResult>& results,
                    const Messages& messages, bool redraw);

} // namespace pfhost

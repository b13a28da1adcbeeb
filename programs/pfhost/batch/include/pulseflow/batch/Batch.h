#pragma once
/// A batch: one run of a graph per file, on all cores of this machine or as a Slurm job array,
/// then the merge of every output folder of the graph over the runs, and batch.json.

#include <pulseflow/batch/BatchPlan.h>
#include <pulseflow/runtime/ExitStatus.h>
#include <pulseflow/runtime/Messages.h>

#include <filesystem>
#include <vector>

namespace pfhost {

/// Makes the plan (MakePlan) and holds the batch's folder against other batches; then, with
/// --slurm, writes the Slurm scripts (and submits them with --submit); otherwise makes the runs
/// that are not complete already (RunLocally, none with --merge-only), merges their outputs
/// (MergeRunOutputs) and writes batch.json. Every line it writes goes to `messages`, the progress
/// line redrawn in place when `redraw` (a terminal). Complete when every run completed and
/// everything was merged; Refused when the plan cannot be made, another batch writes the folder
/// or a run could not start; Stopped by a signal; Failed otherwise.
ExitStatus RunBatch(const BatchOptions& options, const std::vector<std::filesystem::path>& pluginPath,
                    const Messages& messages, bool redraw);

} // namespace pfhost

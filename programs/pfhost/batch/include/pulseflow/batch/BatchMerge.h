#pragma once
/// The merge at the end of a batch: every output folder of the graph, added up over the complete
/// runs, into DIR/merged/FOLDER.

#include <pulseflow/batch/BatchPlan.h>
#include <pulseflow/batch/RunResult.h>
#include <pulseflow/runtime/Messages.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pfhost {

/// One output folder of the graph and its sum.
struct MergedOutput {
    std::string folder;           ///< where it is in each run's folder ("histograms")
    std::filesystem::path output; ///< DIR/merged/FOLDER
    size_t runs = 0;              ///< runs added up
    bool written = false;
};

/// Merges, for each folder that a complete run's nodes wrote (in the order first written), that
/// folder of every complete run (MergeFolders) into DIR/merged/FOLDER; a sum that lacks runs of
/// the batch says so on its gallery page. A run whose node wrote outside the run's own folder
/// (an absolute folder in the graph, which every run would share) is named on `messages` and its
/// folder is not merged. The merges write to `messages` as well. False when something was not
/// merged.
bool MergeRunOutputs(const BatchPlan& plan, const std::vector<RunResult>& results,
                     std::vector<MergedOutput>& merged, const Messages& messages);

} // namespace pfhost

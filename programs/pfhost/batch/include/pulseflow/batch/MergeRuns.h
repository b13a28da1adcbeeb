#pragma once
/// The run summaries (run.json) of the folders that `pfhost merge` adds up: which runs they hold,
/// whether two hold the same run, and the summary of the sum.

#include <pulseflow/core/RunInfo.h>
#include <pulseflow/runtime/Messages.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace pfhost {

/// One merged folder and its run summary (null when it has none).
struct MergedFolder {
    std::string name; ///< as given on the command line
    std::filesystem::path folder;
    nlohmann::ordered_json run;
};

/// Reads the run summary of each folder; a folder without one, or whose run did not complete, is
/// noted on `messages`.
std::vector<MergedFolder> ReadMergedRuns(const std::vector<std::string>& names,
                                         const std::vector<std::filesystem::path>& folders,
                                         const Messages& messages);

/// Empty when no two folders hold the same run; otherwise names two that do. Inputs are the same
/// run when their file names (without a compression suffix) agree, and so do their run numbers
/// where both are known; the parts of one run in several files stay distinct.
std::string SameRun(const std::vector<MergedFolder>& folders);

/// Empty when every folder whose run summary identifies its graph (by its digest) was made by the
/// same graph; otherwise names two folders that were not, with their graph files.
std::string DifferentGraphs(const std::vector<MergedFolder>& folders);

/// The inputs of every folder, as nodes see them; empty when a folder has no run summary.
std::vector<pf::RunInput> MergedInputs(const std::vector<MergedFolder>& folders);

/// What the sum is made from, one line per input ("run00042.mid (run 42)"), and one per folder
/// without a run summary ("a (no run summary)").
std::vector<std::string> MergedSources(const std::vector<MergedFolder>& folders);

/// The summary of the sum: the graph, every folder with its own summary, all inputs and failures,
/// the total events, bytes and seconds of the parts, and the worst status of the parts.
nlohmann::ordered_json MergedRunJson(const std::vector<MergedFolder>& folders, const std::string& output);

} // namespace pfhost

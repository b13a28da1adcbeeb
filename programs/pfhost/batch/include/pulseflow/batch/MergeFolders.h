#pragma once
/// Adding up histogram folders (runs analysed separately) into one folder with the same files and
/// a run summary of the sum: what `pfhost merge` and `pfhost batch` do.

#include <pulseflow/runtime/ExitStatus.h>
#include <pulseflow/runtime/Messages.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pfhost {

struct MergeRequest {
    std::vector<std::string> inputs; ///< histogram folders, or their histograms.json files
    std::filesystem::path output;    ///< the folder of the sum (made when missing)
    std::string title = {};          ///< the gallery's heading and picture titles; empty: the runs
    bool pictures = true;
    /// Also add up folders that different graphs made.
    bool mixedGraphs = false;
    /// Shown on the gallery page besides the merge's own warnings (empty: none).
    std::string warning = {};
};

/// Adds up the histograms of the inputs into the output folder and writes its run.json (every
/// input folder with its summary, the sums of events, bytes and seconds). Refuses, writing
/// nothing, a folder given twice, two folders of one run, folders of different graphs (unless
/// `mixedGraphs`), and
/// histograms of one name whose binnings or dimensions differ, naming both folders. What it
/// refuses, what it notes and what it wrote go to `messages`. Complete, or Failed when nothing
/// or not everything was written.
ExitStatus MergeFolders(const MergeRequest& request, const Messages& messages);

} // namespace pfhost

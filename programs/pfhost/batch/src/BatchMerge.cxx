/*
 * Sums the histogram folders of a batch's completed runs, making one merged folder for each
 * relative output folder the runs share. MergeRunOutputs takes each complete run's outputs and
 * makes each one relative to that run's folder. It groups the runs by that relative path into
 * `merged` and the parallel `inputs`. It then calls MergeFolders once per group, passing a warning
 * that names the runs which did not complete. An output outside its run's folder is reported and
 * makes the result false, and so does any failed merge.
 */
#include <pulseflow/batch/BatchMerge.h>

#include <pulseflow/batch/MergeFolders.h>

namespace pfhost {
namespace {

// Both sides of Inside go through this, so lexically_relative compares two absolute, normal paths.
// An error from absolute is ignored and gives an empty path.
std::filesystem::path Normal(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::absolute(p, ec).lexically_normal();
}

/// `folder` relative to `root`; empty when it is not inside it.
std::filesystem::path Inside(const std::filesystem::path& folder, const std::filesystem::path& root) {
    const std::filesystem::path rel = Normal(folder).lexically_relative(Normal(root));
    // A leading ".." means the folder climbs out of root: root "runs/a" and folder "runs/b/x" give
    // "../b/x", which is rejected. A folder equal to root gives "." and is kept.
    if (rel.empty() || *rel.begin() == "..") return {};
    return rel;
}

/// "N of the batch's M runs ... (a, b, c)" for a sum that lacks runs.
std::string Missing(const BatchPlan& plan, const std::vector<RunResult>& results) {
    std::string names;
    size_t missing = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].complete()) continue;
        // Only the first five names are listed, but the count covers every one: 7 missing runs
        // list five names, then ", ...".
        if (++missing <= 5) names += (names.empty() ? "" : ", ") + plan.runs[i].name;
    }
    // An empty text means every run completed, and MergeFolders then adds no warning of its own.
    if (missing == 0) return "";
    if (missing > 5) names += ", ...";
    return std::to_string(missing) + " of the batch's " + std::to_string(results.size()) +
           " runs did not complete and are not in this sum (" + names + ").";
}

} // namespace

bool MergeRunOutputs(const BatchPlan& plan, const std::vector<RunResult>& results,
                     std::vector<MergedOutput>& merged, const Messages& messages) {
    bool ok = true;
    // inputs[k] holds the run folder paths that feed merged[k], so the two vectors grow in step.
    std::vector<std::vector<std::string>> inputs;
    for (size_t i = 0; i < results.size(); ++i) {
        if (!results[i].complete()) continue;
        // results and plan.runs share indices.
        const BatchRun& run = plan.runs[i];
        for (const std::string& out : results[i].outputs) {
            const std::filesystem::path rel = Inside(out, run.folder);
            if (rel.empty()) {
                messages() << run.name << " wrote " << out << ", outside its folder " << run.folder.string()
                           << ", where every run of the batch writes; give the node a relative folder"
                           << std::endl;
                ok = false;
                continue;
            }
            // The first run to write a relative folder creates its merged entry, and later runs
            // writing the same relative folder join that entry.
            size_t k = 0;
            while (k < merged.size() && merged[k].folder != rel.string()) ++k;
            if (k == merged.size()) {
                // The sum goes under mergedDir() at the same relative path; its runs and written
                // fields are filled after grouping.
                merged.push_back({rel.string(), (plan.mergedDir() / rel).lexically_normal(), 0, false});
                inputs.emplace_back();
            }
            inputs[k].push_back((run.folder / rel).string());
        }
    }
    // Computed once, so every sum carries the same warning.
    const std::string missing = Missing(plan, results);
    for (size_t k = 0; k < merged.size(); ++k) {
        MergedOutput& m = merged[k];
        m.runs = inputs[k].size();
        m.written = MergeFolders({.inputs = inputs[k],
                                  .output = m.output,
                                  .pictures = !plan.options.noPictures,
                                  .warning = missing},
                                 messages) == ExitStatus::Complete;
        // A failed merge makes the result false, but the later merges still run.
        ok = ok && m.written;
    }
    return ok;
}

} // namespace pfhost

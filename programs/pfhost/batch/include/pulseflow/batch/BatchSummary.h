#pragma once
/// batch.json: how every run of a batch went and what was merged, written into the batch's folder.

#include <pulseflow/batch/BatchMerge.h>
#include <pulseflow/batch/BatchPlan.h>
#include <pulseflow/batch/RunResult.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace pfhost {

/// The format tag of batch.json.
inline constexpr const char* kBatchFormat = "pulseflow-batch";
inline constexpr int kBatchVersion = 1;

struct BatchSummary {
    std::string status;             ///< "complete", "failed" or "stopped by signal"
    std::string mode;               ///< "local" or "slurm"
    double seconds = -1;            ///< the batch's wall time; negative: not known (the runs ran elsewhere)
    std::vector<RunResult> results; ///< one per run of the plan
    std::vector<MergedOutput> merged;
};

/// The batch.json document: the graph and its parameters, the status, the sums of events and
/// bytes, every run (name, file, folder, status, exit status, events, bytes, its run.json seconds,
/// the wall seconds of its process, failure, whether it was complete from before) and every merged
/// folder. Folders are relative to DIR.
nlohmann::ordered_json BatchJson(const BatchPlan& plan, const BatchSummary& summary);

/// Writes BatchJson as DIR/batch.json. False with `error`.
bool WriteBatchJson(const BatchPlan& plan, const BatchSummary& summary, std::string& error);

} // namespace pfhost

#pragma once
/// How one run of a batch went: from the exit of its process and the run.json in its folder.

#include <pulseflow/batch/BatchPlan.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace pfhost {

struct RunResult {
    /// The run.json "status" ("complete", "failed", "stopped by signal", "output cut"), "failed"
    /// when the run left none, or "not run".
    std::string status = "not run";
    int exitStatus = -1; ///< of its process; -1 when this batch did not run it or a signal ended it
    std::uint64_t events = 0;
    std::uint64_t bytes = 0;
    double seconds = 0;                ///< the run's own time (run.json "seconds": reading its inputs)
    double wallSeconds = -1;           ///< of its process, from start to end; negative: not run by this batch
    std::string failure;               ///< why it did not complete, one line; empty when it did
    std::vector<std::string> outputs;  ///< the folders its nodes wrote (run.json "outputs")
    std::vector<std::string> warnings; ///< "NODE: WHAT" of each warning in its run.json
    bool earlier = false;              ///< complete from an earlier batch (--resume)

    bool complete() const { return status == "complete"; }
};

/// What the run summary `doc` (a run.json document) says of the run; "not run" when it belongs to
/// another graph or other parameters than the batch gives this run. With --strict a complete run
/// that has warnings is "failed" (a run made without --strict and resumed with it).
RunResult RunResultOf(const BatchPlan& plan, const BatchRun& run, const nlohmann::ordered_json& doc);

/// What the run.json in the run's folder says; "not run" when there is none, or when it belongs
/// to another graph or other parameters than the batch gives this run (a different batch).
RunResult ReadRunResult(const BatchPlan& plan, const BatchRun& run);

/// The result of a run whose process ended with the wait status `waitStatus`. Complete only when
/// the process exited with 0 and its run.json says complete; otherwise `failure` says why, from
/// run.json, the run's stderr.log or the signal that ended it.
RunResult FinishedRunResult(const BatchPlan& plan, const BatchRun& run, int waitStatus);

/// The files in a run's folder that hold what its process wrote to standard output and error.
std::filesystem::path StdoutLog(const BatchRun& run);
std::filesystem::path StderrLog(const BatchRun& run);

} // namespace pfhost

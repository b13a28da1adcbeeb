#pragma once
/// run.json: what a run read, wrote and how it ended, put beside the results it made.

#include <pulseflow/runtime/Graph.h>
#include <pulseflow/runtime/RunLog.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pfhost {

/// The format tag of run.json (its name is pfhisto::kRunFile).
inline constexpr const char* kRunFormat = "pulseflow-run";
inline constexpr int kRunVersion = 1;

/// How a run ended, as written in run.json ("status") and in exit statuses.
enum class RunStatus { Complete, Failed, Stopped, OutputCut };

/// "complete", "failed", "stopped by signal", "output cut".
const char* StatusText(RunStatus status);

struct RunSummary {
    std::string graph;
    std::string graphDigest; ///< GraphDigest of the graph file
    std::string outputDir;   ///< pfhost run --output-dir; empty: none
    std::vector<std::string> overrides;
    RunStatus status = RunStatus::Complete;
    std::chrono::system_clock::time_point start, end;
    double seconds = 0;
    std::uint64_t events = 0;
    std::uint64_t bytes = 0;
    std::vector<RunLog::Input> inputs;
    std::vector<RunLog::Output> outputs;
    std::vector<NodeFailure> failures;
    std::vector<NodeWarning> warnings;
};

/// The run.json document of a run.
nlohmann::ordered_json RunJson(const RunSummary& run);

/// The folders that get the run's run.json: its output folder, then every folder a node wrote
/// into, each once.
std::vector<std::filesystem::path> RunFileFolders(const RunSummary& run);

/// Writes `doc` as FOLDER/run.json (through a temporary file and a rename). False with `error`.
bool WriteRunFile(const std::filesystem::path& folder, const nlohmann::ordered_json& doc, std::string& error);

/// Reads FOLDER/run.json. False with `error` when it is missing, unreadable or not a run summary.
bool ReadRunFile(const std::filesystem::path& folder, nlohmann::ordered_json& doc, std::string& error);
/// ReadRunFile() of the text of a run.json; `name` stands for the file in messages.
bool ParseRunText(std::string_view text, const std::string& name, nlohmann::ordered_json& doc,
                  std::string& error);

} // namespace pfhost

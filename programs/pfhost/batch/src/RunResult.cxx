/*
 * Turns what one batch run left behind into a RunResult. ReadRunResult and RunResultOf read the
 * run's run.json and reject it unless its graph digest and overrides match the plan. They then
 * copy the status, counts, outputs and warnings, and derive one failure text, applying --strict.
 * FinishedRunResult adds the child's wait status to that result: an exit with a non-zero code, a
 * missing summary or a signal turns it into a failure, with the reason taken from the run's
 * standard error log when the summary gives none.
 */
#include <pulseflow/batch/RunResult.h>

#include <pulseflow/runtime/RunSummary.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include <sys/wait.h>

namespace pfhost {
namespace {

using json = nlohmann::ordered_json;

// Returns `otherwise` when the key is missing or holds the wrong type. For std::uint64_t only
// unsigned numbers are accepted; for other numeric types any number is.
template <class T> T ValueOf(const json& doc, const char* key, T otherwise) {
    const auto it = doc.find(key);
    if (it == doc.end()) return otherwise;
    if constexpr (std::is_same_v<T, std::string>) {
        return it->is_string() ? it->template get<std::string>() : otherwise;
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return it->is_number_unsigned() ? it->template get<T>() : otherwise;
    } else {
        return it->is_number() ? it->template get<T>() : otherwise;
    }
}

/// The reason a run failed as its standard error tells it: the last "pfhost: failed: " line, else
/// the last line that pfhost wrote, else the last line.
std::string FailureFromLog(const std::filesystem::path& log) {
    // A missing or unreadable log yields no lines, so the result is an empty string.
    std::ifstream in(log);
    std::string line, failed, pfhost, last;
    while (std::getline(in, line)) {
        // Progress lines are redrawn with carriage returns; only the text after the last counts.
        if (const size_t cr = line.find_last_of('\r'); cr != std::string::npos) line.erase(0, cr + 1);
        if (line.empty()) continue;
        last = line;
        if (line.starts_with("pfhost: failed: "))
            failed = line.substr(16);
        else if (line.starts_with("pfhost: ") && !line.starts_with("pfhost: run summary written"))
            pfhost = line.substr(8);
    }
    return !failed.empty() ? failed : !pfhost.empty() ? pfhost : last;
}

} // namespace

std::filesystem::path StdoutLog(const BatchRun& run) {
    return run.folder / "stdout.log";
}

std::filesystem::path StderrLog(const BatchRun& run) {
    return run.folder / "stderr.log";
}

RunResult ReadRunResult(const BatchPlan& plan, const BatchRun& run) {
    json doc;
    std::string error;
    // An unreadable summary gives a default-constructed result.
    if (!ReadRunFile(run.folder, doc, error)) return {};
    return RunResultOf(plan, run, doc);
}

RunResult RunResultOf(const BatchPlan& plan, const BatchRun& run, const json& doc) {
    RunResult result;
    if (!doc.is_object()) return result;
    // The comparison is JSON equality. A summary from another graph or with other --set values is
    // not taken as this run's result, and only the failure text is set.
    const json overrides = RunOverrides(plan, run.file);
    if (ValueOf<std::string>(doc, "graph_digest", "") != plan.graphDigest ||
        doc.value("overrides", json()) != overrides) {
        result.failure = "its run.json is of another graph or other parameters";
        return result;
    }
    result.status = ValueOf<std::string>(doc, "status", "failed");
    result.events = ValueOf<std::uint64_t>(doc, "events", 0);
    result.bytes = ValueOf<std::uint64_t>(doc, "bytes", 0);
    result.seconds = ValueOf<double>(doc, "seconds", 0);
    if (const auto out = doc.find("outputs"); out != doc.end() && out->is_array())
        for (const json& o : *out)
            if (o.is_object()) result.outputs.push_back(ValueOf<std::string>(o, "folder", ""));
    if (const auto warnings = doc.find("warnings"); warnings != doc.end() && warnings->is_array())
        for (const json& w : *warnings)
            if (w.is_object())
                result.warnings.push_back(ValueOf<std::string>(w, "node", "") + ": " +
                                          ValueOf<std::string>(w, "what", ""));
    // Under --strict, a run that complete() accepts but that has warnings is failed. Example: two
    // warnings give "2 warnings with --strict, the first: node: what".
    if (plan.options.strict && result.complete() && !result.warnings.empty()) {
        result.status = "failed";
        result.failure = std::to_string(result.warnings.size()) +
                         (result.warnings.size() == 1 ? " warning" : " warnings") +
                         " with --strict, the first: " + result.warnings.front();
        return result;
    }
    // Only the first failure entry is reported. When there is none, a result that is not complete
    // uses its status as the failure text.
    if (const auto failures = doc.find("failures");
        failures != doc.end() && failures->is_array() && !failures->empty() && failures->front().is_object())
        result.failure = ValueOf<std::string>(failures->front(), "node", "") + ": " +
                         ValueOf<std::string>(failures->front(), "what", "");
    else if (!result.complete())
        result.failure = result.status;
    // A failure text from the run itself that ends in " with --strict" gets the first warning
    // appended in the same form as above.
    if (!result.warnings.empty() && result.failure.ends_with(" with --strict"))
        result.failure += ", the first: " + result.warnings.front();
    return result;
}

// waitStatus is decoded with the POSIX W* macros, as from waitpid.
RunResult FinishedRunResult(const BatchPlan& plan, const BatchRun& run, int waitStatus) {
    RunResult result = ReadRunResult(plan, run);
    if (WIFEXITED(waitStatus)) {
        result.exitStatus = WEXITSTATUS(waitStatus);
        if (result.exitStatus == 0) {
            // A clean exit that left no readable summary still counts as a failure.
            if (result.status == "not run") {
                result.status = "failed";
                result.failure = "it left no run summary (" + (run.folder / "run.json").string() + ")";
            }
            return result;
        }
        // A non-zero exit overrides a complete status. A failure that is empty or only repeats the
        // status is replaced by the reason found in standard error, and failing that by the exit
        // code.
        if (result.status == "not run" || result.complete()) result.status = "failed";
        if (result.failure.empty() || result.failure == result.status)
            result.failure = FailureFromLog(StderrLog(run));
        if (result.failure.empty()) result.failure = "exit status " + std::to_string(result.exitStatus);
        return result;
    }
    result.status = "failed";
    // When the status shows neither a normal exit nor a signal, the signal number reads 0.
    const int signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
    result.failure = "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return result;
}

} // namespace pfhost

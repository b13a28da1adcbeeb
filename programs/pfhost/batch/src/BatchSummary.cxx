/*
 * Builds the batch summary as ordered JSON and writes it to the plan's summary file. BatchJson
 * pairs each plan run with the result at the same index and totals their events and bytes. It also
 * lists the merged outputs, giving folders relative to the output folder. WriteBatchJson dumps the
 * JSON with two-space indents and writes it atomically.
 */
#include <pulseflow/batch/BatchSummary.h>

#include <pulseflow/histo/HistoWriter.h>

namespace pfhost {

nlohmann::ordered_json BatchJson(const BatchPlan& plan, const BatchSummary& summary) {
    using json = nlohmann::ordered_json;
    const std::filesystem::path& dir = plan.options.output;
    // Paths are made relative to the output folder, so "out/runs/r1" under "out" becomes
    // "runs/r1".
    auto relative = [&dir](const std::filesystem::path& p) { return p.lexically_relative(dir).string(); };
    json runs = json::array();
    std::uint64_t events = 0, bytes = 0;
    for (size_t i = 0; i < plan.runs.size(); ++i) {
        const BatchRun& run = plan.runs[i];
        // summary.results needs one entry per plan run, at the same index.
        const RunResult& r = summary.results[i];
        events += r.events;
        bytes += r.bytes;
        runs.push_back({{"name", run.name},
                        {"file", run.file},
                        {"folder", relative(run.folder)},
                        {"status", r.status},
                        {"exit_status", r.exitStatus >= 0 ? json(r.exitStatus) : json()},
                        {"events", r.events},
                        {"bytes", r.bytes},
                        {"seconds", r.seconds},
                        {"wall_seconds", r.wallSeconds >= 0 ? json(r.wallSeconds) : json()},
                        {"failure", r.failure.empty() ? json() : json(r.failure)},
                        {"warnings", r.warnings},
                        {"earlier", r.earlier}});
    }
    json merged = json::array();
    for (const MergedOutput& m : summary.merged)
        merged.push_back(
            {{"folder", m.folder}, {"output", relative(m.output)}, {"runs", m.runs}, {"written", m.written}});
    return {{"format", kBatchFormat},
            {"version", kBatchVersion},
            {"graph", plan.options.graph},
            {"graph_digest", plan.graphDigest},
            {"input", plan.options.input},
            {"overrides", plan.options.overrides},
            {"mode", summary.mode},
            {"jobs", plan.options.jobs},
            {"status", summary.status},
            {"seconds", summary.seconds >= 0 ? json(summary.seconds) : json()},
            {"events", events},
            {"bytes", bytes},
            {"runs", runs},
            {"merged", merged}};
}

bool WriteBatchJson(const BatchPlan& plan, const BatchSummary& summary, std::string& error) {
    const std::string text =
        BatchJson(plan, summary).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return pfhisto::WriteFileAtomically(plan.summaryFile(), text, error);
}

} // namespace pfhost

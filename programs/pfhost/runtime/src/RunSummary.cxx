/*
 * Turns a finished run's RunSummary into the JSON run file and reads such files back. RunJson
 * builds an ordered document holding the format tag, version, status, times, and the lists of
 * inputs, outputs, failures and warnings. RunFileFolders picks the folders the file goes into, and
 * WriteRunFile dumps the document into one folder through an atomic write. ReadRunFile and
 * ParseRunText accept a text only when it is an object whose "format" equals kRunFormat.
 */
#include <pulseflow/runtime/RunSummary.h>

#include <pulseflow/histo/HistoWriter.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace pfhost {
namespace {

/// UTC, to the second: "2024-05-01T12:00:00Z".
std::string IsoTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    // gmtime_r fills the caller's own tm instead of the shared static storage that gmtime returns.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

const char* StatusText(RunStatus status) {
    switch (status) {
    case RunStatus::Complete:
        return "complete";
    case RunStatus::Failed:
        return "failed";
    case RunStatus::Stopped:
        return "stopped by signal";
    case RunStatus::OutputCut:
        return "output cut";
    }
    // A value outside the enumerators falls out of the switch and reads as failed.
    return "failed";
}

nlohmann::ordered_json RunJson(const RunSummary& run) {
    using json = nlohmann::ordered_json;
    json inputs = json::array();
    for (const RunLog::Input& in : run.inputs)
        inputs.push_back({{"node", in.node},
                          {"name", in.name},
                          {"run", in.run >= 0 ? json(in.run) : json()},
                          {"run_from", in.runFrom.empty() ? json() : json(in.runFrom)},
                          {"events", in.events},
                          {"bytes", in.bytes}});
    json outputs = json::array();
    for (const RunLog::Output& out : run.outputs)
        outputs.push_back({{"node", out.node}, {out.file ? "file" : "folder", out.folder}});
    json failures = json::array();
    for (const NodeFailure& f : run.failures) failures.push_back({{"node", f.node}, {"what", f.what}});
    json warnings = json::array();
    for (const NodeWarning& w : run.warnings) warnings.push_back({{"node", w.node}, {"what", w.what}});
    // A failed current_path sets ec instead of throwing, which leaves the directory as an empty
    // string.
    std::error_code ec;
    return {{"format", kRunFormat},
            {"version", kRunVersion},
            {"graph", run.graph},
            {"graph_digest", run.graphDigest.empty() ? json() : json(run.graphDigest)},
            {"overrides", run.overrides},
            {"directory", std::filesystem::current_path(ec).string()},
            {"output_dir", run.outputDir.empty() ? json() : json(run.outputDir)},
            {"status", StatusText(run.status)},
            {"start", IsoTime(run.start)},
            {"end", IsoTime(run.end)},
            {"seconds", run.seconds},
            {"events", run.events},
            {"bytes", run.bytes},
            {"inputs", inputs},
            {"outputs", outputs},
            {"failures", failures},
            {"warnings", warnings}};
}

std::vector<std::filesystem::path> RunFileFolders(const RunSummary& run) {
    std::vector<std::filesystem::path> folders;
    auto add = [&folders](const std::filesystem::path& folder) {
        // Paths are compared after lexical normalisation, so a/b and a/./b count once; the first
        // spelling is the one kept.
        const std::filesystem::path normal = folder.lexically_normal();
        for (const std::filesystem::path& f : folders)
            if (f.lexically_normal() == normal) return;
        folders.push_back(folder);
    };
    if (!run.outputDir.empty()) add(run.outputDir);
    for (const RunLog::Output& out : run.outputs) {
        if (!out.file) {
            add(out.folder);
            continue;
        }
        const std::filesystem::path holder = std::filesystem::path(out.folder).parent_path();
        // A file output's run file goes beside that file; a bare file name has an empty parent,
        // which stands for the current directory.
        add(holder.empty() ? std::filesystem::path(".") : holder);
    }
    return folders;
}

bool WriteRunFile(const std::filesystem::path& folder, const nlohmann::ordered_json& doc,
                  std::string& error) {
    // Invalid UTF-8 in a file name becomes U+FFFD rather than making the file unwritable.
    const std::string text = doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return pfhisto::WriteFileAtomically(folder / pfhisto::kRunFile, text, error);
}

bool ReadRunFile(const std::filesystem::path& folder, nlohmann::ordered_json& doc, std::string& error) {
    const std::filesystem::path file = folder / pfhisto::kRunFile;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseRunText(text.str(), file.string(), doc, error);
}

bool ParseRunText(std::string_view text, const std::string& name, nlohmann::ordered_json& doc,
                  std::string& error) {
    // With exceptions off, bad text parses to a discarded value, which is not an object, so it
    // gives the same error as a missing or different format.
    doc = nlohmann::ordered_json::parse(text, nullptr, false);
    const auto format = doc.is_object() ? doc.find("format") : doc.end();
    if (format == doc.end() || *format != kRunFormat) {
        error = name + ": not a run summary";
        return false;
    }
    return true;
}

} // namespace pfhost

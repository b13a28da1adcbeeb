/*
 * Checks and combines the run summaries of several result folders that are merged into one.
 * ReadMergedRuns loads each folder's summary, keeps a null run where none can be read, and prints
 * a warning for any summary that is missing or not complete. SameRun and DifferentGraphs then look
 * across the folders for an input held twice or for summaries made by different graphs.
 * MergedInputs, MergedSources and MergedRunJson build the combined input list, the human-readable
 * source list and the summary of the merge itself. The helpers read fields leniently: a missing or
 * wrongly typed field gives an empty, zero or -1 value instead of throwing.
 */
#include <pulseflow/batch/MergeRuns.h>

#include <pulseflow/runtime/RunSummary.h>

namespace pfhost {
namespace {

using json = nlohmann::ordered_json;

/// The file name of an input without its folder and compression suffix.
std::string Stem(const std::string& name) {
    // Example: "/data/run7.root.gz" gives "run7.root". The suffixes are checked in order on the
    // shrinking name, so "a.lz4.gz" loses both and becomes "a", while "a.gz.lz4" becomes "a.gz".
    std::string stem = std::filesystem::path(name).filename().string();
    for (const char* suffix : {".gz", ".bz2", ".lz4"})
        if (stem.ends_with(suffix)) stem.resize(stem.size() - std::string(suffix).size());
    return stem;
}

// -1 means "no run number" to every caller, which test for run >= 0.
std::int64_t RunOf(const json& input) {
    auto run = input.find("run");
    return run != input.end() && run->is_number_integer() ? run->get<std::int64_t>() : -1;
}

std::string NameOf(const json& input) {
    auto name = input.find("name");
    return name != input.end() && name->is_string() ? name->get<std::string>() : std::string();
}

// Returns a reference to one static empty array when the run is null, not an object, or lacks the
// list, so callers can loop without checks.
const json& ListOf(const json& run, const char* key) {
    static const json kEmpty = json::array();
    if (!run.is_object()) return kEmpty;
    auto list = run.find(key);
    return list != run.end() && list->is_array() ? *list : kEmpty;
}

// Only unsigned integers count; a negative or fractional count reads as 0.
std::uint64_t CountOf(const json& run, const char* key) {
    auto n = run.is_object() ? run.find(key) : run.end();
    return n != run.end() && n->is_number_unsigned() ? n->get<std::uint64_t>() : 0;
}

std::string TextOf(const json& run, const char* key) {
    auto text = run.is_object() ? run.find(key) : run.end();
    return text != run.end() && text->is_string() ? text->get<std::string>() : std::string();
}

// Unlike CountOf, any number is accepted here, including fractions.
double SecondsOf(const json& run) {
    auto s = run.is_object() ? run.find("seconds") : run.end();
    return s != run.end() && s->is_number() ? s->get<double>() : 0.0;
}

/// Higher is worse; a status this program does not know counts as failed.
int Severity(const std::string& status) {
    if (status == StatusText(RunStatus::Complete)) return 0;
    if (status == StatusText(RunStatus::OutputCut)) return 1;
    if (status == StatusText(RunStatus::Stopped)) return 2;
    // This also covers an empty status, which callers pass when the summary has no status string.
    return 3;
}

} // namespace

// Entries of names and folders are paired by index, so names must have at least as many entries as
// folders. Every folder is returned, in the given order, even when its summary cannot be read.
std::vector<MergedFolder> ReadMergedRuns(const std::vector<std::string>& names,
                                         const std::vector<std::filesystem::path>& folders,
                                         const Messages& messages) {
    std::vector<MergedFolder> out;
    for (size_t i = 0; i < folders.size(); ++i) {
        MergedFolder f{names[i], folders[i], nullptr};
        std::string error;
        if (!ReadRunFile(folders[i], f.run, error)) {
            // Whatever the failed read left in the run is dropped, so a null run marks a folder
            // without a summary in every later function.
            f.run = nullptr;
            messages() << names[i] << ": no run summary (" << error
                       << "); its runs are not checked against the others" << std::endl;
        } else {
            const auto status = f.run.find("status");
            const std::string text =
                status != f.run.end() && status->is_string() ? status->get<std::string>() : "";
            // A missing or non-string status gives "" and so severity 3, which also triggers this
            // warning.
            if (Severity(text) > 0)
                messages() << names[i] << ": its run summary says \"" << text
                           << "\"; its histograms may hold only part of its runs" << std::endl;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Compares each input of folder i with every input of the earlier folders, so each pair of folders
// is checked once. The first clash found is returned, or an empty string when there is none.
std::string SameRun(const std::vector<MergedFolder>& folders) {
    for (size_t i = 0; i < folders.size(); ++i) {
        for (const json& a : ListOf(folders[i].run, "inputs")) {
            for (size_t j = 0; j < i; ++j) {
                for (const json& b : ListOf(folders[j].run, "inputs")) {
                    const std::string stem = Stem(NameOf(a));
                    const std::int64_t ra = RunOf(a), rb = RunOf(b);
                    // Two inputs clash when their stems match and their run numbers do not
                    // disagree. Example: "a/x.root.gz" with run 5 and "b/x.root" without a run
                    // clash, and the result reads "... both hold run 5 (x.root)".
                    if (stem != Stem(NameOf(b)) || (ra >= 0 && rb >= 0 && ra != rb)) continue;
                    const std::int64_t run = ra >= 0 ? ra : rb;
                    return folders[j].name + " and " + folders[i].name + " both hold " +
                           (run >= 0 ? "run " + std::to_string(run) + " (" + stem + ")" : stem);
                }
            }
        }
    }
    return "";
}

// The first folder with a non-empty digest becomes the reference. Folders without a digest,
// including those without a summary, are never compared.
std::string DifferentGraphs(const std::vector<MergedFolder>& folders) {
    const MergedFolder* first = nullptr;
    for (const MergedFolder& f : folders) {
        const std::string digest = TextOf(f.run, "graph_digest");
        if (digest.empty()) continue;
        if (!first) {
            first = &f;
            continue;
        }
        if (digest == TextOf(first->run, "graph_digest")) continue;
        const std::string a = TextOf(first->run, "graph"), b = TextOf(f.run, "graph");
        // The same graph name with different digests means the graph file changed between the
        // runs.
        return first->name + " and " + f.name + " were made by different graphs (" +
               (a == b ? a + ", changed between the runs" : a + " and " + b) + ")";
    }
    return "";
}

std::vector<pf::RunInput> MergedInputs(const std::vector<MergedFolder>& folders) {
    std::vector<pf::RunInput> inputs;
    for (const MergedFolder& f : folders) {
        // All or nothing: one folder without a summary discards the inputs already gathered from
        // earlier folders.
        if (f.run.is_null()) return {};
        for (const json& in : ListOf(f.run, "inputs")) inputs.push_back({NameOf(in), RunOf(in)});
    }
    return inputs;
}

std::vector<std::string> MergedSources(const std::vector<MergedFolder>& folders) {
    std::vector<std::string> sources;
    for (const MergedFolder& f : folders) {
        // Unlike MergedInputs, this keeps going. ListOf gives an empty list for the null run, so
        // such a folder adds only this placeholder line.
        if (f.run.is_null()) sources.push_back(f.name + " (no run summary)");
        for (const json& in : ListOf(f.run, "inputs")) {
            const std::int64_t run = RunOf(in);
            sources.push_back(NameOf(in) + (run >= 0 ? " (run " + std::to_string(run) + ")" : ""));
        }
    }
    return sources;
}

// Concatenates inputs and failures in folder order, takes the first non-empty graph name and
// digest (both stay null when no folder has one), sums the counts and seconds, and keeps the worst
// status. Each folder's whole summary is embedded under "merged".
json MergedRunJson(const std::vector<MergedFolder>& folders, const std::string& output) {
    json merged = json::array(), inputs = json::array(), failures = json::array();
    json graph, digest;
    std::uint64_t events = 0, bytes = 0;
    double seconds = 0;
    std::string status = StatusText(RunStatus::Complete);
    for (const MergedFolder& f : folders) {
        merged.push_back({{"folder", f.name}, {"run", f.run}});
        for (const json& in : ListOf(f.run, "inputs")) inputs.push_back(in);
        for (const json& failure : ListOf(f.run, "failures")) failures.push_back(failure);
        if (graph.is_null() && !TextOf(f.run, "graph").empty()) graph = TextOf(f.run, "graph");
        if (digest.is_null() && !TextOf(f.run, "graph_digest").empty())
            digest = TextOf(f.run, "graph_digest");
        events += CountOf(f.run, "events");
        bytes += CountOf(f.run, "bytes");
        seconds += SecondsOf(f.run);
        auto s = f.run.is_object() ? f.run.find("status") : f.run.end();
        // A folder without a status string inherits the current status, so it can never raise it.
        // This differs from ReadMergedRuns, which warns about such a folder.
        const std::string text = s != f.run.end() && s->is_string() ? s->get<std::string>() : status;
        // Example: statuses Complete, Stopped and OutputCut give Stopped, because severity 2 beats
        // both 0 and 1.
        if (Severity(text) > Severity(status)) status = text;
    }
    // "outputs" always holds a single entry that names the merge folder.
    return {{"format", kRunFormat},
            {"version", kRunVersion},
            {"graph", graph},
            {"graph_digest", digest},
            {"merged", merged},
            {"status", status},
            {"events", events},
            {"bytes", bytes},
            {"seconds", seconds},
            {"inputs", inputs},
            {"outputs", json::array({{{"node", "pfhost merge"}, {"folder", output}}})},
            {"failures", failures}};
}

} // namespace pfhost

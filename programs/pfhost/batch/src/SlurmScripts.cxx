/*
 * Produces and submits the Slurm job scripts of a batch plan. ArrayScript and MergeScript fill the
 * "array.sh.in" and "merge.sh.in" templates through Filled, with values quoted for bash or for
 * "#SBATCH" lines. SubmitScript fills "submit.in", or "submit-merge.in" when no tasks are left.
 * WriteSlurmScripts writes them as executables into the plan's Slurm folder. SubmitSlurmScripts
 * first reads the job id saved in that folder's "jobs" file and refuses while squeue still lists
 * it, then runs the submit script with bash.
 */
#include <pulseflow/batch/SlurmScripts.h>

#include <pulseflow/batch/SlurmTemplates.h>
#include <pulseflow/histo/HistoWriter.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string_view>

#include <sys/stat.h>
#include <sys/wait.h>

namespace pfhost {
namespace {

/// Stand-ins for the task's file and folder in a command line; the script puts shell variables
/// in their place.
constexpr const char* kFileMark = "\x01"
                                  "FILE"
                                  "\x01";
constexpr const char* kRunMark = "\x01"
                                 "RUN"
                                 "\x01";

// The search resumes after the inserted text, so a replacement that contains `from` is not
// expanded again.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// The program path and each argument are single-quoted separately, so spaces and shell characters
// stay literal.
std::string Command(const BatchPlan& plan, const std::vector<std::string>& args) {
    std::string line = ShellQuote(plan.pfhost.string());
    for (const std::string& a : args) line += " " + ShellQuote(a);
    return line;
}

// The error_code overload keeps this from throwing. lexically_normal removes "." and ".." parts,
// so "a/../logs" becomes "<cwd>/logs".
std::string Absolute(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::absolute(p, ec).lexically_normal().string();
}

/// A value of an "#SBATCH" line; sbatch splits these lines at blanks unless quoted.
std::string SbatchValue(const std::string& text) {
    // Example: "--time 1:00" becomes "\"--time 1:00\"", while "--mem=4G" is left as it is.
    return text.find_first_of(" \t\"'") == std::string::npos ? text : "\"" + text + "\"";
}

/// The "#SBATCH" lines of --slurm-option, which both jobs have after their own.
std::string ExtraDirectives(const BatchPlan& plan) {
    std::string lines;
    for (const std::string& option : plan.options.slurmOptions) lines += "#SBATCH " + option + "\n";
    return lines;
}

std::string JobName(const BatchPlan& plan) {
    // The graph file's stem, passed through SafeStem, follows "pf-"; the array job and the merge
    // job share this name.
    return "pf-" + pfhisto::SafeStem(std::filesystem::path(plan.options.graph).stem().string());
}

using Values = std::map<std::string, std::string, std::less<>>;

/// The template `name` (slurm/NAME) with each @KEY@ replaced by its value. A line of only @KEY@
/// goes with its line end: its value is zero or more whole lines. Values are not searched again.
std::string Filled(std::string_view name, const Values& values) {
    // The loop does not stop at a match, so the last template with this name wins. A missing or
    // empty template throws.
    std::string_view text;
    for (const SlurmTemplate& t : SlurmTemplates())
        if (t.name == name) text = t.text;
    if (text.empty()) throw std::logic_error("no Slurm template " + std::string(name));
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find('@', from)) != std::string_view::npos;) {
        size_t end = at + 1;
        while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        // An '@' that is not followed by one or more capitals or underscores closed by '@' is
        // copied unchanged, for example "${files[@]}" or a lowercase "@name@".
        if (end == at + 1 || end == text.size() || text[end] != '@') { // "[@]" of the shell
            out += text.substr(from, at + 1 - from);
            from = at + 1;
            continue;
        }
        const std::string_view key = text.substr(at + 1, end - at - 1);
        const auto value = values.find(key);
        // Any @KEY@ the caller gives no value for is a programming error and throws, so each
        // template's keys must all appear in `values`.
        if (value == values.end())
            throw std::logic_error(std::string(name) + ": no value for @" + std::string(key) + "@");
        out += text.substr(from, at - from);
        out += value->second;
        from = end + 1;
        // A key that starts a line and is followed directly by a newline takes that newline with
        // it. An empty SBATCH_OPTIONS thus leaves no blank line.
        if ((at == 0 || text[at - 1] == '\n') && from < text.size() && text[from] == '\n') ++from;
    }
    out += text.substr(from);
    return out;
}

// FILES and NAMES list every run of the plan, one quoted entry per line in plan order, so a task
// index selects its entry. ARRAY limits which indexes Slurm starts.
std::string ArrayScript(const BatchPlan& plan, const std::vector<size_t>& tasks) {
    std::string files, names;
    for (const BatchRun& run : plan.runs) {
        files += "  " + ShellQuote(run.file) + "\n";
        names += "  " + ShellQuote(run.name) + "\n";
    }
    std::string run = Command(plan, RunArguments(plan, kRunMark, kFileMark, -1));
    // The marks sit inside single-quoted arguments. Each replacement closes the quote, inserts a
    // double-quoted shell variable and reopens it, so 'x<mark>y' becomes 'x'"$run"'y'.
    ReplaceAll(run, kRunMark, "'\"$run\"'");
    ReplaceAll(run, kFileMark, "'\"${files[$i]}\"'");
    return Filled("array.sh.in", {{"OUTPUT", plan.options.output.string()},
                                  {"JOB_NAME", JobName(plan)},
                                  {"ARRAY", ArrayIndexes(tasks)},
                                  {"JOBS", std::to_string(plan.options.jobs)},
                                  {"LOG", SbatchValue(Absolute(plan.slurmDir() / "logs") + "/run-%a.log")},
                                  {"CHDIR", SbatchValue(plan.workingDir.string())},
                                  {"SBATCH_OPTIONS", ExtraDirectives(plan)},
                                  {"WORKING_DIR", ShellQuote(plan.workingDir.string())},
                                  {"FILES", files},
                                  {"NAMES", names},
                                  {"RUNS_DIR", ShellQuote(plan.runsDir().string())},
                                  {"RUN", run}});
}

// Rebuilds the batch command line with --merge-only and every run file after "--", so the merge
// job runs pfhost over the same files and options. Plugin paths come before the "batch"
// subcommand.
std::string MergeScript(const BatchPlan& plan) {
    std::vector<std::string> args;
    for (const std::filesystem::path& p : plan.pluginPath)
        args.insert(args.end(), {"--plugin-path", p.string()});
    args.insert(args.end(), {"batch", plan.options.graph, "--input", plan.options.input, "-o",
                             plan.options.output.string(), "-j", std::to_string(plan.options.jobs)});
    for (const std::string& text : plan.options.overrides) args.insert(args.end(), {"--set", text});
    if (plan.options.noPictures) args.push_back("--no-pictures");
    if (plan.options.strict) args.push_back("--strict");
    args.push_back("--merge-only");
    args.push_back("--");
    for (const BatchRun& run : plan.runs) args.push_back(run.file);
    return Filled("merge.sh.in", {{"OUTPUT", plan.options.output.string()},
                                  {"JOB_NAME", JobName(plan)},
                                  {"LOG", SbatchValue(Absolute(plan.slurmDir() / "logs") + "/merge.log")},
                                  {"CHDIR", SbatchValue(plan.workingDir.string())},
                                  {"SBATCH_OPTIONS", ExtraDirectives(plan)},
                                  {"WORKING_DIR", ShellQuote(plan.workingDir.string())},
                                  {"MERGE", Command(plan, args)}});
}

std::string SubmitScript(const BatchPlan& plan, const std::vector<size_t>& tasks) {
    const std::string here = ShellQuote(Absolute(plan.slurmDir()));
    const std::string merged = Absolute(plan.mergedDir());
    // With no tasks, only the merge job is submitted.
    if (tasks.empty()) return Filled("submit-merge.in", {{"HERE", here}, {"MERGED", merged}});
    std::string list;
    // Example: tasks {0, 1, 2, 5} give TASKS "0 1 2 5" and LAST "5". LAST reads tasks.back(), so
    // this path needs a non-empty list.
    for (size_t t : tasks) list += (list.empty() ? "" : " ") + std::to_string(t);
    return Filled("submit.in", {{"HERE", here},
                                {"TASKS", list},
                                {"LAST", std::to_string(tasks.back())},
                                {"JOBS", std::to_string(plan.options.jobs)},
                                {"MERGED", merged}});
}

bool WriteScript(const std::filesystem::path& file, const std::string& text, std::string& error) {
    if (!pfhisto::WriteFileAtomically(file, text, error)) return false;
    // 0755 lets the owner write the script and everyone read and run it.
    if (chmod(file.c_str(), 0755) != 0) {
        error = file.string() + ": cannot be made executable";
        return false;
    }
    return true;
}

/// The array jobs that `submit` submitted last ("A" or "A,B,..."), or empty.
std::string LastArrayJob(const BatchPlan& plan) {
    std::ifstream in(plan.slurmDir() / "jobs");
    std::string id;
    // Only the first line of the "jobs" file is read. A "-" there, or no file, means no array job
    // to wait for.
    if (!std::getline(in, id) || id == "-") return "";
    return id;
}

/// True when Slurm's queue still holds tasks of job `id` (false also when squeue cannot tell).
bool Queued(const std::string& id) {
    // "-h" drops squeue's header, so any output line at all means the job still has queued tasks.
    const std::string command = "squeue -h -o %i -j " + ShellQuote(id) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char line[256];
    bool any = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return any;
}

} // namespace

std::string ShellQuote(const std::string& text) {
    std::string q = "'";
    // Each single quote becomes '\'' (close, escaped quote, reopen), so "it's" becomes 'it'\''s'.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs of consecutive indexes collapse into ranges: {0, 1, 2, 5, 7, 8} gives "0-2,5,7-8". Only a
// step of +1 joins a range, so duplicates or a descending order are written one by one.
std::string ArrayIndexes(const std::vector<size_t>& indexes) {
    std::string text;
    for (size_t k = 0; k < indexes.size();) {
        size_t end = k;
        while (end + 1 < indexes.size() && indexes[end + 1] == indexes[end] + 1) ++end;
        text += (text.empty() ? "" : ",") + std::to_string(indexes[k]);
        if (end > k) text += "-" + std::to_string(indexes[end]);
        k = end + 1;
    }
    return text;
}

bool WriteSlurmScripts(const BatchPlan& plan, const std::vector<size_t>& tasks, std::string& error) {
    const std::filesystem::path dir = plan.slurmDir();
    std::error_code ec;
    std::filesystem::create_directories(dir / "logs", ec);
    if (ec) {
        error = "cannot create " + (dir / "logs").string() + ": " + ec.message();
        return false;
    }
    if (tasks.empty())
        std::filesystem::remove(dir / "array.sh", ec);
    else if (!WriteScript(dir / "array.sh", ArrayScript(plan, tasks), error))
        return false;
    // The merge script is written before the submit script, and a failure stops at that script,
    // with `error` set by WriteScript.
    return WriteScript(dir / "merge.sh", MergeScript(plan), error) &&
           WriteScript(dir / "submit", SubmitScript(plan, tasks), error);
}

ExitStatus SubmitSlurmScripts(const BatchPlan& plan, const Messages& messages) {
    if (const std::string id = LastArrayJob(plan); !id.empty() && Queued(id)) {
        messages() << "the array job " << id << " submitted before still has tasks in the queue; "
                   << "wait until it ends (or cancel it: scancel " << id << ") before submitting again"
                   << std::endl;
        return ExitStatus::Failed;
    }
    // Flushing first keeps this program's pending output ahead of what the submit script prints.
    std::cout.flush();
    const int status = std::system(("bash " + ShellQuote((plan.slurmDir() / "submit").string())).c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ExitStatus::Complete;
    // When bash did not exit normally (for example it was killed), no exit status is shown.
    messages() << "submitting with sbatch failed"
               << (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                                     : std::string())
               << "; the scripts are in " << plan.slurmDir().string() << std::endl;
    return ExitStatus::Failed;
}

} // namespace pfhost

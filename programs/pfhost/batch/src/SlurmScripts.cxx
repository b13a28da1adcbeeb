#include <pulseflow/batch/SlurmScripts.h>

#include <pulseflow/histo/HistoWriter.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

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

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

std::string Command(const BatchPlan& plan, const std::vector<std::string>& args) {
    std::string line = ShellQuote(plan.pfhost.string());
    for (const std::string& a : args) line += " " + ShellQuote(a);
    return line;
}

std::string Absolute(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::absolute(p, ec).lexically_normal().string();
}

/// A value of an "#SBATCH" line; sbatch splits these lines at blanks unless quoted.
std::string SbatchValue(const std::string& text) {
    return text.find_first_of(" \t\"'") == std::string::npos ? text : "\"" + text + "\"";
}

/// The "#SBATCH" lines both jobs share after their own.
std::string CommonDirectives(const BatchPlan& plan) {
    std::string lines = "#SBATCH --ntasks=1\n#SBATCH --cpus-per-task=1\n#SBATCH --chdir=" +
                        SbatchValue(plan.workingDir.string()) + "\n";
    for (const std::string& option : plan.options.slurmOptions) lines += "#SBATCH " + option + "\n";
    return lines;
}

std::string JobName(const BatchPlan& plan) {
    return "pf-" + pfhisto::SafeStem(std::filesystem::path(plan.options.graph).stem().string());
}

std::string ArrayScript(const BatchPlan& plan, const std::vector<size_t>& tasks) {
    const std::string logs = Absolute(plan.slurmDir() / "logs");
    std::string files, names;
    for (const BatchRun& run : plan.runs) {
        files += "  " + ShellQuote(run.file) + "\n";
        names += "  " + ShellQuote(run.name) + "\n";
    }
    std::string run = Command(plan, RunArguments(plan, kRunMark, kFileMark, -1));
    ReplaceAll(run, kRunMark, "'\"$run\"'");
    ReplaceAll(run, kFileMark, "'\"${files[$i]}\"'");
    return "#!/bin/bash\n"
           "# The runs of the batch in " +
           plan.options.output.string() +
           ", written by pfhost batch --slurm: task I runs the graph on\n"
           "# file I into runs/NAME, as pfhost batch does on one machine.\n"
           "#SBATCH --job-name=" +
           JobName(plan) + "\n#SBATCH --array=" + ArrayIndexes(tasks) + "%" +
           std::to_string(plan.options.jobs) + "\n#SBATCH --output=" + SbatchValue(logs + "/run-%a.log") +
           "\n" + CommonDirectives(plan) +
           "set -u\n"
           "cd " +
           ShellQuote(plan.workingDir.string()) +
           " || exit\n"
           "files=(\n" +
           files + ")\nnames=(\n" + names +
           ")\n"
           "task=${SLURM_ARRAY_TASK_ID:?this script runs as a task of a Slurm job array}\n"
           "# A batch larger than the cluster's arrays is submitted as several, each with its offset.\n"
           "i=$((${PF_TASK_OFFSET:-0} + task))\n"
           "run=" +
           ShellQuote(plan.runsDir().string()) +
           "/\"${names[$i]}\"\n"
           "mkdir -p \"$run\"\n"
           "rm -f \"$run/run.json\"\n"
           "echo \"pfhost batch: task $i of array job ${SLURM_ARRAY_JOB_ID:-?} runs ${files[$i]} into "
           "$run\"\n"
           "exec " +
           run + " >\"$run/stdout.log\" 2>\"$run/stderr.log\"\n";
}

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
    return "#!/bin/bash\n"
           "# The merge of the batch in " +
           plan.options.output.string() +
           " once every run succeeded: merged/ and batch.json.\n"
           "#SBATCH --job-name=" +
           JobName(plan) +
           "-merge\n#SBATCH --output=" + SbatchValue(Absolute(plan.slurmDir() / "logs") + "/merge.log") +
           "\n" + CommonDirectives(plan) + "cd " + ShellQuote(plan.workingDir.string()) + " || exit\nexec " +
           Command(plan, args) + "\n";
}

std::string SubmitScript(const BatchPlan& plan, const std::vector<size_t>& tasks) {
    const std::string here = ShellQuote(Absolute(plan.slurmDir()));
    std::string text = "#!/bin/bash\n"
                       "# Submits the runs of this batch as a Slurm job array and the merge as a job that\n"
                       "# starts once every task succeeded; prints the job ids and keeps them in jobs.\n"
                       "set -euo pipefail\n"
                       "here=" +
                       here + "\n";
    if (tasks.empty()) {
        text += "arrays=-\nmerge=$(sbatch --parsable \"$here/merge.sh\")\n";
    } else {
        std::string list;
        for (size_t t : tasks) list += (list.empty() ? "" : " ") + std::to_string(t);
        text += "tasks=(" + list + ")\nlast=" + std::to_string(tasks.back()) +
                "\n"
                "# Slurm takes array indexes below its MaxArraySize (1001 unless the cluster says\n"
                "# otherwise): a larger batch goes as several arrays, each task told its offset.\n"
                "max=$(scontrol show config 2>/dev/null | sed -n 's/^MaxArraySize *= "
                "*\\([0-9][0-9]*\\).*/\\1/p')\n"
                "max=${max:-1001}\n"
                "ids=()\n"
                "for ((offset = 0; offset <= last; offset += max)); do\n"
                "  spec='' n=0\n"
                "  for t in \"${tasks[@]}\"; do\n"
                "    if ((t >= offset && t < offset + max)); then spec+=${spec:+,}$((t - offset)); n=$((n + "
                "1)); fi\n"
                "  done\n"
                "  [ -n \"$spec\" ] || continue\n"
                "  log=$here/logs/run-%a.log\n"
                "  ((offset == 0)) || log=$here/logs/run-$offset+%a.log\n"
                "  id=$(sbatch --parsable --array=\"$spec%" +
                std::to_string(plan.options.jobs) +
                "\" --output=\"$log\" --export=\"ALL,PF_TASK_OFFSET=$offset\" \"$here/array.sh\")\n"
                "  id=${id%%;*}\n"
                "  ids+=(\"$id\")\n"
                "  echo \"array job $id: $n $( ((n == 1)) && echo run || echo runs) (logs in $here/logs)\"\n"
                "done\n"
                "arrays=$(IFS=,; echo \"${ids[*]}\")\n"
                "merge=$(sbatch --parsable --dependency=\"afterok:$(IFS=:; echo \"${ids[*]}\")\" "
                "--kill-on-invalid-dep=yes \"$here/merge.sh\")\n";
    }
    text += "merge=${merge%%;*}\n"
            "printf '%s\\n%s\\n' \"$arrays\" \"$merge\" >\"$here/jobs\"\n"
            "echo \"merge job $merge: " +
            std::string(tasks.empty() ? "" : "after every run succeeded, ") + "into " +
            Absolute(plan.mergedDir()) + "\"\n";
    return text;
}

bool WriteScript(const std::filesystem::path& file, const std::string& text, std::string& error) {
    if (!pfhisto::WriteFileAtomically(file, text, error)) return false;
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
    if (!std::getline(in, id) || id == "-") return "";
    return id;
}

/// True when Slurm's queue still holds tasks of job `id` (false also when squeue cannot tell).
bool Queued(const std::string& id) {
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
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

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
    std::cout.flush();
    const int status = std::system(("bash " + ShellQuote((plan.slurmDir() / "submit").string())).c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ExitStatus::Complete;
    messages() << "submitting with sbatch failed"
               << (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                                     : std::string())
               << "; the scripts are in " << plan.slurmDir().string() << std::endl;
    return ExitStatus::Failed;
}

} // namespace pfhost

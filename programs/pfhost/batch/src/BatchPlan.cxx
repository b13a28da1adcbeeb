/*
 * Turns batch options into a BatchPlan and builds each run's command line. MakePlan normalizes the
 * output folder and checks --input against the graph and the --set overrides. It picks a job
 * count, names each file's run and its folder under runsDir(), and records this program's path and
 * absolute plugin paths. RunArguments and RunOverrides read that plan to give one run its `run`
 * command, with the file passed as one more --set on the input.
 */
#include <pulseflow/batch/BatchPlan.h>

#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/runtime/GraphFile.h>

#include <map>

#include <sched.h>

namespace pfhost {
namespace {

/// Tasks a Slurm array runs at once unless -j says otherwise.
constexpr unsigned kSlurmTasksAtOnce = 64;

// Counts the CPUs in this process's affinity mask. It falls back to 1 when the call fails or the
// count is zero.
unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return 1;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Returns 0 when the file cannot be sized; BatchProgress takes a size of 0 as unknown.
std::uint64_t SizeOnDisk(const std::string& file) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

} // namespace

// At most one compression suffix is stripped, then ".mid": "/data/r12.mid.gz" gives "r12.mid",
// then "r12", which is then passed through SafeStem.
std::string RunName(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    for (const char* suffix : {".gz", ".bz2", ".lz4"})
        if (EndsWith(name, suffix)) {
            name.resize(name.size() - std::string(suffix).size());
            break;
        }
    if (EndsWith(name, ".mid")) name.resize(name.size() - 4);
    // A file named just ".mid" would leave an empty name, so "run" is used.
    return pfhisto::SafeStem(name.empty() ? "run" : name);
}

bool MakePlan(const BatchOptions& options, const std::vector<std::filesystem::path>& pluginPath,
              BatchPlan& plan, std::string& error) {
    // Starts from an empty plan so that nothing from an earlier call remains.
    plan = BatchPlan{};
    plan.options = options;
    // "out/" and "out" are one folder; folders in batch.json are relative to it.
    plan.options.output = options.output.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty filename, so "out/" stays "out/" and
    // parent_path turns it into "out".
    if (plan.options.output.has_parent_path() && plan.options.output.filename().empty())
        plan.options.output = plan.options.output.parent_path();
    if (plan.options.output.empty()) {
        error = "-o: no folder given";
        return false;
    }
    const size_t dot = options.input.find('.');
    // Splits at the first dot, which needs text on both sides and no '='. "a.b.c" gives node "a"
    // and input "b.c", while "det.", ".file" and "det.file=x" are rejected.
    if (dot == std::string::npos || dot == 0 || dot + 1 == options.input.size() ||
        options.input.find('=') != std::string::npos) {
        error = "--input " + options.input + ": expected NODE.INPUT";
        return false;
    }
    const std::string node = options.input.substr(0, dot), input = options.input.substr(dot + 1);
    try {
        const GraphSpec spec = LoadGraphFile(options.graph);
        plan.graphDigest = GraphDigest(spec);
        if (!spec.find(node)) {
            error = "--input " + options.input + ": " + options.graph + " has no node \"" + node + "\"";
            return false;
        }
        for (const std::string& text : options.overrides) {
            std::string setNode;
            const ParamSpec p = ParseOverride(text, setNode);
            // RunOverrides gives this input each run's file, so a --set on it would collide with
            // that.
            if (setNode == node && p.input == input) {
                error =
                    "--set " + text + ": " + options.input + " gets each file (--input); set it nowhere else";
                return false;
            }
        }
    } catch (const GraphError& e) {
        error = e.what();
        return false;
    }
    if (options.files.empty()) {
        error = "no input files";
        return false;
    }
    // A jobs value of 0 means the program chooses: kSlurmTasksAtOnce under Slurm, otherwise the
    // usable cores.
    if (plan.options.jobs == 0) plan.options.jobs = options.slurm ? kSlurmTasksAtOnce : UsableCores();

    std::map<std::string, std::string> byName;
    for (const std::string& file : options.files) {
        // Fields in order: file, name, folder (set on the next line) and size on disk.
        BatchRun run{file, RunName(file), {}, SizeOnDisk(file)};
        run.folder = plan.runsDir() / run.name;
        // Files with one run name would share a folder: "a/r1.mid" and "b/r1.mid.gz" are both
        // "r1", so the second is rejected.
        if (auto [it, fresh] = byName.emplace(run.name, file); !fresh) {
            error = it->second + " and " + file + " would both run in " + run.folder.string() +
                    (it->second == file ? " (the file is given twice)" : "") +
                    "; each run needs a file of its own name";
            return false;
        }
        plan.runs.push_back(std::move(run));
    }

    std::error_code ec;
    plan.workingDir = std::filesystem::current_path(ec);
    // Spawn starts each run from this path.
    plan.pfhost = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "cannot find this program's own file (/proc/self/exe): " + ec.message();
        return false;
    }
    for (const std::filesystem::path& p : pluginPath)
        plan.pluginPath.push_back(std::filesystem::absolute(p, ec));
    return true;
}

std::vector<std::string> RunOverrides(const BatchPlan& plan, const std::string& file) {
    std::vector<std::string> overrides = plan.options.overrides;
    // The file is passed as NODE.INPUT=file, after the user's own overrides.
    overrides.push_back(plan.options.input + "=" + file);
    return overrides;
}

std::vector<std::string> RunArguments(const BatchPlan& plan, const std::string& folder,
                                      const std::string& file, int progressFd) {
    std::vector<std::string> args;
    for (const std::filesystem::path& p : plan.pluginPath) {
        args.push_back("--plugin-path");
        args.push_back(p.string());
    }
    // Plugin paths go before the "run" subcommand.
    args.insert(args.end(), {"run", plan.options.graph, "--output-dir", folder});
    // The runs' numbers are merged; pictures are drawn of the sums.
    if (!plan.options.runPictures || plan.options.noPictures) args.push_back("--no-pictures");
    if (plan.options.strict) args.push_back("--strict");
    // A negative progressFd means the run reports no counts.
    if (progressFd >= 0) {
        args.push_back("--progress-fd");
        args.push_back(std::to_string(progressFd));
    }
    for (const std::string& text : RunOverrides(plan, file)) {
        args.push_back("--set");
        args.push_back(text);
    }
    return args;
}

} // namespace pfhost

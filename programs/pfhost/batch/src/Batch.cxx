/*
 * Drives a whole batch. RunBatch makes the plan, locks the output folder and uses RunsToMake to
 * decide which runs still need making. It then either writes and optionally submits the Slurm
 * scripts, or makes the runs here with RunLocally. After local runs that finished, or in
 * merge-only mode, it merges the run outputs, reports warnings and a closing line, and writes
 * batch.json. The status and exit code are chosen at the end from how the runs ended, whether
 * every run completed and whether the merge succeeded.
 */
#include <pulseflow/batch/Batch.h>

#include <pulseflow/batch/BatchMerge.h>
#include <pulseflow/batch/BatchProgress.h>
#include <pulseflow/batch/BatchSummary.h>
#include <pulseflow/batch/LocalRuns.h>
#include <pulseflow/batch/RunResult.h>
#include <pulseflow/batch/SlurmScripts.h>
#include <pulseflow/runtime/OutputLock.h>

#include <chrono>
#include <cstdio>

namespace pfhost {
namespace {

// Gives decimal megabytes with two places, so 9770000 bytes becomes "9.77 MB".
std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

/// The most runs whose warnings are named one by one at the end.
constexpr size_t kWarningRuns = 10;

/// A line for each complete run with warnings (at most kWarningRuns): how many, the first, and
/// where they all are. A warning may mean a result that holds nothing (a bank no event had).
void WriteWarnings(const BatchPlan& plan, const BatchSummary& summary, const Messages& messages) {
    // shown counts the runs named in full; more counts those beyond kWarningRuns, which are
    // reported together on one line.
    size_t shown = 0, more = 0;
    for (size_t i = 0; i < summary.results.size(); ++i) {
        const RunResult& r = summary.results[i];
        // Only complete runs are listed here; incomplete ones are named in the closing line
        // instead.
        if (!r.complete() || r.warnings.empty()) continue;
        if (shown == kWarningRuns) {
            ++more;
            continue;
        }
        ++shown;
        const size_t n = r.warnings.size();
        // A single warning reads "NAME: 1 warning: W (in FOLDER/run.json)"; several read "NAME: 3
        // warnings, the first: W (all in ...)".
        messages() << plan.runs[i].name << ": " << n << (n == 1 ? " warning: " : " warnings, the first: ")
                   << r.warnings.front() << " (" << (n == 1 ? "" : "all ") << "in "
                   << (plan.runs[i].folder / "run.json").string() << ")" << std::endl;
    }
    if (more > 0)
        messages() << more << " more runs with warnings (" << plan.summaryFile().string() << ")" << std::endl;
}

/// "8 runs: 7 complete (2 with warnings), 1 not (run00043 failed); 2416 events, 9.77 MB[ in 3.2 s,
/// 3.05 MB/s]".
std::string Closing(const BatchPlan& plan, const BatchSummary& summary) {
    // complete, earlier and warned feed the parentheses after the complete count, while incomplete
    // runs are collected into others.
    size_t complete = 0, earlier = 0, warned = 0;
    std::uint64_t events = 0, bytes = 0, madeBytes = 0;
    std::string others;
    size_t incomplete = 0;
    for (size_t i = 0; i < summary.results.size(); ++i) {
        const RunResult& r = summary.results[i];
        events += r.events;
        bytes += r.bytes;
        // madeBytes leaves out runs that were complete from before, so the MB/s rate covers only
        // what this batch read in its own measured time.
        if (!r.earlier) madeBytes += r.bytes;
        if (r.complete()) {
            ++complete;
            if (r.earlier) ++earlier;
            if (!r.warnings.empty()) ++warned;
            continue;
        }
        // Only the first five incomplete runs are named, each as NAME STATUS; any further
        // incomplete runs add a single ", ...".
        if (++incomplete <= 5) others += (others.empty() ? "" : ", ") + plan.runs[i].name + " " + r.status;
    }
    if (incomplete > 5) others += ", ...";
    const size_t n = summary.results.size();
    std::string text =
        std::to_string(n) + (n == 1 ? " run: " : " runs: ") + std::to_string(complete) + " complete";
    text += CountsInParentheses({{earlier, "from before"}, {warned, "with warnings"}});
    if (incomplete > 0) text += ", " + std::to_string(incomplete) + " not (" + others + ")";
    text += "; " + std::to_string(events) + " events, " + Megabytes(bytes);
    // seconds is negative in merge-only mode, so no time or rate is printed then, and the > 0 test
    // also keeps the division away from zero.
    if (summary.seconds > 0) {
        char part[64];
        std::snprintf(part, sizeof part, " in %.1f s, %.2f MB/s", summary.seconds,
                      static_cast<double>(madeBytes) / 1e6 / summary.seconds);
        text += part;
    }
    return text;
}

/// The runs that are not complete already (all of them unless resuming or only merging); the
/// others get their earlier results.
std::vector<size_t> RunsToMake(const BatchPlan& plan, std::vector<RunResult>& results) {
    std::vector<size_t> todo;
    // Both resume and merge-only rely on the run.json in each run's folder. Otherwise every run is
    // queued, and its result keeps the default "not run" until RunLocally fills it in.
    const bool earlier = plan.options.resume || plan.options.mergeOnly;
    for (size_t i = 0; i < plan.runs.size(); ++i) {
        if (earlier) {
            results[i] = ReadRunResult(plan, plan.runs[i]);
            // earlier marks a run that was complete from before. An earlier result that is not
            // complete stays in results, and the run is queued again.
            results[i].earlier = results[i].complete();
            if (results[i].complete()) continue;
        }
        todo.push_back(i);
    }
    return todo;
}

ExitStatus Slurm(const BatchPlan& plan, const std::vector<size_t>& todo, const Messages& messages) {
    std::string error;
    if (!WriteSlurmScripts(plan, todo, error)) {
        messages() << error << std::endl;
        return ExitStatus::Failed;
    }
    // before counts the runs that are already complete, so this line appears only when reading the
    // earlier results found some.
    const size_t before = plan.runs.size() - todo.size();
    if (before > 0)
        messages() << before << " of " << plan.runs.size() << " runs are complete already; " << todo.size()
                   << (todo.size() == 1 ? " task" : " tasks") << " to run" << std::endl;
    messages() << "Slurm scripts written to " << plan.slurmDir().string() << " ("
               << (todo.empty() ? std::string("no job array")
                                : "a job array of " + std::to_string(todo.size()) + " tasks, " +
                                      std::to_string(plan.options.jobs) + " at once")
               << ", then the merge)" << std::endl;
    // The outcome of the submit becomes the batch's exit status.
    if (plan.options.submit) return SubmitSlurmScripts(plan, messages);
    messages() << "submit them with " << (plan.slurmDir() / "submit").string() << std::endl;
    return ExitStatus::Complete;
}

} // namespace

ExitStatus RunBatch(const BatchOptions& options, const std::vector<std::filesystem::path>& pluginPath,
                    const Messages& messages, bool redraw) {
    BatchPlan plan;
    std::string error;
    if (!MakePlan(options, pluginPath, plan, error)) {
        messages() << error << std::endl;
        return ExitStatus::Refused;
    }
    std::error_code ec;
    // The output folder must exist before it can be locked.
    std::filesystem::create_directories(plan.options.output, ec);
    if (ec) {
        messages() << "cannot create " << plan.options.output.string() << ": " << ec.message() << std::endl;
        return ExitStatus::Failed;
    }
    // One batch at a time in a folder: two would make the same runs and overwrite each other's logs.
    OutputLocks lock;
    // lock stays in scope until RunBatch returns, so it covers the runs, the merge and the writing
    // of batch.json.
    if (!lock.acquire({plan.options.output.string()}, error)) {
        messages() << error << std::endl;
        return ExitStatus::Refused;
    }
    // There is one result per run, indexed like plan.runs; both RunsToMake and RunLocally write
    // into this vector.
    std::vector<RunResult> results(plan.runs.size());
    const std::vector<size_t> todo = RunsToMake(plan, results);
    // Slurm mode returns here, before any local run, merge or summary.
    if (options.slurm) return Slurm(plan, todo, messages);

    BatchSummary summary;
    // Merge-only is what the Slurm merge job runs, so the summary records "slurm". Its seconds
    // keep the default -1 because the runs' time is not known here.
    summary.mode = options.mergeOnly ? "slurm" : "local";
    LocalEnd end = LocalEnd::Finished;
    if (!options.mergeOnly) {
        if (todo.size() < plan.runs.size())
            messages() << plan.runs.size() - todo.size() << " of " << plan.runs.size()
                       << " runs are complete already" << std::endl;
        const auto start = std::chrono::steady_clock::now();
        end = RunLocally(plan, todo, results, messages, redraw);
        // This is the wall time of the local runs only; the merge time is added below.
        summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } else {
        // In merge-only mode each incomplete run is named with its failure, or with its status
        // when it has no failure text.
        for (size_t i = 0; i < results.size(); ++i)
            if (!results[i].complete())
                messages() << plan.runs[i].name << " "
                           << (results[i].failure.empty() ? results[i].status : results[i].failure)
                           << std::endl;
    }

    bool merged = false;
    // The merge happens only when the runs finished (or in merge-only mode); a stop or a refused
    // start leaves the merged folders untouched.
    if (end == LocalEnd::Finished) {
        const auto start = std::chrono::steady_clock::now();
        merged = MergeRunOutputs(plan, results, summary.merged, messages);
        // Negative seconds from merge-only mode stay negative, so Closing and batch.json treat the
        // time as unknown.
        if (summary.seconds >= 0)
            summary.seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } else {
        messages() << (end == LocalEnd::Stopped ? "stopped by a signal" : "a run could not start")
                   << "; nothing merged (pfhost batch --resume makes the runs that are not complete)"
                   << std::endl;
    }
    summary.results = std::move(results);
    bool allComplete = true;
    for (const RunResult& r : summary.results) allComplete = allComplete && r.complete();
    // A signal stop takes precedence over everything. "complete" needs every run complete, the
    // merge done and the runs finished; anything else is "failed".
    summary.status = end == LocalEnd::Stopped                             ? "stopped by signal"
                     : allComplete && merged && end == LocalEnd::Finished ? "complete"
                                                                          : "failed";
    // The warnings and the closing line are written before batch.json, so they appear even when
    // that write fails.
    WriteWarnings(plan, summary, messages);
    messages() << Closing(plan, summary) << std::endl;
    if (!WriteBatchJson(plan, summary, error)) {
        messages() << error << std::endl;
        // When batch.json cannot be written, a finished batch fails, while a stopped or refused
        // batch keeps its own exit status.
        return end == LocalEnd::Finished  ? ExitStatus::Failed
               : end == LocalEnd::Stopped ? ExitStatus::Stopped
                                          : ExitStatus::Refused;
    }
    messages() << "summary written to " << plan.summaryFile().string() << std::endl;
    // Refused and Stopped take precedence over the summary status; a finished batch is Complete
    // only when its summary says "complete".
    if (end == LocalEnd::Refused) return ExitStatus::Refused;
    if (end == LocalEnd::Stopped) return ExitStatus::Stopped;
    return summary.status == "complete" ? ExitStatus::Complete : ExitStatus::Failed;
}

} // namespace pfhost

#pragma once
/// A batch on a Slurm cluster: DIR/slurm/ holds a job-array script with one task per run (each task
/// the same `pfhost run --output-dir` as a local batch makes), a merge job for after the array, and
/// a `submit` script that submits both.

#include <pulseflow/batch/BatchPlan.h>
#include <pulseflow/runtime/ExitStatus.h>
#include <pulseflow/runtime/Messages.h>

#include <string>
#include <vector>

namespace pfhost {

/// Slurm's array index list for `indexes` (ascending): "0-3,5,7-9".
std::string ArrayIndexes(const std::vector<size_t>& indexes);

/// Quotes a text as one word of a shell command.
std::string ShellQuote(const std::string& text);

/// Writes DIR/slurm/array.sh (task i runs plan.runs[i], for every i in `tasks`, with at most
/// plan.options.jobs tasks at once), DIR/slurm/merge.sh (`pfhost batch ... --merge-only`: the
/// merge and batch.json), DIR/slurm/submit (submits the array, then the merge with
/// --dependency=afterok on it, and writes their job ids to DIR/slurm/jobs) and DIR/slurm/logs/.
/// Without tasks there is no array.sh and `submit` submits the merge alone. False with `error`.
bool WriteSlurmScripts(const BatchPlan& plan, const std::vector<size_t>& tasks, std::string& error);

/// Runs DIR/slurm/submit, which prints the job ids. Refuses while the array job that it submitted
/// before still has tasks in Slurm's queue (squeue). Complete when submitted, else Failed, with
/// why on `messages`.
ExitStatus SubmitSlurmScripts(const BatchPlan& plan, const Messages& messages);

} // namespace pfhost

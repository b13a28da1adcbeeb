// pfhost batch: one run of a graph per file, on all cores of this machine or as a Slurm job array,
// then the merge of every output folder of the graph over the runs.
#include "Commands.h"

#include <pulseflow/batch/Batch.h>

#include <iostream>
#include <memory>

#include <unistd.h>

namespace pfhost {

// Registers the batch sub-command. The parsed values land in one BatchOptions that the callbacks
// share, so the options outlive this function and are still there when main calls the runner.
void AddBatchCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner) {
    // This is a shared pointer because CLI11 fills *opt during parse, and the runner closure reads
    // the same object after parsing ends.
    auto opt = std::make_shared<BatchOptions>();
    CLI::App* cmd = app.add_subcommand(
        "batch", "Run a graph once per file, on all cores or as a Slurm job array, and merge the results");
    cmd->add_option("graph", opt->graph, "Graph file (YAML)")->required();
    cmd->add_option("files", opt->files, "Input files, one run each")->required()->type_name("FILE");
    cmd->add_option("--input", opt->input, "The input that gets each file (the file source's file input)")
        ->required()
        ->type_name("NODE.INPUT");
    cmd->add_option("-o,--output", opt->output,
                    "Folder of the batch: runs/NAME per run, merged/ the sums, batch.json the summary")
        ->required()
        ->type_name("DIR");
    // The check rejects only values outside 1 to 100000, such as 0. The defaults the help text
    // names apply when -j is not given at all.
    cmd->add_option("-j,--jobs", opt->jobs,
                    "Runs at once (default: the cores); with --slurm the tasks running at once (default 64)")
        ->check(CLI::Range(1u, 100000u))
        ->type_name("N");
    // One value per --set (or --slurm-option): the files may follow.
    cmd->add_option("--set", opt->overrides, "Replace the graph's value of NODE.INPUT by TEXT in every run")
        ->allow_extra_args(false)
        ->type_name("NODE.INPUT=TEXT");
    cmd->add_flag("--resume", opt->resume, "Make only the runs whose run.json does not say complete");
    CLI::Option* runPictures =
        cmd->add_flag("--run-pictures", opt->runPictures,
                      "Each run draws its pictures too (by default only the merged folders do)");
    // excludes() makes --run-pictures together with --no-pictures a parse error.
    cmd->add_flag("--no-pictures", opt->noPictures,
                  "No pictures at all: the numbers and the gallery pages only")
        ->excludes(runPictures);
    cmd->add_flag("--strict", opt->strict,
                  "A run that reports a warning fails (pfhost run --strict), and so does the batch");
    CLI::Option* slurm = cmd->add_flag(
        "--slurm", opt->slurm, "Write a Slurm job array, a merge job and a submit script to DIR/slurm");
    // needs(slurm) makes --submit without --slurm a parse error. --slurm-option below has the same
    // rule.
    cmd->add_flag("--submit", opt->submit, "With --slurm: submit them with sbatch and print the job ids")
        ->needs(slurm);
    cmd->add_option("--slurm-option", opt->slurmOptions,
                    "With --slurm: one more #SBATCH option of both jobs (repeatable), e.g. "
                    "--slurm-option=--time=2:00:00")
        ->needs(slurm)
        ->allow_extra_args(false)
        ->type_name("OPTION");
    // excludes(slurm) refuses --merge-only together with --slurm.
    cmd->add_flag("--merge-only", opt->mergeOnly,
                  "Make no run: merge the complete runs and write batch.json (what the Slurm merge job does)")
        ->excludes(slurm);
    // The sub-command callback runs only when batch is the chosen command. It does not start the
    // batch: it stores a runner that main calls once the whole command line is parsed. That
    // includes pfhost's own options placed after the command, so common.pluginPath is final when
    // the runner reads it.
    cmd->callback([&common, &runner, opt] {
        runner = [&common, opt] {
            // The progress display depends on whether standard error is a terminal. Messages carry
            // the prefix "pfhost batch: ".
            return RunBatch(*opt, common.pluginPath, Messages(std::cerr, "pfhost batch: "),
                            isatty(STDERR_FILENO) != 0);
        };
    });
}

} // namespace pfhost

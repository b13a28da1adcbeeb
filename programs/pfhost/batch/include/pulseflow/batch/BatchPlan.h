#pragma once
/// What `pfhost batch` is asked to do: one run of a graph per input file, each in its own folder
/// DIR/runs/NAME, and the `pfhost run` command line of each run, shared by the local runs and the
/// Slurm job array.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pfhost {

/// The command line of `pfhost batch`.
struct BatchOptions {
    std::string graph;
    std::string input; ///< NODE.INPUT that gets each file
    std::filesystem::path output;
    unsigned jobs = 0; ///< runs at once (Slurm: tasks at once); 0: the default
    std::vector<std::string> overrides;
    std::vector<std::string> files;
    bool resume = false;
    bool slurm = false;
    bool submit = false;
    bool mergeOnly = false;
    bool runPictures = false; ///< the runs draw pictures too (by default only the merged folders do)
    bool noPictures = false;  ///< neither the runs nor the merged folders draw pictures
    bool strict = false;      ///< a run that reports a warning fails (pfhost run --strict)
    std::vector<std::string> slurmOptions; ///< extra "#SBATCH" options of both jobs
};

/// One run of the batch.
struct BatchRun {
    std::string file;             ///< as given
    std::string name;             ///< RunName(file)
    std::filesystem::path folder; ///< DIR/runs/NAME
    std::uint64_t size = 0;       ///< bytes on disk; 0: unknown (remote, piped)
};

struct BatchPlan {
    BatchOptions options;
    std::vector<std::filesystem::path> pluginPath;
    std::filesystem::path pfhost;     ///< this program, absolute
    std::filesystem::path workingDir; ///< where the runs start (relative names resolve there)
    std::string graphDigest;          ///< GraphDigest of the graph file
    std::vector<BatchRun> runs;       ///< in the order of the files

    std::filesystem::path runsDir() const { return options.output / "runs"; }
    std::filesystem::path mergedDir() const { return options.output / "merged"; }
    std::filesystem::path slurmDir() const { return options.output / "slurm"; }
    std::filesystem::path summaryFile() const { return options.output / "batch.json"; }
};

/// The name of the run in `file`, the name of its folder: the file name without its folder, without
/// a ".gz", ".bz2" or ".lz4" suffix and then without ".mid", made safe as a file name
/// ("/data/run00042.mid.gz" gives "run00042").
std::string RunName(const std::string& file);

/// Checks the options against the graph file and makes the plan. False with `error` (a usage or
/// graph error: nothing may run) for an unreadable graph, an input that is not NODE.INPUT or names
/// a node the graph lacks, a --set of that input, no files, and two files of one run name.
bool MakePlan(const BatchOptions& options, const std::vector<std::filesystem::path>& pluginPath,
              BatchPlan& plan, std::string& error);

/// The --set texts a run gets: the batch's own, then NODE.INPUT=FILE. A run.json of the run lists
/// exactly these as its "overrides".
std::vector<std::string> RunOverrides(const BatchPlan& plan, const std::string& file);

/// The arguments after the program name of one run: [--plugin-path P]... run GRAPH --output-dir
/// FOLDER [--no-pictures] [--strict] [--progress-fd FD] [--set TEXT]... (`progressFd` < 0: none).
std::vector<std::string> RunArguments(const BatchPlan& plan, const std::string& folder,
                                      const std::string& file, int progressFd);

} // namespace pfhost

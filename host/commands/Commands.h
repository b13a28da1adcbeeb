#pragma once
/// The pfhost commands. Each registers its sub-command and options on the application.

#include <CLI/CLI.hpp>

#include "GraphFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace pfhost {

/// Options every command shares.
struct CommonOptions {
    std::vector<std::filesystem::path> pluginPath;
};

/// Adds a sub-command; the returned callback runs it and gives the exit code.
using CommandRunner = std::function<int()>;

void AddRunCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);
void AddPluginsCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);
void AddDescribeCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);
void AddMergeCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);
void AddDumpCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);

/// How a run went: the exit code (0, or 2 when the graph could not be built) and the events
/// that the run nodes sent.
struct RunOutcome {
    int exitCode = 0;
    std::uint64_t events = 0;
};

/// Builds the graph, runs it (Ctrl-C ends the run cleanly) and destroys it. The run nodes are
/// watched: a progress line on standard error when `progress` is set, and one summary line on
/// standard error at the end.
RunOutcome RunGraphSpec(const CommonOptions& common, const GraphSpec& spec,
                        const std::vector<std::string>& overrides, bool progress);

} // namespace pfhost

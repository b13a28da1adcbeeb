#pragma once
/// The pfhost commands. Each registers its sub-command and options on the application.

#include <CLI/CLI.hpp>

#include <pulseflow/run/RunGraph.h>
#include <pulseflow/runtime/ExitStatus.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace pfhost {

/// Adds a sub-command; the returned callback runs it and gives its exit status.
using CommandRunner = std::function<ExitStatus()>;

void AddRunCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);
void AddPluginsCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);
void AddDescribeCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);
void AddMergeCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);
void AddBatchCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);
void AddDumpCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);
void AddOdbCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);
void AddServeCommand(CLI::App& app, const CommonOptions& common, CommandRunner& runner);

} // namespace pfhost

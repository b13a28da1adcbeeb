#pragma once
/// The pfhost commands. Each registers its sub-command and options on the application.

#include <CLI/CLI.hpp>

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

} // namespace pfhost

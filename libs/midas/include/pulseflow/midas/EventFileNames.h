#pragma once
/// The names under which an event file is looked for, and the lines of a list of event files:
/// shared by the file source and the Python reader, so that both find the same files.

#include <istream>
#include <string>
#include <vector>

/// The data folder (MIDASDATA), "/", then `name`.
std::string DataFolderPath(const std::string& dataFolder, const std::string& name);

/// The names tried, in order, for an event file called `name`: the name, its data-folder path,
/// then (each as given and as data-folder path) the name without its ".gz" or ".lz4", or else with
/// ".gz" and then with ".lz4" added. Remote and command names ("ssh://", "dccp://", "pipein://")
/// get no suffix tries.
std::vector<std::string> EventFileCandidates(const std::string& name, const std::string& dataFolder);

/// The next event-file name of a list (one name a line; empty lines and lines that begin with '#'
/// are skipped; a CR before the line end is not part of the name). False at the end of the list.
bool NextListedName(std::istream& list, std::string& name);

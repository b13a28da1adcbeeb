// pfhost odb: the ODB of a run file or an ODB file, listed as a tree or read by path; with --table
// the values of some paths over many runs, one row per run.
#include "Commands.h"
#include <pulseflow/inspect/OdbSource.h>
#include <pulseflow/inspect/TextTable.h>

#include <pulseflow/odb/ODBListing.h>
#include <pulseflow/odb/ODBLookup.h>
#include <pulseflow/odb/ODBTree.h>

#include <iostream>
#include <memory>
#include <optional>

#include <unistd.h>

namespace pfhost {
namespace {

struct OdbOptions {
    /// SOURCE [PATH...]; with --table, the runs (after "--").
    std::vector<std::string> args;
    std::vector<std::string> table;
    bool eor = false;
    int levels = 0;
    std::string format = "auto";
};

constexpr const char* kPrefix = "pfhost odb: ";
/// Entries of a directory named when a path finds nothing near.
constexpr std::size_t kNamedEntries = 8;

/// One ODB, parsed, with its tree.
struct LoadedOdb {
    OdbText source;
    std::unique_ptr<odb::ODBDocument> document;
    std::unique_ptr<odb::ODBTree> tree;
};

/// Reads and parses the ODB of `source`; false after a message on standard error.
bool Load(const std::string& source, bool eor, LoadedOdb& odb) {
    std::string error;
    if (!ReadOdbText(source, eor, odb.source, error)) {
        std::cerr << kPrefix << source << ": " << error << std::endl;
        return false;
    }
    odb.document = std::make_unique<odb::ODBDocument>(odb.source.text.c_str(), odb.source.format);
    if (!odb.document->Error().empty()) {
        std::cerr << kPrefix << source << ": not an ODB: " << odb.document->Error() << std::endl;
        return false;
    }
    odb.tree = std::make_unique<odb::ODBTree>(*odb.document);
    if (!odb.tree->Error().empty()) {
        std::cerr << kPrefix << source << ": " << odb.tree->Error() << std::endl;
        return false;
    }
    return true;
}

/// "a, b or c" (`last` "or"), "a, b and c".
std::string Joined(const std::vector<std::string>& items, const char* last) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? std::string(" ") + last + " " : ", ") + items[i];
    return text;
}

/// Why `path` finds nothing, and the keys nearest to it: "did you mean ...?", else the entries of
/// the directory where the look-up stopped.
std::string NotFound(const odb::ODBTree& tree, const std::string& path, const odb::ODBMatch& match) {
    std::string text = path + ": " + match.error;
    if (match.badElement) return text;
    const std::vector<std::string> near = odb::NearestPaths(tree.Root(), path);
    if (!near.empty()) return text + "; did you mean " + Joined(near, "or") + "?";
    const odb::ODBEntry& dir = *match.deepest;
    if (dir.entries.empty()) return text + " (" + match.deepestPath + " is empty)";
    std::vector<std::string> names;
    for (const odb::ODBEntry& e : dir.entries) {
        if (names.size() == kNamedEntries) break;
        names.push_back(e.name);
    }
    if (dir.entries.size() > names.size())
        names.push_back(std::to_string(dir.entries.size() - names.size()) + " more");
    return text + "; " + match.deepestPath + " holds " + Joined(names, "and");
}

/// The values a key path names: one element, or every value of the key.
std::vector<std::string> Values(const odb::ODBMatch& match) {
    if (match.element >= 0) return {match.entry->values[static_cast<std::size_t>(match.element)]};
    return match.entry->values;
}

ExitStatus PrintPaths(const OdbOptions& opt) {
    LoadedOdb odb;
    if (!Load(opt.args.front(), opt.eor, odb)) return ExitStatus::Failed;
    const odb::ODBEntry& root = odb.tree->Root();
    if (opt.args.size() == 1) {
        odb::WriteListing(std::cout, root, opt.levels);
        return ExitStatus::Complete;
    }
    ExitStatus status = ExitStatus::Complete;
    for (std::size_t i = 1; i < opt.args.size(); ++i) {
        const std::string& path = opt.args[i];
        const odb::ODBMatch match = odb::Find(root, path);
        if (!match.entry) {
            std::cout.flush();
            std::cerr << kPrefix << NotFound(*odb.tree, path, match) << std::endl;
            status = ExitStatus::Failed;
        } else if (match.entry->dir) {
            odb::WriteListing(std::cout, *match.entry, opt.levels);
        } else {
            for (const std::string& v : Values(match)) std::cout << v << '\n';
        }
    }
    return status;
}

/// The text of one table cell: the value, or the elements separated by ", ".
std::string Cell(const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + values[i];
    return text;
}

ExitStatus PrintTable(const OdbOptions& opt) {
    TextRows rows;
    rows.emplace_back(std::vector<std::string>{"run"});
    rows.front().insert(rows.front().end(), opt.table.begin(), opt.table.end());
    ExitStatus status = ExitStatus::Complete;
    for (const std::string& run : opt.args) {
        LoadedOdb odb;
        if (!Load(run, opt.eor, odb)) {
            status = ExitStatus::Failed;
            continue;
        }
        const std::optional<std::uint32_t> number = odb::RunNumber(odb.tree->Root());
        const std::optional<std::uint32_t> id = number ? number : odb.source.serial;
        auto& row = rows.emplace_back(std::vector<std::string>{id ? std::to_string(*id) : std::string()});
        for (const std::string& path : opt.table) {
            const odb::ODBMatch match = odb::Find(odb.tree->Root(), path);
            if (match.entry && !match.entry->dir) {
                row.push_back(Cell(Values(match)));
                continue;
            }
            row.emplace_back();
            status = ExitStatus::Failed;
            if (!match.entry)
                std::cerr << kPrefix << run << ": " << NotFound(*odb.tree, path, match) << std::endl;
            else
                std::cerr << kPrefix << run << ": " << path << ": " << match.path << " is a directory"
                          << std::endl;
        }
    }
    const bool aligned = opt.format == "table" || (opt.format == "auto" && isatty(STDOUT_FILENO));
    if (aligned)
        WriteAligned(std::cout, rows);
    else
        WriteCsv(std::cout, rows);
    return status;
}

ExitStatus Odb(const OdbOptions& opt) {
    const ExitStatus status = opt.table.empty() ? PrintPaths(opt) : PrintTable(opt);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << kPrefix << "standard output could not be written" << std::endl;
        return ExitStatus::Failed;
    }
    return status;
}

} // namespace

void AddOdbCommand(CLI::App& app, const CommonOptions&, CommandRunner& runner) {
    auto opt = std::make_shared<OdbOptions>();
    CLI::App* cmd = app.add_subcommand(
        "odb",
        "The ODB of a run (its begin-of-run record) or of an ODB file: the tree, or the values of paths");
    cmd->add_option(
           "args", opt->args,
           "SOURCE [PATH...]: a run file (any that dump reads) or an ODB file (.xml, .json), then ODB "
           "paths such as \"/Runinfo/Run number\", \"/Dir/Array[2]\", \"/Dir/Array[*]\"; with --table, "
           "the runs")
        ->type_name("");
    cmd->add_option("--table", opt->table,
                    "One row per run with the run number and the value of each PATH; the runs follow \"--\"")
        ->type_name("PATH")
        ->expected(1, CLI::detail::expected_max_vector_size);
    cmd->add_flag("--eor", opt->eor, "Read the end-of-run ODB of a run file instead of its begin-of-run ODB");
    cmd->add_option("-L,--level", opt->levels, "List directories this many levels deep (0: all)")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--format", opt->format,
                    "Table output: csv, table (aligned), or auto (aligned on a terminal)")
        ->check(CLI::IsMember({"auto", "csv", "table"}));
    cmd->callback([&runner, opt] {
        if (opt->args.empty())
            throw opt->table.empty()
                ? CLI::ValidationError("SOURCE", "a run file or an ODB file is required")
                : CLI::ValidationError("--table",
                                       "the runs follow \"--\": pfhost odb --table PATH... -- RUN...");
        runner = [opt] { return Odb(*opt); };
    });
}

} // namespace pfhost

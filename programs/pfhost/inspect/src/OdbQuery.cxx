#include <pulseflow/inspect/OdbQuery.h>

#include <pulseflow/inspect/OdbSource.h>
#include <pulseflow/inspect/TextTable.h>

#include <pulseflow/odb/ODBListing.h>
#include <pulseflow/odb/ODBLookup.h>
#include <pulseflow/odb/ODBTree.h>

#include <memory>
#include <optional>

namespace pfhost {
namespace {

/// Entries of a directory named when a path finds nothing near.
constexpr std::size_t kNamedEntries = 8;

/// One ODB, parsed, with its tree.
struct LoadedOdb {
    OdbText source;
    std::unique_ptr<odb::ODBDocument> document;
    std::unique_ptr<odb::ODBTree> tree;
};

/// Reads and parses the ODB of `source`; false after a message.
bool Load(const std::string& source, bool eor, LoadedOdb& odb, const Messages& messages) {
    std::string error;
    if (!ReadOdbText(source, eor, odb.source, error)) {
        messages() << source << ": " << error << std::endl;
        return false;
    }
    odb.document = std::make_unique<odb::ODBDocument>(odb.source.text.c_str(), odb.source.format);
    if (!odb.document->Error().empty()) {
        messages() << source << ": not an ODB: " << odb.document->Error() << std::endl;
        return false;
    }
    odb.tree = std::make_unique<odb::ODBTree>(*odb.document);
    if (!odb.tree->Error().empty()) {
        messages() << source << ": " << odb.tree->Error() << std::endl;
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

/// The text of one table cell: the value, or the elements separated by ", ".
std::string Cell(const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + values[i];
    return text;
}

} // namespace

ExitStatus WriteOdbPaths(const std::string& source, const std::vector<std::string>& paths, bool endOfRun,
                         int levels, std::ostream& out, const Messages& messages) {
    LoadedOdb odb;
    if (!Load(source, endOfRun, odb, messages)) return ExitStatus::Failed;
    const odb::ODBEntry& root = odb.tree->Root();
    if (paths.empty()) {
        odb::WriteListing(out, root, levels);
        return ExitStatus::Complete;
    }
    ExitStatus status = ExitStatus::Complete;
    for (const std::string& path : paths) {
        const odb::ODBMatch match = odb::Find(root, path);
        if (!match.entry) {
            // What was written before the message comes first when both go to one terminal.
            out.flush();
            messages() << NotFound(*odb.tree, path, match) << std::endl;
            status = ExitStatus::Failed;
        } else if (match.entry->dir) {
            odb::WriteListing(out, *match.entry, levels);
        } else {
            for (const std::string& v : Values(match)) out << v << '\n';
        }
    }
    return status;
}

ExitStatus WriteOdbTable(const std::vector<std::string>& runs, const std::vector<std::string>& paths,
                         bool endOfRun, bool aligned, std::ostream& out, const Messages& messages) {
    TextRows rows;
    rows.emplace_back(std::vector<std::string>{"run"});
    rows.front().insert(rows.front().end(), paths.begin(), paths.end());
    ExitStatus status = ExitStatus::Complete;
    for (const std::string& run : runs) {
        LoadedOdb odb;
        if (!Load(run, endOfRun, odb, messages)) {
            status = ExitStatus::Failed;
            continue;
        }
        const std::optional<std::uint32_t> number = odb::RunNumber(odb.tree->Root());
        const std::optional<std::uint32_t> id = number ? number : odb.source.serial;
        auto& row = rows.emplace_back(std::vector<std::string>{id ? std::to_string(*id) : std::string()});
        for (const std::string& path : paths) {
            const odb::ODBMatch match = odb::Find(odb.tree->Root(), path);
            if (match.entry && !match.entry->dir) {
                row.push_back(Cell(Values(match)));
                continue;
            }
            row.emplace_back();
            status = ExitStatus::Failed;
            if (!match.entry)
                messages() << run << ": " << NotFound(*odb.tree, path, match) << std::endl;
            else
                messages() << run << ": " << path << ": " << match.path << " is a directory" << std::endl;
        }
    }
    if (aligned)
        WriteAligned(out, rows);
    else
        WriteCsv(out, rows);
    return status;
}

} // namespace pfhost

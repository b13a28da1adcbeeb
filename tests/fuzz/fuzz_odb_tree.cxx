// What pfhost odb and odb-file-source read an ODB file with, on one fuzzed file: two ODB paths, then
// the file's bytes (XML or JSON told by the first character, as for a file without suffix). The file is read
// and parsed, its tree built and listed to every depth, both paths looked up without regard to case with
// their nearest paths, the run number taken, and the values found written as a CSV and an aligned table.
#include "FuzzODB.h"
#include "FuzzSupport.h"
#include <pulseflow/inspect/TextTable.h>
#include <pulseflow/odb/ODBFile.h>
#include <pulseflow/odb/ODBListing.h>
#include <pulseflow/odb/ODBLookup.h>
#include <pulseflow/odb/ODBTree.h>

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const odbfuzz::Input input = odbfuzz::Split(data, size, 2);
    const std::string path = pffuzz::WriteScratchFile(
        "", reinterpret_cast<const std::uint8_t*>(input.text.data()), input.text.size());

    std::string text, error;
    if (!odb::ReadODBFile(path, text, error)) return 0;
    const odb::ODBDocument document(text.c_str(), odb::FileFormat(path));
    const odb::ODBTree tree(document);
    std::ostringstream out;
    for (int levels : {0, 1, 2}) odb::WriteListing(out, tree.Root(), levels);

    pfhost::TextRows rows{{"run", input.lines[0], input.lines[1]}};
    auto& row = rows.emplace_back();
    const auto run = odb::RunNumber(tree.Root());
    row.push_back(run ? std::to_string(*run) : "");
    for (const std::string& p : input.lines) {
        const odb::ODBMatch m = odb::Find(tree.Root(), p);
        std::string cell = m.error;
        if (m.entry && m.entry->dir) odb::WriteListing(out, *m.entry, 0);
        if (m.entry && !m.entry->dir)
            for (const std::string& v : m.entry->values) cell += v + ",";
        if (m.entry && m.element >= 0) cell += m.entry->values.at(static_cast<std::size_t>(m.element));
        row.push_back(cell);
        for (const std::string& near : odb::NearestPaths(tree.Root(), p, 5)) out << near;
        out << odb::NearestPath(document, p).value_or("");
    }
    pfhost::WriteCsv(out, rows);
    pfhost::WriteAligned(out, rows);
    return 0;
}

/*
 * Renders an ODB tree as an aligned text listing. AddRows() flattens the tree depth-first into
 * rows of indented name, type and value. WriteListing() then sizes the name and type columns from
 * all rows before writing any line.
 */
#include <pulseflow/odb/ODBListing.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace odb {

namespace {

struct Row {
    std::string name; ///< with its indentation
    std::string type;
    std::string value;
};

/// Names wider than this push their type and value further right instead of widening the column.
constexpr std::size_t kMaxNameColumn = 48;
constexpr std::size_t kMinNameColumn = 24;

void AddRows(const ODBEntry& dir, int depth, int levels, std::vector<Row>& rows) {
    const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
    for (const ODBEntry& e : dir.entries) {
        if (e.dir) {
            rows.push_back({indent + e.name, "DIR", ""});
            // levels counts the depths shown: with 1 only the top entries appear, with 2 also
            // their children; 0 sets no limit.
            if (levels == 0 || depth + 1 < levels) AddRows(e, depth + 1, levels, rows);
        } else if (e.array) {
            rows.push_back({indent + e.name, e.type + "[" + std::to_string(e.values.size()) + "]", ""});
            for (std::size_t i = 0; i < e.values.size(); ++i)
                rows.push_back({indent + "  [" + std::to_string(i) + "]", "", EscapeControls(e.values[i])});
        } else {
            const std::string value = e.values.empty() ? std::string() : EscapeControls(e.values.front());
            rows.push_back({indent + e.name, e.type, e.IsLink() ? "-> " + value : value});
        }
    }
}

void Pad(std::string& text, std::size_t width) {
    // At least one blank is added, so a name that reaches or passes the column stays apart from
    // its type.
    text.append(width > text.size() ? width - text.size() : 1, ' ');
}

} // namespace

std::string EscapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up, such as UTF-8 sequences, pass unchanged; only bytes below 0x20 and
        // DEL are escaped, e.g. 0x07 becomes "\x07".
        if (u >= 0x20 && u != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Four characters and the terminating NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    return out;
}

void WriteListing(std::ostream& out, const ODBEntry& dir, int levels) {
    if (!dir.dir) return;
    std::vector<Row> rows;
    // A negative level count is treated as 0, meaning all levels.
    AddRows(dir, 0, std::max(levels, 0), rows);
    std::size_t nameColumn = kMinNameColumn, typeColumn = 0;
    for (const Row& r : rows) {
        // The name column is at least 24 wide and grows only for names up to 46 characters; longer
        // names just get one blank before their type.
        if (r.name.size() + 2 <= kMaxNameColumn) nameColumn = std::max(nameColumn, r.name.size() + 2);
        typeColumn = std::max(typeColumn, r.type.size() + 2);
    }
    std::string line;
    for (const Row& r : rows) {
        line = r.name;
        if (!r.type.empty() || !r.value.empty()) {
            Pad(line, nameColumn);
            line += r.type;
            if (!r.value.empty()) {
                Pad(line, nameColumn + typeColumn);
                line += r.value;
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

} // namespace odb

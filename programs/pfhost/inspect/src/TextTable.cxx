/*
 * Writes rows of text cells either as CSV or as columns padded with spaces. WriteCsv quotes each
 * cell as CsvCell needs. WriteAligned first escapes control characters, takes each column's width
 * as its widest cell in UTF-8 characters, and then pads every cell but a row's last to that width
 * plus two spaces. Rows may differ in length.
 */
#include <pulseflow/inspect/TextTable.h>

#include <pulseflow/odb/ODBListing.h>

#include <algorithm>

namespace pfhost {

namespace {

// Quotes a cell that holds a comma, quote, CR or LF, or that starts or ends with a space. Inner
// quotes are doubled, so a"b becomes "a""b".
std::string CsvCell(const std::string& cell) {
    const bool quote = cell.find_first_of(",\"\r\n") != std::string::npos ||
                       (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '));
    if (!quote) return cell;
    std::string out = "\"";
    for (const char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

/// Characters of UTF-8 text: the bytes that do not continue a character.
std::size_t Width(const std::string& text) {
    // "é" is two bytes, and only the first one is counted, giving width 1.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

void WriteCsv(std::ostream& out, const TextRows& rows) {
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << CsvCell(row[i]);
        out << '\n';
    }
}

void WriteAligned(std::ostream& out, const TextRows& rows) {
    TextRows shown;
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        auto& cells = shown.emplace_back();
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Escaping happens before measuring, so the widths match the printed text.
            cells.push_back(odb::EscapeControls(row[i]));
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], Width(cells.back()));
        }
    }
    for (const auto& row : shown) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // With a column width of 5, the cell "ab" gets 3 + 2 = 5 spaces.
            if (i + 1 < row.size()) line.append(widths[i] - Width(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

} // namespace pfhost

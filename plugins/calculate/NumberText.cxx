/*
 * Text helpers that tables and gates share: whole-file reading with a size cap, strict number
 * parsing, formatting of error places, and trimming of blanks.
 */
#include "NumberText.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace calc {

namespace {

// 64 << 20 bytes, that is 64 MiB.
constexpr std::streamoff kMaxFileBytes = std::streamoff(64) << 20;

} // namespace

bool ReadTextFile(const std::string& file, std::string& text, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size > kMaxFileBytes) {
        error = file + ": " + std::to_string(size) + " bytes is more than a table or gate file may hold";
        return false;
    }
    in.seekg(0);
    std::ostringstream all;
    // Reaching the end of the file sets eof and fail, so only bad() is taken as a read failure.
    all << in.rdbuf();
    if (in.bad()) {
        error = file + ": reading failed";
        return false;
    }
    text = all.str();
    return true;
}

std::optional<double> ParseNumber(std::string_view text) {
    // from_chars does not accept a leading '+', so one is dropped here; "+-3" and "++3" still
    // fail.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up, so "" and "3x" fail. An out-of-range value gives an error
    // code, and "inf" or "nan" parse but are refused by isfinite.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string Place(const std::string& source, int line, int column) {
    if (source.empty()) return "column " + std::to_string(column);
    return source + ":" + std::to_string(line) + ":" + std::to_string(column);
}

// Newlines are not trimmed; callers split the text into lines first.
std::string_view Trim(std::string_view text) {
    const size_t b = text.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const size_t e = text.find_last_not_of(" \t\r");
    return text.substr(b, e - b + 1);
}

} // namespace calc

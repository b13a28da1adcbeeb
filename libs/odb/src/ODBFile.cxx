/*
 * Reads ODB files whole and decides from a file's name or first byte whether and how it is parsed.
 * ReadODBFile() rejects directories, unreadable, oversized, empty and NUL-bearing files and
 * recognizable non-ODB formats before any parsing. IsODBFileName() tries the suffix first and
 * opens only regular files.
 */
#include <pulseflow/odb/ODBFile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace odb {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
    return name.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          // Both sides go through unsigned char before tolower, so bytes above
                          // 0x7f are valid input; "run.XML" matches ".xml".
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

/// Why a text that starts with `head` is no ODB text, or "".
std::string Evidently(const std::string& head) {
    if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
        static_cast<unsigned char>(head[1]) == 0x8b)
        return "a gzip file: decompress it first";
    if (head.size() >= 2 && head[0] == '\0' && static_cast<unsigned char>(head[1]) == 0x80)
        return "a MIDAS event file, not an ODB file";
    const std::size_t first = head.find_first_not_of(" \t\r\n");
    // A text whose first non-blank characters are "[/", as in "[/Runinfo]", is taken for the .odb
    // format.
    if (first != std::string::npos && head.compare(first, 2, "[/") == 0)
        return "MIDAS's .odb text format, which is not read: save the ODB as .xml or .json";
    return {};
}

} // namespace

bool ReadODBFile(const std::string& name, std::string& text, std::string& error) {
    text.clear();
    struct stat st {};
    // A directory gets its own message instead of whatever fopen or fread would report for it.
    if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "a directory";
        return false;
    }
    File file(std::fopen(name.c_str(), "rb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, n);
        // Checked after each chunk, so at most kMaxODBFileSize plus one 64 KiB chunk is held
        // before giving up; the message reads "larger than 1024 MiB".
        if (text.size() > kMaxODBFileSize) {
            error = "larger than " + std::to_string(kMaxODBFileSize >> 20) + " MiB";
            return false;
        }
        // A short read means end of file or an error; ferror below tells which.
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file.get())) {
        error = std::strerror(errno);
        return false;
    }
    // Runs before the NUL checks, so a binary file gets a message naming its kind rather than "a
    // NUL byte at offset 0".
    if (std::string why = Evidently(text.substr(0, 64)); !why.empty()) {
        error = why;
        return false;
    }
    const std::size_t end = text.find_last_not_of('\0');
    // All trailing NULs go: "<odb/>" followed by two NULs keeps six bytes, and an all-NUL file
    // becomes empty and is reported as such.
    text.erase(end == std::string::npos ? 0 : end + 1);
    if (text.empty()) {
        error = "an empty file";
        return false;
    }
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        error = "a NUL byte at offset " + std::to_string(nul);
        return false;
    }
    return true;
}

ODBDocument::Format FileFormat(const std::string& name) {
    if (EndsWithIgnoringCase(name, ".json")) return ODBDocument::Format::kJson;
    if (EndsWithIgnoringCase(name, ".xml")) return ODBDocument::Format::kXml;
    return ODBDocument::Format::kDetect;
}

bool IsODBFileName(const std::string& name) {
    if (EndsWithIgnoringCase(name, ".xml") || EndsWithIgnoringCase(name, ".json")) return true;
    // Only a regular file is looked into: a byte taken from a pipe would be lost to its reader.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    File file(std::fopen(name.c_str(), "rb"));
    if (!file) return false;
    // Reads byte by byte up to the first non-blank; an empty or all-blank file gives false.
    for (int c; (c = std::fgetc(file.get())) != EOF;) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        return c == '<' || c == '{';
    }
    return false;
}

} // namespace odb

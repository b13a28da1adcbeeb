/*
 * Builds the names and texts of the clock-sync output files and writes a text to a file, removing
 * the file again when the write fails.
 */
#include "SyncFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace vf48sync {
namespace {

std::string Padded(const std::string& prefix) {
    return prefix.size() < 5 ? std::string(5 - prefix.size(), '0') + prefix : prefix;
}

} // namespace

std::string TableFileName(const std::string& prefix) {
    return Padded(prefix) + "_reltimes.dat";
}

std::string HistogramFileName(const std::string& prefix, short a, short b) {
    std::ostringstream name;
    // setfill stays set but setw applies only to the next field, hence it is given twice: prefix
    // 12, a 3 and b 11 give 00012_diff_03_11.dat.
    name << Padded(prefix) << "_diff_" << std::setfill('0') << std::setw(2) << a << "_" << std::setw(2) << b
         << ".dat";
    return name.str();
}

std::string TableText(const SyncTable& table) {
    std::ostringstream out;
    boards::vf48::WriteSyncTable(out, table.reference, table.offsets);
    return out.str();
}

std::string HistogramText(const Histogram& histogram) {
    std::ostringstream out;
    for (const auto& [difference, count] : histogram) out << difference << '\t' << count << '\n';
    return out.str();
}

bool WriteTextFile(const std::string& file, const std::string& text, std::string& why) {
    // Cleared so that a failure which sets no errno is not reported with a stale reason.
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        why = errno ? std::strerror(errno) : "cannot be created";
        return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so write errors that were still buffered show up in the check
    // below.
    out.close();
    if (!out) {
        why = errno ? std::strerror(errno) : "write failed";
        std::remove(file.c_str());
        return false;
    }
    return true;
}

} // namespace vf48sync

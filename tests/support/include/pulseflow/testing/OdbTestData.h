#pragma once
/// ODB texts for the tests: one small ODB written both as XML and as JSON (the same keys, types
/// and values), and the run texts of real MIDAS files.

#include <filesystem>
#include <string>
#include <vector>

namespace odbtest {

/// The fixture ODB in the XML layout.
extern const char* const kXml;
/// The same ODB in the JSON layout ("Name/key" entries with MIDAS type codes; unsigned values
/// as "0x" strings).
extern const char* const kJson;

/// The data area of the first event with id `eventId` (0x8000 begin of run, 0x8001 end of run)
/// in a MIDAS file, cut at its first NUL; empty when there is none.
std::string RunText(const std::filesystem::path& file, unsigned eventId = 0x8000);

/// The inputs or outputs of a node as "name|type|description" lines.
template <class Port> std::vector<std::string> Ports(const std::vector<Port>& ports) {
    std::vector<std::string> lines;
    for (const auto& p : ports)
        lines.push_back(p.name + "|" + std::to_string(p.pf_type) + "|" + p.description);
    return lines;
}

} // namespace odbtest

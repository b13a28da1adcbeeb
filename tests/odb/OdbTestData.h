#pragma once
/// ODB texts for the tests: one small ODB written both as XML and as JSON (the same keys, types
/// and values), and the run texts of real MIDAS files.

#include <filesystem>
#include <string>

namespace odbtest {

/// The fixture ODB in the XML layout.
extern const char* const kXml;
/// The same ODB in the JSON layout ("Name/key" entries with MIDAS type codes; unsigned values
/// as "0x" strings).
extern const char* const kJson;

/// The data area of the first event with id `eventId` (0x8000 begin of run, 0x8001 end of run)
/// in a MIDAS file, cut at its first NUL; empty when there is none.
std::string RunText(const std::filesystem::path& file, unsigned eventId = 0x8000);

} // namespace odbtest

#pragma once
/// The ODB that `pfhost odb` reads: the begin- or end-of-run ODB text of a run file, or an ODB file.

#include <pulseflow/odb/ODBDocument.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pfhost {

struct OdbText {
    std::string text;
    odb::ODBDocument::Format format = odb::ODBDocument::Format::kDetect;
    /// The serial number of the run event the text came from (MIDAS puts the run number there);
    /// nothing for an ODB file.
    std::optional<std::uint32_t> serial;
};

/// Reads the ODB of `source`: an ODB file when odb::IsODBFileName() says so, else the run file's
/// begin-of-run ODB, which must be its first event (only that event is read), or with `endOfRun`
/// the ODB of its last end-of-run event (the whole file is read). False, with `error` saying why
/// in one line, when there is none.
bool ReadOdbText(const std::string& source, bool endOfRun, OdbText& out, std::string& error);

} // namespace pfhost

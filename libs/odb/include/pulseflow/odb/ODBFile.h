#pragma once
/// ODB files as MIDAS saves them: the XML or JSON text of the ODB (or of a part of it) in a file.

#include <pulseflow/odb/ODBDocument.h>

#include <cstdint>
#include <string>

namespace odb {

/// Largest ODB file read.
inline constexpr std::uint64_t kMaxODBFileSize = std::uint64_t{1} << 30;

/// Reads the ODB file `name` whole into `text`, without its trailing NUL bytes (a run's ODB text
/// ends with one). False, with `error` saying why in a few words ("No such file or directory", "an
/// empty file"), when the file cannot be read, is empty or larger than kMaxODBFileSize, holds a NUL
/// byte inside, or is evidently no ODB text: a MIDAS event file, a gzip file, MIDAS's own ".odb"
/// text format. Whether the text parses is for ODBDocument to say.
bool ReadODBFile(const std::string& name, std::string& text, std::string& error);

/// How the text of the ODB file `name` is parsed: as JSON for a name ending in ".json", as XML for
/// ".xml" (in any case), else by its first character (kDetect).
ODBDocument::Format FileFormat(const std::string& name);

/// True when `name` is to be read as an ODB file: it ends in ".xml" or ".json" (in any case), or
/// it is a file whose first non-blank character is "<" or "{".
bool IsODBFileName(const std::string& name);

} // namespace odb

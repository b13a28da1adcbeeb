#pragma once
/// The run number of a begin- or end-of-run ODB text, as MIDAS writes it in XML or in JSON.

#include <cstddef>
#include <cstdint>
#include <optional>

/// "/Runinfo/Run number" of an ODB text of `size` bytes (a NUL inside ends it): XML
/// (`<odb><dir name="Runinfo"><key name="Run number">42</key>`) or JSON (`{"Runinfo": {"Run number":
/// 42}}`). Nothing when the text is neither, is malformed, lacks the key, or the value is not a
/// number from 0 to 2^32-1. Writes no message.
std::optional<std::uint32_t> OdbRunNumber(const char* text, std::size_t size);

#pragma once
/// What a run file holds, read in one pass over its events and their bank headers (no bank is
/// copied): the run records, events by event id, banks by name, and how the file ends.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pfhost {

/// The banks of one name within the events of one id.
struct BankCount {
    /// The four name bytes as they are (NUL padding included).
    std::string name;
    std::uint64_t count = 0;
    /// Data bytes of all these banks.
    std::uint64_t bytes = 0;
    /// The bank types met, in the order met.
    std::vector<std::uint32_t> types;
};

/// The events of one event id.
struct EventKind {
    std::uint16_t id = 0;
    std::uint64_t events = 0;
    /// Event bytes, headers included.
    std::uint64_t bytes = 0;
    /// Events whose bank area is damaged: a bank that does not fit (as the reader reports), or
    /// bank headers that end before the bank area does.
    std::uint64_t damaged = 0;
    /// Events with no bank at all (and not damaged).
    std::uint64_t empty = 0;
    /// In the order first met.
    std::vector<BankCount> banks;
};

/// A begin- or end-of-run record.
struct RunRecord {
    /// How many the file holds; the fields below are of the first begin-of-run and the last
    /// end-of-run record.
    std::uint64_t count = 0;
    std::uint32_t serial = 0;
    std::uint32_t timeStamp = 0;
    /// The ODB text, up to its first NUL.
    std::string odb;
};

struct RunContents {
    std::string file;
    /// Why the file could not be opened; empty when it was.
    std::string openError;
    RunRecord bor, eor;
    /// Every event read whole, the run records included, and their bytes (headers included).
    std::uint64_t events = 0;
    std::uint64_t bytes = 0;
    /// Time stamps of the first and the last event other than the run records.
    std::optional<std::uint32_t> firstTime, lastTime;
    /// Sorted by id; the run records are not among them.
    std::vector<EventKind> kinds;
    /// The file ended at the end of an event (no error).
    bool clean = false;
    /// Otherwise the reader's error, met after `events` events and `bytes` bytes.
    std::string endError;
};

/// Reads `file` (any name TMidasFile opens) to its end or to its first error.
RunContents ScanRun(const std::string& file);

} // namespace pfhost

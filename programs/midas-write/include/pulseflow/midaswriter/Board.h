// Generators of synthetic front-end data, selected by name, and the loop that writes a run.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <pulseflow/midaswriter/MidasWriter.h>

namespace midaswriter {

/// Small deterministic generator (SplitMix64): the same seed gives the same numbers everywhere.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    /// Uniform in [0, n); 0 when n is 0.
    std::uint32_t below(std::uint32_t n);
    /// Uniform in [0, 1).
    double uniform();
    /// Normal with the given mean and width.
    double gaussian(double mean = 0.0, double sigma = 1.0);

private:
    std::uint64_t state_;
};

struct RunSettings {
    std::uint32_t run = 1;
    std::uint32_t events = 100; ///< data events, without the begin- and end-of-run events
    std::uint64_t seed = 1;
    bool bank32 = false;
    ByteOrder order = ByteOrder::Little;
    std::uint32_t startTime = 1700000000;
    std::uint32_t eventsPerSecond = 10; ///< time stamps advance by one second per this many events
};

/// Identifier and trigger mask of a generated event.
struct EventKind {
    std::uint16_t id = 1;
    std::uint16_t mask = 0;
};

/// One kind of front-end board. Each is a WRITER of a row of plugins/boards.cmake, which builds it in
/// and lists it.
class BoardGenerator {
public:
    virtual ~BoardGenerator() = default;
    /// Keys that the board adds to the begin- and end-of-run ODB.
    virtual std::vector<OdbKey> odbKeys(const RunSettings&) const { return {}; }
    /// Adds the banks of data event `index` (from 0) to the empty `event` and says its kind.
    virtual EventKind fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) = 0;
};

struct BoardInfo {
    std::string_view name;
    std::string_view description;
    std::unique_ptr<BoardGenerator> (*make)();
};

/// All boards, in the order the command lists them.
std::span<const BoardInfo> Boards();
/// A new generator of the board called `name`, or null when there is none.
std::unique_ptr<BoardGenerator> MakeBoard(std::string_view name);

/// Writes a whole run to `file`: begin-of-run ODB, `settings.events` data events from `board`,
/// end-of-run ODB. Serial numbers count per event id from 0.
void WriteRun(FileWriter& file, BoardGenerator& board, const RunSettings& settings);

} // namespace midaswriter

#pragma once
/// Reads a table file (TableFormat.h) whole: the rows every column holds, checked for consistency
/// (offsets that start at 0, never decrease and stay inside their values), with what the file says
/// about its run and its properties.

#include <pulseflow/core/FlowEvent.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pftable {

/// One property's column.
struct TableColumn {
    std::string name; ///< the property path ("ADCValue", "outer/inner")
    int type = 0;     ///< its pf_type code
    int element = 0;  ///< the code of its element type (ColumnKind)
    int depth = 0;    ///< 0 one value per row, 1 a vector per row, 2 a vector of vectors per row
    /// The values of every row one after the other, as elements of the element type (bool as one
    /// byte); strings are in `strings` instead.
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> strings;
    std::uint64_t count = 0; ///< number of elements
    /// Depth 1 and 2: rows + 1 positions; row i is offsets[i] to offsets[i + 1] (of values, or of
    /// inner vectors for depth 2).
    std::vector<std::uint64_t> offsets;
    /// Depth 2: inner vector j is values innerOffsets[j] to innerOffsets[j + 1].
    std::vector<std::uint64_t> innerOffsets;
    std::optional<FlowBinning> binning;
    std::string label;
    std::uint64_t missing = 0;
};

/// The event-header columns, one value per row; empty when the table has none.
struct TableEvents {
    std::vector<std::uint32_t> serialNumber;
    std::vector<std::uint32_t> timeStamp;
    std::vector<std::uint16_t> eventId;
    std::vector<std::uint16_t> triggerMask;
};

struct Table {
    std::uint64_t rows = 0;
    std::string node;
    std::string run;
    std::vector<std::string> inputs;
    std::vector<std::int64_t> runNumbers;
    std::string incomplete;
    bool hasEvents = false;
    TableEvents events;
    std::vector<TableColumn> columns; ///< in name order
};

struct ReadLimits {
    /// Largest number of bytes of values and offsets read; a larger table is refused.
    std::uint64_t maxBytes = std::uint64_t(1) << 40;
};

/// Reads the table `file`. False with `error` (naming the file and what is wrong) when it cannot
/// be opened, is not a table, or is inconsistent.
bool ReadTable(const std::filesystem::path& file, Table& table, std::string& error,
               const ReadLimits& limits = {});
/// ReadTable() of a file held in memory; `name` stands for it in messages.
bool ReadTableImage(std::string_view image, const std::string& name, Table& table, std::string& error,
                    const ReadLimits& limits = {});

} // namespace pftable

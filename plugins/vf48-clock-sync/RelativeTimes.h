#pragma once
/// Chaining the pairwise clock offsets of VF48 modules into one offset per module relative to a
/// reference module: the synchronisation table.

#include "OffsetMeasurement.h"
#include <pulseflow/boards/VF48SyncTable.h>

#include <cstddef>
#include <set>

namespace vf48sync {

struct SyncTable {
    short reference = 0;
    /// How many partners the reference module has.
    std::size_t partners = 0;
    /// Module to the ticks added to its time stamps to bring them onto the reference clock.
    boards::vf48::SyncOffsets offsets;
};

/// The table for the pair offsets `offsets` (offset(a, b): the most frequent start(a) - latest
/// start(b)); empty offsets give an empty table. The reference r is the module with the most
/// partners (the lowest of equals); r gets 0 and each partner b of r offset(r, b). Then every
/// module in the table, in ascending order (those added meanwhile included when they come later),
/// passes its value on to its partners b other than r: b not yet in the table gets rel(a) +
/// offset(a, b), b already in it the average (offset(a, b) + rel(a) + rel(b)) / 2, truncated.
/// Last, each module s of `modules` still missing gets rel(a) + offset(a, s) from the last module a
/// of the table, ascending, that has an offset to it. Sums are formed without overflow and wrap to
/// 32 bits.
SyncTable RelativeTimes(const PairMap<std::int32_t>& offsets, const std::set<short>& modules);

} // namespace vf48sync

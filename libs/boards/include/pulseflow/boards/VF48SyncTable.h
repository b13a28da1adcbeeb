#pragma once
/// The synchronisation table of VF48 module clocks as text: "# Synchronized to module " and the
/// reference module, "# Module\ttime", then one line per module in ascending order with the module
/// number, a tab and the offset in clock ticks. The offset of a module is what is added to its time
/// stamps to bring them onto the reference module's clock (the reference has 0). The VF48 decoder
/// reads it through "syncFile"; vf48-clock-sync and the data writer write it.

#include <cstdint>
#include <map>
#include <ostream>

namespace boards::vf48 {

/// Module number to offset in clock ticks.
using SyncOffsets = std::map<short, std::int32_t>;

inline void WriteSyncTable(std::ostream& out, int reference, const SyncOffsets& offsets) {
    out << "# Synchronized to module " << reference << "\n# Module\ttime\n";
    for (const auto& [module, offset] : offsets) out << module << '\t' << offset << '\n';
}

} // namespace boards::vf48

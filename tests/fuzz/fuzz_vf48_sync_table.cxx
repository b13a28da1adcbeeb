// The VF48 decoder's reader of synchronisation tables on any text: comment lines, numbers out of
// range, lines cut short. What it reads, written again as a table, must read back the same.
#include "FuzzSupport.h"
#include <pulseflow/boards/VF48SyncTable.h>
#include <pulseflow/vf48/ClockCorrection.h>

#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::map<short, std::int32_t> offsets;
    vf48::ClockCorrection::ReadSyncTable(in, offsets);

    std::stringstream table;
    boards::vf48::WriteSyncTable(table, 0, offsets);
    std::map<short, std::int32_t> again;
    vf48::ClockCorrection::ReadSyncTable(table, again);
    if (again != offsets) __builtin_trap();
    return 0;
}

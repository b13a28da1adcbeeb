// Calibration tables of the calculate node on any text. A table that reads gives each of its keys
// a calibration, and keys that are not whole numbers none.
#include "FuzzSupport.h"
#include <pulseflow/plugins/calculate/CalibrationTable.h>

#include <cmath>
#include <initializer_list>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    calc::CalibrationTable table;
    std::string error;
    if (!table.Parse(std::string_view(reinterpret_cast<const char*>(data), size), "t.csv", error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (table.size() == 0) __builtin_trap();
    for (double channel :
         std::initializer_list<double>{-1.0, 0.0, 1.0, 31.0, 1e9, 0.5, std::nan(""), HUGE_VAL, -2147483649.0})
        for (double module : std::initializer_list<double>{0.0, 1.0, -3.0, std::nan("")}) {
            const double v = table.Apply(module, channel, 100);
            const bool found = table.Find(module, channel) != nullptr;
            if (found == std::isnan(v)) __builtin_trap();
            if (channel != std::floor(channel) && found) __builtin_trap();
        }
    return 0;
}

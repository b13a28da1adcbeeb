// Gate files of the calculate node on any text: a gate that reads answers for any point, and NaN
// is never inside.
#include "FuzzSupport.h"
#include <pulseflow/plugins/calculate/Gate.h>

#include <cmath>
#include <initializer_list>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    calc::Gate gate;
    std::string error;
    if (!gate.Parse(std::string_view(reinterpret_cast<const char*>(data), size), "g.txt", error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    volatile bool in = false;
    for (double x : std::initializer_list<double>{-1e300, -1.0, 0.0, 0.5, 3.0, 1e300, HUGE_VAL})
        for (double y : std::initializer_list<double>{-1.0, 0.0, 2.0, 1e300})
            in = gate.dimensions() == 1 ? gate.Inside(x) : gate.Inside(x, y);
    if (gate.Inside(std::nan("")) || gate.Inside(std::nan(""), 0) || gate.Inside(0, std::nan("")))
        __builtin_trap();
    (void)in;
    (void)gate.describe();
    return 0;
}

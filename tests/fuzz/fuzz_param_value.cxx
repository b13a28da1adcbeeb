// Parameter text conversion: the first byte picks the input's type code, the rest is the text. A
// value that converts is read back through the pointer a handler receives.
#include "FuzzSupport.h"
#include <pulseflow/core/ParamValue.h>
#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/core/pf_type.h>

#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Codes 0 to 27 and the flow event.
    const int code = data[0] % 29 == 28 ? pf::kFlowEvent : data[0] % 29;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    pf::ParamValue value;
    std::string error;
    if (!pf::ParamValue::Parse(code, text, value, error)) return 0;
    void* p = value.pointer();
    pf::Visit(code, p, [](const auto& entry, const auto* v) {
        using E = std::decay_t<decltype(entry)>;
        volatile std::size_t n = 0;
        // Only the types that parameters can have come out of the parser.
        if constexpr (!E::can(pf::kParameter))
            __builtin_trap();
        else if constexpr (E::code == pf::kCString)
            n = std::string_view(v).size();
        else if constexpr (requires { v->size(); })
            n = v->size();
        else
            n = static_cast<std::size_t>(*v != decltype(+*v){});
        (void)n;
    });
    return 0;
}

// The VF48 decoder node: its parameters from a 24-byte prefix, then MIDAS events (bank selection,
// reassembly, word decoding, waveform analysis, coincidence groups and their release).
//
// Prefix: [0] bank pattern (0 "WF%2d", 1 "VF%d", 2 "WF%2x", 3 "VF48", 4 empty, 5 bytes 1-4 as
// text); [5] number of "wf_analyze" values (0-4; 5 leaves it unset), [6..13] four int16 values;
// [14..15] and [16..17] "c_time" and "w_time" in units of 0.1 us (0xFFFF: 1e30 s); [18]
// "clockFreq" in MHz (0: unset); [19] number of "modules" serial numbers (0-3; 4 or more: unset),
// [20..22] serial numbers (int8). Byte [23] is reserved.
#include "VFDecoder.h"
#include <pulseflow/tests/fuzz/FuzzSupport.h>

#include <string>

namespace {

constexpr std::size_t kPrefix = 24;

std::string Seconds(std::uint16_t v) {
    return v == 0xFFFF ? "1e30" : std::to_string(v * 1e-7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pffuzz::Bytes b(data, size < kPrefix ? size : kPrefix);
    VFDecoder node("vf");
    static const char* const kPatterns[] = {"WF%2d", "VF%d", "WF%2x", "VF48", ""};
    const std::uint8_t pattern = b.u8() % 6;
    const std::string custom = b.text(4);
    node.SetInput("bank", pattern < 5 ? kPatterns[pattern] : custom.c_str());

    const std::uint8_t count = b.u8() % 6;
    std::string params;
    for (int i = 0; i < 4; ++i) {
        const auto v = static_cast<std::int16_t>(b.u16());
        if (i < count) params += std::to_string(v) + " ";
    }
    if (count < 5) node.SetInput("wf_analyze", params);
    const std::uint16_t cTime = b.u16();
    const std::uint16_t wTime = b.u16();
    if (const std::uint8_t mhz = b.u8()) node.SetInput("clockFreq", std::to_string(mhz));
    node.SetInput("c_time", Seconds(cTime));
    node.SetInput("w_time", Seconds(wTime));
    const std::uint8_t modules = b.u8();
    std::string serials;
    for (int i = 0; i < 3; ++i) {
        const auto s = static_cast<std::int8_t>(b.u8());
        if (i < modules) serials += std::to_string(s) + " ";
    }
    if (modules < 4) node.SetInput("modules", serials);

    if (size > kPrefix) pffuzz::DecodeEvents(node, data + kPrefix, size - kPrefix);
    node.reset(nullptr);
    return 0;
}

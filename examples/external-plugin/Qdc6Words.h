#pragma once
/// The data words of the QDC6, a made-up six-channel charge digitiser, in one DWORD bank per event:
///
///     word 0      event counter
///     word 1      marker: 0xC0DE in bits 16-31, the low 16 bits of the event counter in bits 0-15
///     words 2-7   the charge of channels 0 to 5, 12 bits each (bits 12-31 clear)
///
/// (`midas-write --board generic` writes such a bank, named DATA, into every event of id 1.)

#include <cstdint>

namespace qdc6 {

constexpr int kChannels = 6;
constexpr std::uint32_t kMarkerTag = 0xC0DE;
constexpr std::uint32_t kChargeLimit = 4096;

constexpr bool IsMarker(std::uint32_t word) {
    return word >> 16 == kMarkerTag;
}
/// The low 16 bits of the event counter that the marker repeats.
constexpr std::uint32_t MarkerCount(std::uint32_t word) {
    return word & 0xFFFF;
}
constexpr bool IsCharge(std::uint32_t word) {
    return word < kChargeLimit;
}

} // namespace qdc6

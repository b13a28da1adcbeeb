#pragma once
/// Data words of the MADC ADC read over an MDI2 bus (32 bits, bit 31 the most significant).
///
/// bits 30-31 kind: 01 module header, 00 data word, 11 end of event, 10 unused
/// header:       bits 16-23 module number, bit 11 buffer overflow, bits 0-10 number of entries
/// data word:    bits 26-29 data kind (1 ADC datum, 2 TDC datum; others ignored)
///   ADC datum:  bits 16-25 channel, bit 15 bus, bit 14 overflow, bits 0-11 value
///   TDC datum:  bit 15 bus, bit 14 overflow, bits 0-11 value
/// end of event: bits 0-29 time stamp

#include <cstdint>

namespace boards::madc {

enum Kind : std::uint32_t {
    kData = 0,
    kHeader = 1,
    kUnused = 2,
    kEndOfEvent = 3,
};

enum DataKind : std::uint32_t {
    kAdcDatum = 1,
    kTdcDatum = 2,
};

constexpr std::uint32_t WordKind(std::uint32_t word) {
    return word >> 30;
}

constexpr std::uint32_t HeaderModule(std::uint32_t word) {
    return (word >> 16) & 0xFFu;
}
constexpr bool HeaderBufferOverflow(std::uint32_t word) {
    return (word >> 11) & 0x1u;
}
constexpr std::uint32_t HeaderEntries(std::uint32_t word) {
    return word & 0x7FFu;
}

constexpr std::uint32_t DataWordKind(std::uint32_t word) {
    return (word >> 26) & 0xFu;
}
constexpr std::uint32_t Channel(std::uint32_t word) {
    return (word >> 16) & 0x3FFu;
}
constexpr std::uint32_t Bus(std::uint32_t word) {
    return (word >> 15) & 0x1u;
}
constexpr bool Overflow(std::uint32_t word) {
    return (word >> 14) & 0x1u;
}
constexpr std::uint32_t Value(std::uint32_t word) {
    return word & 0xFFFu;
}

constexpr std::uint32_t EndOfEventTimestamp(std::uint32_t word) {
    return word & 0x3FFFFFFFu;
}

constexpr std::uint32_t Header(std::uint32_t module, std::uint32_t entries, bool bufferOverflow = false) {
    return kHeader << 30 | (module & 0xFFu) << 16 | (bufferOverflow ? 1u : 0u) << 11 | (entries & 0x7FFu);
}
constexpr std::uint32_t AdcDatum(std::uint32_t channel, std::uint32_t value, std::uint32_t bus = 0,
                                 bool overflow = false) {
    return kData << 30 | kAdcDatum << 26 | (channel & 0x3FFu) << 16 | (bus & 0x1u) << 15 |
           (overflow ? 1u : 0u) << 14 | (value & 0xFFFu);
}
constexpr std::uint32_t TdcDatum(std::uint32_t value, std::uint32_t bus = 0, bool overflow = false) {
    return kData << 30 | kTdcDatum << 26 | (bus & 0x1u) << 15 | (overflow ? 1u : 0u) << 14 | (value & 0xFFFu);
}
constexpr std::uint32_t EndOfEvent(std::uint32_t timestamp) {
    return kEndOfEvent << 30 | (timestamp & 0x3FFFFFFFu);
}

} // namespace boards::madc

#pragma once
/// Data words of the V785 peak-sensing ADC (32 bits, one per bank element).
///
/// bits 24-26: word type (0 datum, 2 header, 4 end of block, 6 not-valid datum; 1, 3, 5, 7 undefined)
/// datum:      bits 16-20 channel (0-31), bits 0-11 converted value (0-4095)
/// every word: bits 27-31 the module's geographical address (GEO)
/// The builders also fill the fields the board writes but the decoders do not read (geographical
/// address, crate, channel count, event counter, under-threshold and overflow bits).

#include <cstdint>

namespace boards::v785 {

enum WordType : std::uint32_t {
    kDatum = 0,
    kHeader = 2,
    kEndOfBlock = 4,
    kNotValid = 6,
};

constexpr std::uint32_t Type(std::uint32_t word) {
    return (word >> 24) & 0x7u;
}
constexpr std::uint32_t Channel(std::uint32_t word) {
    return (word >> 16) & 0x1Fu;
}
constexpr std::uint32_t Value(std::uint32_t word) {
    return word & 0xFFFu;
}
/// The geographical address of the module that wrote the word.
constexpr std::uint32_t Geo(std::uint32_t word) {
    return word >> 27;
}

/// A datum word; `overflow` and `underThreshold` set bits 12 and 13.
constexpr std::uint32_t Datum(std::uint32_t channel, std::uint32_t value, std::uint32_t geo = 0,
                              bool overflow = false, bool underThreshold = false) {
    return (geo & 0x1Fu) << 27 | kDatum << 24 | (channel & 0x1Fu) << 16 | (underThreshold ? 1u : 0u) << 13 |
           (overflow ? 1u : 0u) << 12 | (value & 0xFFFu);
}

/// A header word announcing `count` data words.
constexpr std::uint32_t Header(std::uint32_t count, std::uint32_t geo = 0, std::uint32_t crate = 0) {
    return (geo & 0x1Fu) << 27 | kHeader << 24 | (crate & 0xFFu) << 16 | (count & 0x3Fu) << 8;
}

/// An end-of-block word carrying the event counter.
constexpr std::uint32_t EndOfBlock(std::uint32_t eventCounter, std::uint32_t geo = 0) {
    return (geo & 0x1Fu) << 27 | kEndOfBlock << 24 | (eventCounter & 0xFFFFFFu);
}

} // namespace boards::v785

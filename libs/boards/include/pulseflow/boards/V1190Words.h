#pragma once
/// Data words of the V1190 multi-hit TDC (32 bits, one per bank element).
///
/// bits 27-31: word type (0 hit, 1 TDC header, 3 TDC trailer, 4 TDC error, 8 global header,
///             16 global trailer, 17 trigger time tag, 24 filler; every other value is unexpected)
/// hit:        bit 26 edge, bits 19-24 channel (0-63), bits 0-17 time in 0.1 ns (0-262143)
/// hit, full width (128-channel V1190A at 0.1 ns): bits 19-25 channel (0-127), bits 0-18 time
///             (0-524287); the plain reading leaves bits 18 and 25 out
/// global header: bits 0-4 the module's geographical address (GEO)

#include <cstdint>

namespace boards::v1190 {

enum WordType : std::uint32_t {
    kHit = 0,
    kTdcHeader = 1,
    kTdcTrailer = 3,
    kTdcError = 4,
    kGlobalHeader = 8,
    kGlobalTrailer = 16,
    kTriggerTimeTag = 17,
    kFiller = 24,
};

constexpr std::uint32_t Type(std::uint32_t word) {
    return word >> 27;
}
constexpr std::uint32_t Edge(std::uint32_t word) {
    return (word >> 26) & 0x1u;
}
constexpr std::uint32_t Channel(std::uint32_t word) {
    return (word >> 19) & 0x3Fu;
}
constexpr std::uint32_t Time(std::uint32_t word) {
    return word & 0x3FFFFu;
}
constexpr std::uint32_t WideChannel(std::uint32_t word) {
    return (word >> 19) & 0x7Fu;
}
constexpr std::uint32_t WideTime(std::uint32_t word) {
    return word & 0x7FFFFu;
}
/// Bits of the time as Time() and WideTime() read it.
constexpr unsigned kTimeBits = 18;
constexpr unsigned kWideTimeBits = 19;
/// The geographical address in a global header.
constexpr std::uint32_t GlobalHeaderGeo(std::uint32_t word) {
    return word & 0x1Fu;
}

/// True for the types a decoder skips without a message.
constexpr bool IsKnownNonHit(std::uint32_t type) {
    switch (type) {
    case kTdcHeader:
    case kTdcTrailer:
    case kTdcError:
    case kGlobalHeader:
    case kGlobalTrailer:
    case kTriggerTimeTag:
    case kFiller:
        return true;
    default:
        return false;
    }
}

constexpr std::uint32_t Hit(std::uint32_t channel, std::uint32_t time, std::uint32_t edge) {
    return kHit << 27 | (edge & 0x1u) << 26 | (channel & 0x3Fu) << 19 | (time & 0x3FFFFu);
}
/// A full-width hit: channel 0-127, time 0-524287.
constexpr std::uint32_t WideHit(std::uint32_t channel, std::uint32_t time, std::uint32_t edge) {
    return kHit << 27 | (edge & 0x1u) << 26 | (channel & 0x7Fu) << 19 | (time & 0x7FFFFu);
}
constexpr std::uint32_t GlobalHeader(std::uint32_t eventCount, std::uint32_t geo = 0) {
    return kGlobalHeader << 27 | (eventCount & 0x3FFFFFu) << 5 | (geo & 0x1Fu);
}
constexpr std::uint32_t TdcHeader(std::uint32_t tdc, std::uint32_t eventId, std::uint32_t bunchId) {
    return kTdcHeader << 27 | (tdc & 0x3u) << 24 | (eventId & 0xFFFu) << 12 | (bunchId & 0xFFFu);
}
/// `wordCount` counts the TDC's words from its header to this trailer, both included.
constexpr std::uint32_t TdcTrailer(std::uint32_t tdc, std::uint32_t eventId, std::uint32_t wordCount) {
    return kTdcTrailer << 27 | (tdc & 0x3u) << 24 | (eventId & 0xFFFu) << 12 | (wordCount & 0xFFFu);
}
constexpr std::uint32_t TriggerTimeTag(std::uint32_t tag) {
    return kTriggerTimeTag << 27 | (tag & 0x7FFFFFFu);
}
/// `wordCount` counts the module's words from the global header to this trailer, both included.
constexpr std::uint32_t GlobalTrailer(std::uint32_t wordCount, std::uint32_t geo = 0,
                                      std::uint32_t status = 0) {
    return kGlobalTrailer << 27 | (status & 0x7u) << 24 | (wordCount & 0xFFFFu) << 5 | (geo & 0x1Fu);
}
constexpr std::uint32_t Filler() {
    return kFiller << 27;
}

} // namespace boards::v1190

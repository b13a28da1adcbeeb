#pragma once
/// Data words of the DRAGON FERA bus (16 bits, one per bank element).
///
/// bit 15 = 1: header word; bits 7-0 the module identifier (ID), bits 14-8 by kind of module
/// bit 15 = 0: data word
/// A gamma-ray sub-event starts at the TDC header of ID 7, a heavy-ion one at the TDC header of
/// ID 9 (bits 15 and 7-0 compared). Within a sub-event IDs 7 and 8 (gamma-ray) or 9 and 10
/// (heavy-ion) are TDCs, every other ID an ADC of that side.
///
/// TDC header:      bit 14 set when data words follow
/// TDC data:        pairs of words, bits 14-10 channel, bits 7-0 the high byte, then the low byte
/// gamma-ray ADC:   header bits 14-11 the number of data words (0 meaning 16);
///                  data bits 14-11 channel, bits 10-0 value
/// heavy-ion ADC:   header bits 11-8 the number of data words; one word that is not interpreted,
///                  then data bits 14-12 channel, bits 11-0 value

#include <cstdint>

namespace boards::fera {

/// The two kinds of sub-event.
enum class Side { kGammaRay, kHeavyIon };

constexpr std::uint16_t kHeaderBit = 0x8000;
constexpr std::uint16_t kStartMask = 0x80FF;
constexpr unsigned kGammaTdcId = 7;
constexpr unsigned kHeavyIonTdcId = 9;
/// The value of a full-scale gamma-ray ADC conversion.
constexpr int kGammaAdcFullScale = 2047;

constexpr bool IsHeader(std::uint16_t word) {
    return (word & kHeaderBit) != 0;
}
constexpr unsigned Id(std::uint16_t word) {
    return word & 0xFFu;
}
/// The masked value of the word that starts a sub-event of `side`.
constexpr std::uint16_t StartWord(Side side) {
    return side == Side::kGammaRay ? 0x8000u | kGammaTdcId : 0x8000u | kHeavyIonTdcId;
}
constexpr bool IsStart(std::uint16_t word, Side side) {
    return (word & kStartMask) == StartWord(side);
}
/// True when a module of this ID is a TDC within a sub-event of `side`.
constexpr bool IsTdc(unsigned id, Side side) {
    const unsigned first = side == Side::kGammaRay ? kGammaTdcId : kHeavyIonTdcId;
    return id == first || id == first + 1;
}

// TDC
constexpr bool TdcHasData(std::uint16_t header) {
    return (header & 0x4000u) != 0;
}
constexpr unsigned TdcChannel(std::uint16_t word) {
    return (word >> 10) & 0x1Fu;
}
constexpr unsigned TdcByte(std::uint16_t word) {
    return word & 0xFFu;
}
constexpr std::uint16_t TdcHeader(unsigned id, bool data) {
    return static_cast<std::uint16_t>(kHeaderBit | (data ? 0x4000u : 0u) | (id & 0xFFu));
}
/// One word of a TDC pair: the high byte in the first, the low byte in the second.
constexpr std::uint16_t TdcWord(unsigned channel, unsigned byte) {
    return static_cast<std::uint16_t>((channel & 0x1Fu) << 10 | (byte & 0xFFu));
}

// ADCs
/// Where the ADCs of one side keep their fields.
struct AdcLayout {
    unsigned countShift;   ///< header: the 4-bit number of data words
    unsigned channelShift; ///< data: the channel
    unsigned channelMask;
    unsigned valueMask; ///< data: the value, from bit 0
    unsigned skipped;   ///< words between the header and the data that are not interpreted
};
/// Gamma-ray ADC: a count of 0 means 16 data words.
constexpr AdcLayout kGammaAdc{11, 11, 0xFu, 0x7FFu, 0};
/// Heavy-ion ADC: a count of 0 reads one data word, as 1 does.
constexpr AdcLayout kHeavyIonAdc{8, 12, 0x7u, 0xFFFu, 1};

constexpr const AdcLayout& Adc(Side side) {
    return side == Side::kGammaRay ? kGammaAdc : kHeavyIonAdc;
}
/// The count field of an ADC header as it stands.
constexpr unsigned AdcCount(const AdcLayout& adc, std::uint16_t header) {
    return (header >> adc.countShift) & 0xFu;
}
constexpr unsigned AdcChannel(const AdcLayout& adc, std::uint16_t word) {
    return (word >> adc.channelShift) & adc.channelMask;
}
constexpr unsigned AdcValue(const AdcLayout& adc, std::uint16_t word) {
    return word & adc.valueMask;
}
/// A header announcing `count` data words (16 written as 0 on the gamma-ray side).
constexpr std::uint16_t AdcHeader(const AdcLayout& adc, unsigned id, unsigned count) {
    return static_cast<std::uint16_t>(kHeaderBit | (count & 0xFu) << adc.countShift | (id & 0xFFu));
}
constexpr std::uint16_t AdcWord(const AdcLayout& adc, unsigned channel, unsigned value) {
    return static_cast<std::uint16_t>((channel & adc.channelMask) << adc.channelShift |
                                      (value & adc.valueMask));
}

// Channel numbers as decoders store them
constexpr int TdcStoredChannel(unsigned id, unsigned channel) {
    return 32 * (static_cast<int>(id) - 7) + static_cast<int>(channel);
}
constexpr int AdcStoredChannel(Side side, unsigned id, unsigned channel) {
    return side == Side::kGammaRay ? 16 * (static_cast<int>(id) - 9) + static_cast<int>(channel)
                                   : 64 + 8 * (static_cast<int>(id) - 12) + static_cast<int>(channel);
}

/// The four heavy-ion ADC channels whose values give the MCP position.
constexpr int kMcpChannels[4] = {98, 99, 100, 101};

} // namespace boards::fera

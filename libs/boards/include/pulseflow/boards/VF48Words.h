#pragma once
/// Data words of the VF48 waveform digitiser (32 bits each). The word type is bits 28-31.
///
/// 0x0 two samples     VF48: bits 0-9 and 16-25          TIGRESS: bits 0-13 and 14-27
/// 0x4 CFD time        bits 0-23
/// 0x5 hardware values VF48: sub-type bits 24-27, value bits 0-23 (0 charge; 1 peak time bits 0-9 and
///                     pulse height bits 10-23; 2 width bits 0-11 and pedestal sum bits 12-23)
///                     TIGRESS: charge bits 0-15
/// 0x8 event header    trigger number bits 0-23
/// 0xA time stamp      24 bits of the 48-bit time stamp; low half first, then high half
/// 0xC channel header  VF48: channel in its group bits 0-3, group bits 4-6
///                     TIGRESS: module byte (module + 1) bits 8-15, channel code bits 0-7
/// 0xE event trailer   trigger number bits 0-23
/// 0xF group marker    0xFFFFFFF0 + g starts the words of channel group g (0-5); other 0xF words are fill
/// The builders come first, then the extractors; the decoders read the words through the latter.

#include <cstdint>

namespace boards::vf48 {

enum WordType : std::uint32_t {
    kSamples = 0x0,
    kCfdTime = 0x4,
    kHardware = 0x5,
    kEventHeader = 0x8,
    kTimeStamp = 0xA,
    kChannelHeader = 0xC,
    kEventTrailer = 0xE,
    kMarker = 0xF,
};

/// Sub-types of the hardware-value word.
enum HardwareType : std::uint32_t {
    kCharge = 0,
    kPeak = 1,
    kWidthPedestal = 2,
};

inline constexpr int kGroups = 6;
inline constexpr int kChannelsPerGroup = 8;
inline constexpr int kChannels = kGroups * kChannelsPerGroup;

constexpr std::uint32_t Type(std::uint32_t word) {
    return word >> 28;
}

constexpr std::uint32_t GroupMarker(std::uint32_t group) {
    return 0xFFFFFFF0u + (group & 0xFu);
}
constexpr std::uint32_t EventHeader(std::uint32_t trigger) {
    return kEventHeader << 28 | (trigger & 0xFFFFFFu);
}
constexpr std::uint32_t EventTrailer(std::uint32_t trigger) {
    return kEventTrailer << 28 | (trigger & 0xFFFFFFu);
}
/// The two time-stamp words of a 48-bit stamp, low half first.
constexpr std::uint32_t TimeStampLow(std::uint64_t stamp) {
    return kTimeStamp << 28 | static_cast<std::uint32_t>(stamp & 0xFFFFFFu);
}
constexpr std::uint32_t TimeStampHigh(std::uint64_t stamp) {
    return kTimeStamp << 28 | static_cast<std::uint32_t>((stamp >> 24) & 0xFFFFFFu);
}
/// A channel header as the digitiser writes it inside a group's run (group field 0 unless given).
constexpr std::uint32_t ChannelHeader(std::uint32_t channelInGroup, std::uint32_t group = 0) {
    return kChannelHeader << 28 | (group & 0x7u) << 4 | (channelInGroup & 0xFu);
}
constexpr std::uint32_t CfdTime(std::uint32_t value) {
    return kCfdTime << 28 | (value & 0xFFFFFFu);
}
constexpr std::uint32_t Charge(std::uint32_t charge) {
    return kHardware << 28 | kCharge << 24 | (charge & 0xFFFFu);
}
constexpr std::uint32_t PeakTimeHeight(std::uint32_t peakTime, std::uint32_t height) {
    return kHardware << 28 | kPeak << 24 | (height & 0x3FFFu) << 10 | (peakTime & 0x3FFu);
}
/// Width and pedestal sum; the decoded pedestal is pedestalSum * 4 / 14.
constexpr std::uint32_t WidthPedestal(std::uint32_t width, std::uint32_t pedestalSum) {
    return kHardware << 28 | kWidthPedestal << 24 | (pedestalSum & 0xFFFu) << 12 | (width & 0xFFFu);
}
/// Two 10-bit samples.
constexpr std::uint32_t Samples(std::uint32_t first, std::uint32_t second) {
    return (first & 0x3FFu) | (second & 0x3FFu) << 16;
}

/// TIGRESS layout.
constexpr std::uint32_t TigressSamples(std::uint32_t first, std::uint32_t second) {
    return (first & 0x3FFFu) | (second & 0x3FFFu) << 14;
}
constexpr std::uint32_t TigressChannelHeader(std::uint32_t moduleByte, std::uint32_t code) {
    return kChannelHeader << 28 | (moduleByte & 0xFFu) << 8 | (code & 0xFFu);
}
constexpr std::uint32_t TigressCharge(std::uint32_t charge) {
    return kHardware << 28 | (charge & 0xFFFFu);
}

/// A fill word (type 0xF, not a group marker).
inline constexpr std::uint32_t kFill = 0xFFFFFFFFu;
/// A time stamp as the 48-bit counter holds it.
constexpr std::uint64_t Stamp48(std::uint64_t stamp) {
    return stamp & 0xFFFFFFFFFFFFull;
}
/// The channel header `channelHeader` with group `group` (0-7) set in its group field, which the
/// digitiser leaves 0 inside a group's run.
constexpr std::uint32_t WithGroup(std::uint32_t channelHeader, std::uint32_t group) {
    return channelHeader | group << 4;
}

// ---- Extractors ----

/// Trigger number of an event header or trailer.
constexpr std::uint32_t Trigger(std::uint32_t word) {
    return word & 0xFFFFFFu;
}
/// The 24 bits of the time stamp a time-stamp word carries.
constexpr std::uint32_t StampHalf(std::uint32_t word) {
    return word & 0xFFFFFFu;
}
/// The time stamp of its low and high halves (high shifted by 24; neither masked).
constexpr std::uint64_t JoinStamp(std::uint64_t low, std::uint32_t high) {
    return low | static_cast<std::uint64_t>(high) << 24;
}
/// CFD time of a CFD-time word.
constexpr std::uint32_t CfdValue(std::uint32_t word) {
    return word & 0xFFFFFFu;
}

/// Hardware-value word, VF48 layout: sub-type (HardwareType) and the 24-bit value (the charge
/// of a charge word).
constexpr std::uint32_t HardwareSubType(std::uint32_t word) {
    return (word >> 24) & 0xFu;
}
constexpr std::uint32_t HardwareValue(std::uint32_t word) {
    return word & 0xFFFFFFu;
}
/// Bits 0-15: the TIGRESS charge, and the part of a VF48 charge value a 16-bit field keeps.
constexpr std::uint32_t Charge16(std::uint32_t word) {
    return word & 0xFFFFu;
}
constexpr std::uint32_t PeakTime(std::uint32_t word) {
    return word & 0x3FFu;
}
constexpr std::uint32_t PulseHeight(std::uint32_t word) {
    return (word >> 10) & 0x3FFFu;
}
constexpr std::uint32_t Width(std::uint32_t word) {
    return word & 0xFFFu;
}
constexpr std::uint32_t PedestalSum(std::uint32_t word) {
    return (word >> 12) & 0xFFFu;
}
/// The pedestal the hardware reports: the pedestal sum x 4 / 14, in integer arithmetic.
constexpr std::uint32_t PedestalOfSum(std::uint32_t pedestalSum) {
    return pedestalSum * 4 / 14;
}

/// The two samples of a sample word, VF48 layout.
constexpr std::uint32_t FirstSample(std::uint32_t word) {
    return word & 0x3FFu;
}
constexpr std::uint32_t SecondSample(std::uint32_t word) {
    return (word >> 16) & 0x3FFu;
}
/// The two samples of a sample word, TIGRESS layout.
constexpr std::uint32_t TigressFirstSample(std::uint32_t word) {
    return word & 0x3FFFu;
}
constexpr std::uint32_t TigressSecondSample(std::uint32_t word) {
    return (word >> 14) & 0x3FFFu;
}

/// Channel header, VF48 layout.
constexpr std::uint32_t ChannelInGroup(std::uint32_t word) {
    return word & 0xFu;
}
constexpr std::uint32_t Group(std::uint32_t word) {
    return (word >> 4) & 0x7u;
}
/// The channel within its module: 8 x group + channel in group (0-71).
constexpr std::uint32_t ModuleChannel(std::uint32_t word) {
    return kChannelsPerGroup * Group(word) + ChannelInGroup(word);
}

/// Channel header, TIGRESS layout.
constexpr std::uint32_t TigressModuleByte(std::uint32_t word) {
    return (word >> 8) & 0xFFu;
}
constexpr std::uint32_t TigressCode(std::uint32_t word) {
    return word & 0xFFu;
}

/// The numbers a TIGRESS channel header gives.
struct TigressNumbers {
    int module;      ///< the module byte less 1; -1 when the byte is 0
    int channel;     ///< from the code alone: the channel within `module`, 0 to 145
    int flatChannel; ///< from module + code: one number across all modules, -1 to 303
};

/// The module and both channel numbers of the TIGRESS channel header `word`; the one place where
/// the two numberings are made. Each channel number comes from a value c: above 127, 0x20 is
/// taken off, then c's two hexadecimal digits are read as decimal ones (c - 6 x (c / 16), the
/// division truncating toward zero). They differ in c:
/// - `channel`, c = code, is the Pulsegram's: a Pulsegram holds one module's event and keeps the
///   module beside the channel (GetModuleNr), so the channel is numbered within its module.
/// - `flatChannel`, c = module + code, is the VF48 decoder's: its hits carry a channel number
///   and no module, so the module is added in before the reading. Module byte 0 makes the module
///   -1 (the decoder reports it), and with code 0 the channel -1.
constexpr TigressNumbers TigressChannel(std::uint32_t word) {
    constexpr auto decimal = [](int c) {
        if (c > 127) c -= 32;
        return c - 6 * (c / 16);
    };
    const int module = static_cast<int>(TigressModuleByte(word)) - 1;
    const int code = static_cast<int>(TigressCode(word));
    return {module, decimal(code), decimal(module + code)};
}

} // namespace boards::vf48

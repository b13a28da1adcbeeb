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

} // namespace boards::vf48

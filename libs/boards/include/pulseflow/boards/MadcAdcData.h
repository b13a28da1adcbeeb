#pragma once
/// The ADC data of MADC banks as the decoders publish them: one entry per ADC datum word, and the
/// overflows per channel that accumulate over a decoder's life.

#include <cstdint>
#include <vector>

namespace boards::madc {

struct AdcData {
    std::vector<short> bus;
    std::vector<short> channels;
    /// The 12-bit value, or -1 for a datum with the overflow bit.
    std::vector<short> values;
    /// Overflows per channel since creation; grows to the highest overflowing channel, never emptied.
    std::vector<short> overflows;

    /// Empties bus, channels and values; the overflow counts stay.
    void Clear();
    /// Appends one ADC datum word (kind 00, data kind 1); an overflow counts for its channel.
    void Add(std::uint32_t word);
};

} // namespace boards::madc

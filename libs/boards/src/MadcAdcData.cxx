/*
 * Collects one MADC bank as parallel channel, bus and value vectors, one entry each per Add(),
 * plus an overflow count per channel that Clear() leaves alone, so it adds up across banks.
 */
#include <pulseflow/boards/MadcAdcData.h>

#include <pulseflow/boards/MadcWords.h>

#include <limits>

namespace boards::madc {

void AdcData::Clear() {
    bus.clear();
    channels.clear();
    values.clear();
}

void AdcData::Add(std::uint32_t word) {
    const std::uint32_t channel = Channel(word);
    channels.push_back(static_cast<short>(channel));
    bus.push_back(static_cast<short>(Bus(word)));
    if (!Overflow(word)) {
        values.push_back(static_cast<short>(Value(word)));
        return;
    }
    // The overflowing word keeps its place in all three vectors, and overflows grows with zeros to
    // cover its channel.
    values.push_back(-1);
    if (overflows.size() < channel + 1) overflows.resize(channel + 1, 0);
    // The count saturates rather than wrapping to a negative number.
    if (overflows[channel] < std::numeric_limits<short>::max()) ++overflows[channel];
}

} // namespace boards::madc

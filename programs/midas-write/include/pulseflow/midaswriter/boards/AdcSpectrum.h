// Pulse heights of a peak-sensing ADC: a falling background under three peaks whose positions
// drift slightly with the channel. Shared by the ADC boards of this folder.
#pragma once

#include <cmath>
#include <cstdint>

#include <pulseflow/midaswriter/Board.h>

namespace midaswriter::boards {

/// A pulse height in ADC counts for `channel`; may exceed the 12-bit range (the board then
/// reports an overflow). Never negative.
inline std::uint32_t AdcPulseHeight(Rng& rng, std::uint32_t channel) {
    const double pick = rng.uniform();
    double value;
    if (pick < 0.35)
        value = 60.0 - 450.0 * std::log(1.0 - rng.uniform());
    else if (pick < 0.65)
        value = rng.gaussian(700.0 + 8.0 * channel, 25.0);
    else if (pick < 0.88)
        value = rng.gaussian(1600.0 + 4.0 * channel, 35.0);
    else
        value = rng.gaussian(3000.0, 60.0 + 20.0 * (channel % 4)) + (rng.below(40) == 0 ? 1500.0 : 0.0);
    return value < 0 ? 0u : static_cast<std::uint32_t>(value);
}

} // namespace midaswriter::boards

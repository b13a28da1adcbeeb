// The block that one V785 module writes into a synthetic event, shared by the boards that write
// V785 data.
#pragma once

#include <cstdint>
#include <vector>

#include <pulseflow/boards/V785Words.h>
#include <pulseflow/midaswriter/Board.h>
#include <pulseflow/midaswriter/boards/AdcSpectrum.h>

namespace midaswriter::boards {

/// Appends the block of the V785 module at geographical address `geo` to `words`: a header, one
/// datum per channel that fired (about 40 %; pulses beyond 4095 are written as 4095 with the
/// overflow bit) and an end-of-block word carrying `eventCounter`. `onDatum(channel, value)` runs
/// after each datum is drawn and may draw from `rng` itself.
template <class OnDatum>
void WriteV785Block(std::vector<std::uint32_t>& words, std::uint32_t geo, std::uint32_t eventCounter,
                    Rng& rng, OnDatum&& onDatum) {
    namespace v785 = ::boards::v785;
    std::vector<std::uint32_t> data;
    for (std::uint32_t channel = 0; channel < 32; ++channel) {
        if (rng.uniform() >= 0.4) continue;
        const std::uint32_t height = AdcPulseHeight(rng, channel);
        const bool overflow = height > 4095;
        const std::uint32_t value = overflow ? 4095 : height;
        data.push_back(v785::Datum(channel, value, geo, overflow));
        onDatum(channel, value);
    }
    words.push_back(v785::Header(static_cast<std::uint32_t>(data.size()), geo));
    words.insert(words.end(), data.begin(), data.end());
    words.push_back(v785::EndOfBlock(eventCounter, geo));
}

} // namespace midaswriter::boards

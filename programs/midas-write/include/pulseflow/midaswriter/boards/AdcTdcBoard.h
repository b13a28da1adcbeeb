// V785 ADCs and a V1190 TDC of one set-up, read into DWORD banks "ADC0" and "TDC0": every ADC
// datum has its TDC hit. ADC0 holds two V785 modules (geographical addresses 2 and 3), each a
// header, one datum per channel that fired (about 40 %) and an end-of-block word. TDC0 holds one
// V1190 module (geographical address 6): on chip 0, for every ADC datum of channel c, a leading
// edge (edge bit 0) on channel c and its trailing edge (edge bit 1), channel by channel and, within
// a channel, in the order of the ADC data; on chip 1, noise hits on channels 32 to 63. The board
// keeps what it wrote, so that tests can check which hit each ADC datum was paired with.
#pragma once

#include <cstdint>
#include <vector>

#include <pulseflow/midaswriter/Board.h>

namespace midaswriter::boards {

/// One ADC datum and the leading-edge time written for it.
struct AdcTdcPair {
    std::uint32_t channel = 0;
    std::uint32_t value = 0; ///< the 12-bit value as written
    std::uint32_t time = 0;  ///< the 18-bit time of its leading edge
};

class AdcTdcBoard : public BoardGenerator {
public:
    static constexpr std::uint32_t kAdcModules = 2;

    std::vector<OdbKey> odbKeys(const RunSettings&) const override;
    EventKind fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) override;

    /// The ADC data of the last fillEvent(), in bank order, each with the time written for it.
    const std::vector<AdcTdcPair>& lastPairs() const { return pairs_; }

private:
    std::vector<AdcTdcPair> pairs_;
};

} // namespace midaswriter::boards

// DRAGON FERA bus: WORD banks of 16-bit sub-events. "GMEM" holds gamma-ray singles, "HMEM"
// heavy-ion singles, "CGME" and "CHME" the gamma-ray and heavy-ion halves of coincidences, one to
// one. A gamma-ray sub-event is a TDC of ID 7 (channels 0-31, its header starting the sub-event),
// sometimes a TDC of ID 8, and ADCs of ID 9 and 10 (channels 0-31, some at full scale). A heavy-ion
// sub-event is a TDC of ID 9 (starting it), sometimes one of ID 10, an ADC of ID 12 (channels
// 64-71) and, in most sub-events, the four MCP anodes on the ADC of ID 16 (channels 98-101). The
// board keeps what it wrote, so that tests can compare decoded sub-events with it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <pulseflow/midaswriter/Board.h>

namespace midaswriter::boards {

/// One conversion as a decoder stores it: the channel number of the whole set-up and the value.
struct FeraHit {
    short channel = 0;
    short value = 0;
    bool operator==(const FeraHit&) const = default;
};

/// One sub-event as written, its hits in bank order.
struct FeraSubevent {
    std::vector<FeraHit> tdc;
    std::vector<FeraHit> adc;
};

/// The sub-events of one MIDAS event, by bank.
struct FeraEvent {
    std::vector<FeraSubevent> gammaRaySingles;                       ///< "GMEM"
    std::vector<FeraSubevent> heavyIonSingles;                       ///< "HMEM"
    std::vector<std::pair<FeraSubevent, FeraSubevent>> coincidences; ///< "CGME", "CHME"
};

class FeraBoard : public BoardGenerator {
public:
    std::vector<OdbKey> odbKeys(const RunSettings&) const override;
    EventKind fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) override;

    /// What the last fillEvent() wrote.
    const FeraEvent& lastEvent() const { return last_; }

private:
    FeraEvent last_;
};

} // namespace midaswriter::boards

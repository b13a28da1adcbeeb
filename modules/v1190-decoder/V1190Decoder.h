#pragma once
/// v1190-decoder: turns the hits of V1190 TDC modules in one MIDAS bank into the flow-event
/// properties "TDCChannel", "TDCValue" and "TDCEdge", sorted by time, earliest first.

#include "BankDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

class V1190Decoder : public boards::BankDecoder {
public:
    explicit V1190Decoder(const std::string& name);

    /// Creates the three properties on the current flow event.
    void Init() override;

    const std::vector<short>& Channels() const { return channels_; }
    const std::vector<short>& Times() const { return times_; }
    const std::vector<short>& Edges() const { return edges_; }

private:
    void ClearValues() override;
    void DecodeWords(const boards::BankWords& words) override;

    std::vector<short> channels_;
    /// Times as published: the 18-bit time reduced to 16 signed bits.
    std::vector<short> times_;
    std::vector<short> edges_;
    /// The full 18-bit times, parallel to `times_`; the order is decided on these.
    std::vector<std::int32_t> sortTimes_;
};

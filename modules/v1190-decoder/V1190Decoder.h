#pragma once
/// v1190-decoder: turns the hits of V1190 TDC modules in one MIDAS bank into the flow-event
/// properties "TDCChannel", "TDCValue" and "TDCEdge", sorted by time, earliest first.

#include "DecoderEvent.h"
#include "FlowEvent.h"
#include "PFBase.h"

#include <cstdint>
#include <string>
#include <vector>

class TMidasEvent;

class V1190Decoder : public PFBase {
public:
    explicit V1190Decoder(const std::string& name);
    ~V1190Decoder() override;

    /// Creates the three properties on the current flow event.
    void Init() override;

    /// Adopts `event` as the current flow event and creates the properties on it; sends nothing.
    void setFlowEvent(FlowEvent* event);
    /// Decodes the bank of one MIDAS event; sends the flow event when the bank held a word.
    void decode(TMidasEvent* event);
    /// The bank name; its first four characters are looked up.
    void setBankName(std::string* name);

    FlowEvent* CurrentFlowEvent() const { return flowEvent_.Current(); }
    const std::vector<short>& Channels() const { return channels_; }
    const std::vector<short>& Times() const { return times_; }
    const std::vector<short>& Edges() const { return edges_; }

private:
    DecoderEvent flowEvent_;
    std::string bankName_;
    const void* bankData_ = nullptr;
    std::vector<short> channels_;
    /// Times as published: the 18-bit time reduced to 16 signed bits.
    std::vector<short> times_;
    std::vector<short> edges_;
    /// The full 18-bit times, parallel to `times_`; the order is decided on these.
    std::vector<std::int32_t> sortTimes_;
    FlowProperty* channelProperty_ = nullptr;
    FlowProperty* timeProperty_ = nullptr;
    FlowProperty* edgeProperty_ = nullptr;
};

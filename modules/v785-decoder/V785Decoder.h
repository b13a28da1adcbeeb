#pragma once
/// v785-decoder: turns the data words of V785 ADC modules in one MIDAS bank into the flow-event
/// properties "ADCChannel" and "ADCValue", sorted by value, largest first.

#include "DecoderEvent.h"
#include "FlowEvent.h"
#include "PFBase.h"

#include <string>
#include <vector>

class TMidasEvent;

class V785Decoder : public PFBase {
public:
    explicit V785Decoder(const std::string& name);
    ~V785Decoder() override;

    /// Creates the two properties on the current flow event.
    void Init() override;

    /// Adopts `event` as the current flow event and creates the properties on it; sends nothing.
    void setFlowEvent(FlowEvent* event);
    /// Decodes the bank of one MIDAS event; sends the flow event when the bank held a word.
    void decode(TMidasEvent* event);
    /// The bank name; its first four characters are looked up.
    void setBankName(std::string* name);

    FlowEvent* CurrentFlowEvent() const { return flowEvent_.Current(); }
    const std::vector<short>& Channels() const { return channels_; }
    const std::vector<short>& Values() const { return values_; }

private:
    DecoderEvent flowEvent_;
    std::string bankName_;
    const void* bankData_ = nullptr;
    std::vector<short> channels_;
    std::vector<short> values_;
    FlowProperty* channelProperty_ = nullptr;
    FlowProperty* valueProperty_ = nullptr;
};

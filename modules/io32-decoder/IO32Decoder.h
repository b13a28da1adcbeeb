#pragma once
/// io32-decoder: turns the bank of an IO32 trigger and time-stamp module into the flow-event
/// properties "Scaler", "Timestamp0".."Timestamp3" and "ScTimestamp".

#include "DecoderEvent.h"
#include "FlowEvent.h"
#include "PFBase.h"

#include <cstdint>
#include <string>
#include <vector>

class TMidasEvent;

class IO32Decoder : public PFBase {
public:
    explicit IO32Decoder(const std::string& name);
    ~IO32Decoder() override;

    /// Creates the six properties on the current flow event.
    void Init() override;

    /// Adopts `event` as the current flow event and creates the properties on it; sends nothing.
    void setFlowEvent(FlowEvent* event);
    /// Decodes the bank of one MIDAS event; a bank of fewer than 3 words is passed over untouched.
    void decode(TMidasEvent* event);
    /// The bank name; its first four characters are looked up.
    void setBankName(std::string* name);

    FlowEvent* CurrentFlowEvent() const { return flowEvent_.Current(); }
    const std::vector<std::int32_t>& Scalers() const { return scalers_; }
    const std::vector<std::vector<std::int32_t>>& Timestamps() const { return timestamps_; }
    std::uint32_t ScalerTimestamp() const { return scalerTimestamp_; }

private:
    std::string bankName_;
    DecoderEvent flowEvent_;
    const void* bankData_ = nullptr;
    // The 32-bit words are kept whole as the bit patterns that the vector<int> properties show.
    std::vector<std::int32_t> scalers_;
    std::vector<std::vector<std::int32_t>> timestamps_;
    std::uint32_t scalerTimestamp_ = 0;
};

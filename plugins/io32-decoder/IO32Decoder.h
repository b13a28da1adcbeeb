#pragma once
/// io32-decoder: turns the bank of an IO32 trigger and time-stamp module into the flow-event
/// properties "Scaler", "Timestamp0".."Timestamp3" and "ScTimestamp".

#include <pulseflow/boards/BankDecoder.h>
#include <pulseflow/boards/IO32Values.h>

#include <cstdint>
#include <string>
#include <vector>

class IO32Decoder : public boards::BankDecoder {
public:
    explicit IO32Decoder(const std::string& name);

    /// Creates the six properties on the current flow event.
    void Init() override;

    const std::vector<std::int32_t>& Scalers() const { return values_.scalers; }
    const std::vector<std::vector<std::int32_t>>& Timestamps() const { return values_.timestamps; }
    std::uint32_t ScalerTimestamp() const { return values_.scalerTimestamp; }

private:
    bool Accepts(const boards::BankWords& words) const override;
    void ClearValues() override;
    void DecodeWords(const boards::BankWords& words) override;

    boards::io32::BankValues values_;
};

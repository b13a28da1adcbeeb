#pragma once
/// v785-decoder: turns the data words of V785 ADC modules in one MIDAS bank into the flow-event
/// properties "ADCChannel" and "ADCValue", sorted by value, largest first.

#include "BankDecoder.h"

#include <string>
#include <vector>

class V785Decoder : public boards::BankDecoder {
public:
    explicit V785Decoder(const std::string& name);

    /// Creates the two properties on the current flow event.
    void Init() override;

    const std::vector<short>& Channels() const { return channels_; }
    const std::vector<short>& Values() const { return values_; }

private:
    void ClearValues() override;
    void DecodeWords(const boards::BankWords& words) override;

    std::vector<short> channels_;
    std::vector<short> values_;
};

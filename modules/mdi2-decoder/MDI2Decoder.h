#pragma once
/// mdi2-decoder: turns one bank of MADC data words, read over an MDI2 bus, into ADC and TDC
/// properties, per-channel overflow counts and the last end-of-event time stamp.

#include "BankDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

class MDI2Decoder : public boards::BankDecoder {
public:
    explicit MDI2Decoder(const std::string& name);

    /// Creates the seven properties on the current flow event.
    void Init() override;

    const std::vector<short>& AdcBus() const { return adcBus_; }
    const std::vector<short>& AdcChannels() const { return adcChannels_; }
    const std::vector<short>& AdcValues() const { return adcValues_; }
    const std::vector<short>& TdcBus() const { return tdcBus_; }
    const std::vector<short>& TdcValues() const { return tdcValues_; }
    const std::vector<short>& Overflows() const { return overflows_; }
    std::int32_t Timestamp() const { return timestamp_; }

private:
    void ClearValues() override;
    void DecodeWords(const boards::BankWords& words) override;

    std::vector<short> adcBus_;
    std::vector<short> adcChannels_;
    std::vector<short> adcValues_;
    std::vector<short> tdcBus_;
    std::vector<short> tdcValues_;
    /// Overflows per ADC channel since the node was created.
    std::vector<short> overflows_;
    std::int32_t timestamp_ = 0;
};

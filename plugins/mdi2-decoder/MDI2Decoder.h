#pragma once
/// mdi2-decoder: turns one bank of MADC data words, read over an MDI2 bus, into ADC and TDC
/// properties, per-channel overflow counts and the last end-of-event time stamp.

#include <pulseflow/boards/BankDecoder.h>
#include <pulseflow/boards/MadcAdcData.h>

#include <cstdint>
#include <string>
#include <vector>

class MDI2Decoder : public boards::BankDecoder {
public:
    explicit MDI2Decoder(const std::string& name);

    /// Creates the seven properties on the current flow event.
    void Init() override;

    const std::vector<short>& AdcBus() const { return adc_.bus; }
    const std::vector<short>& AdcChannels() const { return adc_.channels; }
    const std::vector<short>& AdcValues() const { return adc_.values; }
    const std::vector<short>& TdcBus() const { return tdcBus_; }
    const std::vector<short>& TdcValues() const { return tdcValues_; }
    const std::vector<short>& Overflows() const { return adc_.overflows; }
    std::int32_t Timestamp() const { return timestamp_; }

private:
    void ClearValues() override;
    void DecodeWords(const boards::BankWords& words) override;

    /// ADC data, and the overflows per ADC channel since the node was created.
    boards::madc::AdcData adc_;
    std::vector<short> tdcBus_;
    std::vector<short> tdcValues_;
    std::int32_t timestamp_ = 0;
};

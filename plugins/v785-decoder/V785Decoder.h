#pragma once
/// v785-decoder: turns the data words of V785 ADC modules in one MIDAS bank into the flow-event
/// properties "ADCChannel" and "ADCValue", sorted by value, largest first. With "moduleMarker", the
/// modules that share the bank are told apart, and "ADCModule" gives each entry's module.

#include <pulseflow/boards/BankDecoder.h>

#include <string>
#include <vector>

class V785Decoder : public boards::BankDecoder {
public:
    explicit V785Decoder(const std::string& name);

    /// Creates the properties on the current flow event; a run begins.
    void Init() override;
    void Reset() override;

    const std::vector<short>& Channels() const { return channels_; }
    const std::vector<short>& Values() const { return values_; }
    /// Each entry's module; filled only while modules are numbered.
    const std::vector<short>& ModuleList() const { return modules_; }

private:
    void ClearValues() override;
    void DecodeWords(const boards::BankWords& words) override;

    /// One datum of the current bank, with its module (when numbered).
    struct Datum {
        short value;
        short channel;
        short module;
    };

    std::vector<short> channels_;
    std::vector<short> values_;
    std::vector<short> modules_;
    /// The data of the current bank in bank order, then sorted.
    std::vector<Datum> data_;
    std::vector<Datum> sortBuffer_;
    boards::GeoWatch geos_;
};

#pragma once
/// qdc6-decoder: turns the bank of a QDC6 board (Qdc6Words.h) into the flow-event properties
/// "QDCEvent" (the board's event counter), "QDCChannel" and "QDCCharge" (one entry per channel).

#include <pulseflow/boards/BankDecoder.h>

#include <cstdint>
#include <string>
#include <vector>

class Qdc6Decoder : public boards::BankDecoder {
public:
    explicit Qdc6Decoder(const std::string& name);

    /// Makes the properties on the current flow event.
    void Init() override;

private:
    /// A bank without the QDC6 marker in its second word is reported and not decoded.
    bool Accepts(const boards::BankWords& words) const override;
    void ClearValues() override;
    void DecodeWords(const boards::BankWords& words) override;

    std::uint32_t counter_ = 0;
    std::vector<short> channels_;
    std::vector<short> charges_;
};

#pragma once
/// composite-decoder: decodes the banks of a combined set-up, an IO32 ("IO32"), a V785 ("ADC0"), a
/// V1190 ("TDC0") and an MADC ("MADC"), and its VF48 digitisers ("WFA0" to "WFA9"), into one flow
/// event, and pairs each ADC datum with a TDC hit of its channel. A bank that an event lacks keeps
/// the values of the last event that had it; the flow event is sent for every MIDAS event.

#include "TdcMatching.h"
#include "VF48Banks.h"
#include <pulseflow/boards/BankDecoder.h>
#include <pulseflow/boards/IO32Values.h>
#include <pulseflow/boards/MadcAdcData.h>

#include <cstdint>
#include <string>
#include <vector>

class TMidasEvent;

class NeuralDecoder : public boards::BankDecoder {
public:
    explicit NeuralDecoder(const std::string& name);

    /// Creates the four IO32 time-stamp vectors and the 24 properties on the current flow event.
    void Init() override;

    // The steps of decoding one MIDAS event, in the order decode() runs them. Each returns 1 when its
    // bank is absent (IO32: or holds fewer than three words), leaving its values as they are, and 0
    // when it reset the flow event and decoded the bank.
    int decodeIO32(TMidasEvent* event);
    /// V785 data in bank order, counted per channel.
    int decodeV785(TMidasEvent* event);
    /// V1190 hits of edge 0 in bank order, counted per channel; hits with the edge bit are skipped.
    int decodeV1190(TMidasEvent* event);
    /// MADC ADC data and buffer-overflow headers; TDC data and end-of-event words are not kept.
    int decodeMDI2(TMidasEvent* event);
    /// The VF48 banks ("WFA%1d"), 1 when the event has none.
    int decodeVF48(TMidasEvent* event);

    const boards::io32::BankValues& IO32() const { return io32_; }
    /// V785 data: channels, values, and data per channel.
    const composite::ChannelEntries& Adc() const { return adc_; }
    /// V1190 hits: channels, times (the low 16 bits of each 18-bit time, as a signed number), and
    /// hits per channel.
    const composite::ChannelEntries& Tdc() const { return tdc_; }
    const boards::madc::AdcData& Madc() const { return madc_; }
    const std::vector<short>& TdcMatched() const { return tdcMatched_; }
    const std::vector<std::int32_t>& AdcTimeMatched() const { return adcTimeMatched_; }
    const composite::VF48Channels& VF48() const { return vf48_; }

private:
    /// All steps, the matching and the ADC time stamps, then sends the flow event.
    void Decode(TMidasEvent& event) override;
    /// The bank `name` of `event` as 32-bit words; none for a null event.
    boards::BankWords Locate(const TMidasEvent* event, const char* name) const;
    /// When `event` has the bank `name`: resets the flow event, runs `clear()`, then `word(w)` for
    /// each 32-bit word w in bank order, and returns 0. Without the bank: 1, nothing run.
    template <class Clear, class Word>
    int EachWord(const TMidasEvent* event, const char* name, Clear clear, Word word);

    boards::io32::BankValues io32_;
    composite::ChannelEntries adc_{composite::kAdcChannels};
    composite::ChannelEntries tdc_{composite::kTdcChannels};
    boards::madc::AdcData madc_;
    std::vector<short> tdcMatched_;
    /// Each IO32 time stamp of channel 1, once per ADC channel.
    std::vector<std::int32_t> adcTimeMatched_;
    composite::VF48Channels vf48_;
    composite::VF48Banks vf48Banks_;
    composite::TdcMatcher matcher_;
};

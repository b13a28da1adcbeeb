#pragma once
/// One channel of a VF48 module event: its number, the digitiser's own pulse values, the waveform
/// and the results of a simple waveform analysis.

#include <pulseflow/pulsegram/PulsegramExport.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace pulsegram {

/// `value` truncated toward zero and clamped to the range of `Int`; 0 for NaN.
template <class Int> Int TruncateClamped(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (value <= lo) return std::numeric_limits<Int>::min();
    if (value >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

/// `value` truncated toward zero and kept in its low 16 bits (modulo 2^16); 0 when not finite.
inline std::uint16_t TruncateTo16Bits(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(TruncateClamped<std::int64_t>(value)));
}

} // namespace pulsegram

class VFChannel {
public:
    /// Leading samples that form the pedestal in Analyze().
    static constexpr int numPedestal = 20;
    /// Length of the moving sum in Analyze().
    static constexpr unsigned short L = 50;

    /// Channel number 255, all values 0, empty vectors.
    PULSEGRAM_EXPORT VFChannel();
    /// Channel number `n`, all values 0, room for 512 samples.
    PULSEGRAM_EXPORT explicit VFChannel(unsigned char n);
    PULSEGRAM_EXPORT ~VFChannel();

    /// Channel number 255, CFD time 0, charge 0; the waveform and all other values stay.
    PULSEGRAM_EXPORT void Clear(const char* option);

    void AddData(unsigned short sample) { fWaveForm.push_back(sample); }
    void SetCfdTime(unsigned value) { fCfdTime = value; }
    void SetCharge(int value) { fCharge = value; }
    void SetPulseheight(int value) { fPulseheight = value; }
    void SetPMaxtime(int value) { fPMaxtime = value; }
    void SetPulsewidth(int value) { fPulsewidth = value; }
    void SetHWPedestal(float value) { fHWPedestal = value; }

    /// The channel number, 0 to 255.
    short GetChannel() const { return fChannel; }
    unsigned GetCfdTime() const { return fCfdTime; }
    int GetCharge() const { return fCharge; }
    /// The hardware pulse height less the hardware pedestal, truncated toward zero.
    int GetPulseheight() const {
        return pulsegram::TruncateClamped<int>(static_cast<double>(fPulseheight) -
                                               static_cast<double>(fHWPedestal));
    }
    /// The hardware time of the pulse maximum.
    int GetPMaxtime() const { return fPMaxtime; }
    int GetPulsewidth() const { return fPulsewidth; }
    float GetHWPedestal() const { return fHWPedestal; }
    /// The samples in the order received (not a copy).
    const std::vector<unsigned short>& GetWaveForm() const { return fWaveForm; }
    /// One moving sum per analysed sample; every Analyze() appends a series.
    const std::vector<unsigned>& GetMovingSum() const { return fMovingSum; }

    /// Results of Analyze().
    int GetIntegral() const { return fIntegral; }
    /// The integral less pedestal x number of samples, truncated toward zero.
    int GetSignalIntegral() const {
        return pulsegram::TruncateClamped<int>(static_cast<double>(fIntegral) -
                                               static_cast<double>(fPedestal) *
                                                   static_cast<double>(fWaveForm.size()));
    }
    float GetPedestal() const { return fPedestal; }
    unsigned short GetTrigPosition() const { return fTrigPosition; }
    unsigned short GetMaxPosition() const { return fMaxPosition; }
    unsigned short GetMaxValue() const { return fMaxValue; }

    /// Pedestal (mean-like over the first numPedestal samples), the first crossing of 20 above it
    /// and its interpolated trigger position, the maximum, the integral and the moving sums of
    /// length L. Looks at the first 65 535 samples at most.
    PULSEGRAM_EXPORT void Analyze();

    /// Writes the number, CFD time and charge to standard output; with an option starting with 'a'
    /// also the waveform in hexadecimal, eleven samples a line.
    PULSEGRAM_EXPORT void Print(const char* option) const;

private:
    unsigned char fChannel = 255;
    unsigned fCfdTime = 0;
    int fCharge = 0;
    int fPulseheight = 0;
    int fPMaxtime = 0;
    int fPulsewidth = 0;
    float fHWPedestal = 0;
    std::vector<unsigned short> fWaveForm;
    std::vector<unsigned> fMovingSum;
    int fIntegral = 0;
    float fPedestal = 0;
    unsigned short fTrigPosition = 0;
    unsigned short fMaxPosition = 0;
    unsigned short fMaxValue = 0;
};

/*
 * Builds a channel's waveform sample by sample and analyses it in one pass: for each sample
 * Analyze() updates the pedestal, looks for the trigger crossing, tracks the maximum, adds to the
 * integral and appends a moving sum.
 */
#include <pulseflow/pulsegram/VFChannel.h>

#include <cstdint>
#include <deque>
#include <iomanip>
#include <iostream>

VFChannel::VFChannel() = default;

VFChannel::VFChannel(unsigned char n) : fChannel(n) {
    fWaveForm.reserve(512);
}

VFChannel::~VFChannel() = default;

void VFChannel::Clear(const char*) {
    fChannel = 255;
    fCfdTime = 0;
    fCharge = 0;
}

void VFChannel::Analyze() {
    // Every result except fMovingSum is reset, so a second Analyze() appends another series.
    fMaxPosition = 0;
    fIntegral = 0;
    fMaxValue = 0;
    fPedestal = 0;
    fTrigPosition = 0;
    std::uint16_t t = 0;
    double h = 0.0;
    // Running sums in 64 bits: the moving sums are their differences, exact for any sample values.
    std::deque<std::int64_t> sums;
    std::int64_t integral = 0;
    // Indices are 16-bit: samples beyond the first 65 535 are not looked at.
    const std::uint16_t n = fWaveForm.size() > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(fWaveForm.size());
    for (std::uint16_t i = 0; i < n; ++i) {
        const unsigned short s = fWaveForm[i];
        if (i == 0)
            fPedestal = s;
        else if (i < numPedestal)
            fPedestal = (fPedestal + static_cast<float>(s)) / 2.0f;

        const float above = static_cast<float>(s) - fPedestal;
        // t == 0 means no crossing yet; sample 0 cannot cross, as the pedestal equals it.
        if (t == 0 && above > 20.0) {
            t = i;
            h = above;
        } else if (i == t + 2) {
            // Interpolates from the crossing height and the raw sample two later: t 30, h 40,
            // sample 200 give 30 - 80/160 + 0.5 = 30. Before any crossing this runs at i == 2 and
            // gives 0.
            fTrigPosition = pulsegram::TruncateTo16Bits(t - 2.0 * h / (s - h) + 0.5);
        }

        if (s > fMaxValue) {
            fMaxValue = s;
            fMaxPosition = i;
        }
        integral += s;

        if (i == 0) sums.push_back(0);
        // sums holds prefix sums, trimmed to L, so each moving sum covers the last L samples: 10,
        // 10, 10 give 10, 20, 30.
        sums.push_back(sums.back() + s);
        fMovingSum.push_back(static_cast<unsigned>(sums.back() - sums.front()));
        if (sums.size() > L) sums.pop_front();
    }
    fIntegral = static_cast<int>(integral);
}

void VFChannel::Print(const char* option) const {
    std::cout << "VFChannel:\n"
              << "Channel:  " << static_cast<int>(fChannel) << "\n"
              << "CFD-time: " << fCfdTime << "\n"
              << "Charge:   " << fCharge << "\n";
    if (option && option[0] == 'a' && !fWaveForm.empty()) {
        std::cout << "Wave-form:\n";
        const std::ios_base::fmtflags flags = std::cout.flags();
        std::cout << std::hex << std::showbase;
        for (std::size_t i = 0; i < fWaveForm.size(); ++i) {
            std::cout << std::setw(6) << fWaveForm[i] << ' ';
            if (i % 11 == 10) std::cout << '\n';
        }
        std::cout.flags(flags);
        std::cout << '\n';
    }
    std::cout.flush();
}

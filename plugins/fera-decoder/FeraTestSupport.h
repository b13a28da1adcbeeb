#pragma once
// Helpers for the FERA decoder tests: short word builders and the lines written for a data word
// found where a header is expected.

#include "SubeventDecoder.h"
#include <pulseflow/boards/FeraWords.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace feratest {

namespace w = boards::fera;

/// Gamma-ray ADC header and data word; heavy-ion ADC header and data word.
constexpr unsigned GH(unsigned id, unsigned count) {
    return w::AdcHeader(w::kGammaAdc, id, count);
}
constexpr unsigned GW(unsigned channel, unsigned value) {
    return w::AdcWord(w::kGammaAdc, channel, value);
}
constexpr unsigned HH(unsigned id, unsigned count) {
    return w::AdcHeader(w::kHeavyIonAdc, id, count);
}
constexpr unsigned HW(unsigned channel, unsigned value) {
    return w::AdcWord(w::kHeavyIonAdc, channel, value);
}

/// The three lines node `node` writes when it skips data word `index`, `hex` in hexadecimal.
inline std::string Skipping(const std::string& node, std::size_t index, const std::string& hex) {
    return node +
           ": ERROR - attempting to unpack at end of bank \n"
           "       or no gamma-ray header-word tag in subevent, \n"
           "       skipping word " +
           std::to_string(index) + " = 0x" + hex + " to next header...\n";
}

/// The TDC and ADC entries of decoded lists as one line: "t<channel>=<value>" for each TDC entry,
/// then "a<channel>=<value>" for each ADC entry, separated by blanks.
inline std::string Hits(const fera::SubeventLists& lists) {
    std::string text;
    auto add = [&](char kind, const std::vector<short>& channels, const std::vector<short>& values) {
        for (std::size_t k = 0; k < channels.size() && k < values.size(); ++k)
            text += (text.empty() ? "" : " ") + std::string(1, kind) + std::to_string(channels[k]) + "=" +
                    std::to_string(values[k]);
        if (channels.size() != values.size()) text += " (lists of unequal length)";
    };
    add('t', lists.tdcChannels, lists.tdcValues);
    add('a', lists.adcChannels, lists.adcValues);
    return text;
}

} // namespace feratest

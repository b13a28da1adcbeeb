#include "FeraBoard.h"

#include <algorithm>
#include <cmath>

#include <pulseflow/boards/FeraWords.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/boards/AdcSpectrum.h>
#include <pulseflow/midaswriter/boards/Boards.h>

namespace midaswriter::boards {

namespace fera = ::boards::fera;

namespace {

/// The channels below `channels` that fire, each with probability `p`, ascending.
std::vector<unsigned> Fired(Rng& rng, unsigned channels, double p) {
    std::vector<unsigned> fired;
    for (unsigned c = 0; c < channels; ++c)
        if (rng.uniform() < p) fired.push_back(c);
    return fired;
}

/// A TDC header and a pair of words per hit; the header says whether data follow. The TDC that
/// starts a sub-event (`trigger`) always has a hit: the trigger's own.
void WriteTdc(std::vector<std::uint16_t>& words, unsigned id, Rng& rng, double p, bool trigger,
              FeraSubevent& out) {
    std::vector<unsigned> fired = Fired(rng, 32, p);
    if (trigger && fired.empty()) fired.push_back(rng.below(32));
    words.push_back(fera::TdcHeader(id, !fired.empty()));
    for (unsigned c : fired) {
        const unsigned value = 150 + rng.below(3500);
        words.push_back(fera::TdcWord(c, value >> 8));
        words.push_back(fera::TdcWord(c, value & 0xFFu));
        out.tdc.push_back({static_cast<short>(fera::TdcStoredChannel(id, c)), static_cast<short>(value)});
    }
}

/// An ADC of `side`: a header with the count, the words the readout puts before the data, one word
/// per channel (values beyond the range at full scale).
void WriteAdc(std::vector<std::uint16_t>& words, fera::Side side, unsigned id,
              const std::vector<unsigned>& channels, const std::vector<unsigned>& values, FeraSubevent& out) {
    const fera::AdcLayout& adc = fera::Adc(side);
    words.push_back(fera::AdcHeader(adc, id, static_cast<unsigned>(channels.size())));
    for (unsigned k = 0; k < adc.skipped; ++k)
        words.push_back(static_cast<std::uint16_t>(channels.size() << 8 | id));
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const unsigned value = std::min(values[k], adc.valueMask);
        words.push_back(fera::AdcWord(adc, channels[k], value));
        out.adc.push_back(
            {static_cast<short>(fera::AdcStoredChannel(side, id, channels[k])), static_cast<short>(value)});
    }
}

/// The ADC of `side` with `channels` inputs, when any of them fires.
void WriteFiredAdc(std::vector<std::uint16_t>& words, fera::Side side, unsigned id, unsigned channels,
                   double p, Rng& rng, FeraSubevent& out) {
    const std::vector<unsigned> fired = Fired(rng, channels, p);
    if (fired.empty()) return;
    std::vector<unsigned> values;
    // The gamma-ray ADCs have half the range.
    for (unsigned c : fired)
        values.push_back(AdcPulseHeight(rng, c) / (side == fera::Side::kGammaRay ? 2 : 1));
    WriteAdc(words, side, id, fired, values, out);
}

/// Anode amplitudes (channels 98 to 101) of a hit at (x, y) millimetres with total charge `sum`.
std::vector<unsigned> McpAnodes(double x, double y, double sum) {
    const double u = x * sum / 25.0;
    const double v = y * sum / 25.0;
    const double quarter = sum / 4.0;
    const double a[4] = {quarter + (v - u) / 4, quarter + (u + v) / 4, quarter + (u - v) / 4,
                         quarter - (u + v) / 4};
    std::vector<unsigned> anodes;
    for (double value : a) anodes.push_back(static_cast<unsigned>(std::lround(std::max(value, 0.0))));
    return anodes;
}

/// Appends one sub-event of `side` to `words` and returns what it holds.
FeraSubevent WriteSubevent(std::vector<std::uint16_t>& words, fera::Side side, Rng& rng) {
    FeraSubevent out;
    if (side == fera::Side::kGammaRay) {
        WriteTdc(words, fera::kGammaTdcId, rng, 0.15, true, out);
        if (rng.uniform() < 0.3) WriteTdc(words, fera::kGammaTdcId + 1, rng, 0.1, false, out);
        WriteFiredAdc(words, side, 9, 16, 0.35, rng, out);
        WriteFiredAdc(words, side, 10, 16, 0.35, rng, out);
        return out;
    }
    WriteTdc(words, fera::kHeavyIonTdcId, rng, 0.15, true, out);
    if (rng.uniform() < 0.3) WriteTdc(words, fera::kHeavyIonTdcId + 1, rng, 0.1, false, out);
    WriteFiredAdc(words, side, 12, 8, 0.4, rng, out);
    if (rng.uniform() < 0.8) {
        const double sum = 800.0 + rng.uniform() * 3000.0;
        WriteAdc(words, side, 16, {2, 3, 4, 5},
                 McpAnodes(rng.gaussian(0.0, 8.0), rng.gaussian(0.0, 8.0), sum), out);
    }
    return out;
}

} // namespace

std::vector<OdbKey> FeraBoard::odbKeys(const RunSettings&) const {
    return {{"/Equipment/FERA/Common/Event ID", "WORD", {"1"}},
            {"/Equipment/FERA/Common/Format", "STRING", {"MIDAS"}},
            {"/Equipment/FERA/Settings/Banks", "STRING", {"GMEM", "HMEM", "CGME", "CHME"}}};
}

EventKind FeraBoard::fillEvent(EventBuilder& event, std::uint32_t, Rng& rng) {
    last_ = {};
    std::uint32_t gammaRay = rng.below(3), heavyIon = rng.below(3), coincident = rng.below(3);
    if (gammaRay + heavyIon + coincident == 0) coincident = 1;
    std::vector<std::uint16_t> gmem, hmem, cgme, chme;
    for (std::uint32_t k = 0; k < gammaRay; ++k)
        last_.gammaRaySingles.push_back(WriteSubevent(gmem, fera::Side::kGammaRay, rng));
    for (std::uint32_t k = 0; k < heavyIon; ++k)
        last_.heavyIonSingles.push_back(WriteSubevent(hmem, fera::Side::kHeavyIon, rng));
    for (std::uint32_t k = 0; k < coincident; ++k) {
        FeraSubevent front = WriteSubevent(cgme, fera::Side::kGammaRay, rng);
        last_.coincidences.emplace_back(std::move(front), WriteSubevent(chme, fera::Side::kHeavyIon, rng));
    }
    const std::pair<const char*, const std::vector<std::uint16_t>*> banks[] = {
        {"GMEM", &gmem}, {"HMEM", &hmem}, {"CGME", &cgme}, {"CHME", &chme}};
    for (const auto& [name, words] : banks)
        if (!words->empty()) event.addBank(name, TID_WORD, *words);
    return {1, 1};
}

std::unique_ptr<BoardGenerator> MakeFera() {
    return std::make_unique<FeraBoard>();
}

} // namespace midaswriter::boards

/*
 * Generates events for V785 ADCs read out together with a V1190 TDC: each event gets a DWORD bank
 * ADC0 of kAdcModules V785 blocks and a DWORD bank TDC0 holding one V1190 module of two chips.
 * While the ADC blocks are written, each datum is recorded in pairs_ with a leading-edge time. The
 * TDC's first chip then turns each recorded pair into a leading and a trailing hit on the same
 * channel, and the second chip carries only random noise hits.
 */
#include <pulseflow/midaswriter/boards/AdcTdcBoard.h>

#include <algorithm>
#include <array>

#include <pulseflow/boards/V1190Words.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/boards/Boards.h>
#include <pulseflow/midaswriter/boards/V785Block.h>

namespace midaswriter::boards {

namespace {

// ADC modules take geographic addresses 2, 3 and so on, one per module; the TDC sits at 6.
constexpr std::uint32_t kFirstAdcGeo = 2;
constexpr std::uint32_t kTdcGeo = 6;
constexpr std::uint32_t kChannelsPerChip = 32;
// Trailing edges are clamped to this value.
constexpr std::uint32_t kMaxTime = 0x3FFFF;

/// A leading edge and its trailing edge one pulse width later.
void WriteHit(std::vector<std::uint32_t>& words, std::uint32_t channel, std::uint32_t leading, Rng& rng) {
    namespace v1190 = ::boards::v1190;
    // The pulse width is Gaussian around 250 with spread 40 and is floored at 20, so a draw of 5
    // gives a width of 20.
    const auto width = static_cast<std::uint32_t>(std::max(20.0, rng.gaussian(250.0, 40.0)));
    words.push_back(v1190::Hit(channel, leading, 0));
    words.push_back(v1190::Hit(channel, std::min(kMaxTime, leading + width), 1));
}

} // namespace

std::vector<OdbKey> AdcTdcBoard::odbKeys(const RunSettings&) const {
    return {{"/Equipment/ADC/Common/Event ID", "WORD", {"1"}},
            {"/Equipment/ADC/Settings/Bank", "STRING", {"ADC0"}},
            {"/Equipment/ADC/Settings/Modules", "INT", {std::to_string(kAdcModules)}},
            {"/Equipment/TDC/Settings/Bank", "STRING", {"TDC0"}},
            {"/Equipment/TDC/Settings/Modules", "INT", {"1"}}};
}

EventKind AdcTdcBoard::fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) {
    namespace v1190 = ::boards::v1190;
    // pairs_ is refilled for every event, so only this event's ADC data feed the TDC hits.
    pairs_.clear();
    std::vector<std::uint32_t> adc;
    for (std::uint32_t m = 0; m < kAdcModules; ++m)
        WriteV785Block(adc, kFirstAdcGeo + m, index, rng, [&](std::uint32_t channel, std::uint32_t value) {
            // Larger pulses cross the discriminator threshold earlier.
            const double lead = rng.gaussian(15000.0 - 0.5 * value, 150.0);
            // For example, a value of 2000 gives a mean of 14000; each draw is clamped to
            // 0..30000.
            pairs_.push_back({channel, value, static_cast<std::uint32_t>(std::clamp(lead, 0.0, 30000.0))});
        });
    event.addBank("ADC0", TID_DWORD, adc);

    std::vector<std::uint32_t> tdc = {v1190::GlobalHeader(index, kTdcGeo)};
    const std::uint32_t bunch = rng.below(4096);
    for (std::uint32_t chip = 0; chip < 2; ++chip) {
        const std::size_t chipStart = tdc.size();
        tdc.push_back(v1190::TdcHeader(chip, index, bunch));
        for (std::uint32_t c = 0; c < kChannelsPerChip; ++c) {
            const std::uint32_t channel = chip * kChannelsPerChip + c;
            // Chip 0 (channels 0 to 31) mirrors the ADC: every recorded pair on this channel gets
            // a hit, whichever ADC module it came from, and the hits come out in channel order.
            if (chip == 0) {
                for (const AdcTdcPair& pair : pairs_)
                    if (pair.channel == channel) WriteHit(tdc, channel, pair.time, rng);
            } else if (rng.uniform() < 0.15) {
                WriteHit(tdc, channel, static_cast<std::uint32_t>(rng.uniform() * 60000.0), rng);
            }
        }
        // The count covers the chip header, its hits and this trailer. A header plus 4 hit words
        // gives 5, and adding 1 for the trailer gives 6.
        tdc.push_back(v1190::TdcTrailer(chip, index, static_cast<std::uint32_t>(tdc.size() - chipStart + 1)));
    }
    // The trigger time advances by 2500 per event, with up to 15 of jitter.
    tdc.push_back(v1190::TriggerTimeTag(index * 2500u + rng.below(16)));
    // The global count covers every word of the bank, including the global header and this
    // trailer.
    tdc.push_back(v1190::GlobalTrailer(static_cast<std::uint32_t>(tdc.size() + 1), kTdcGeo));
    event.addBank("TDC0", TID_DWORD, tdc);
    return {1, 1};
}

std::unique_ptr<BoardGenerator> MakeAdcTdc() {
    return std::make_unique<AdcTdcBoard>();
}

} // namespace midaswriter::boards

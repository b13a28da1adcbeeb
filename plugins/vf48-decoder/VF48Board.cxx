/*
 * Generates simulated VF48 events for the MIDAS writer. Each trigger gets a time from a clock with
 * random gaps, and every module turns that time into its own stamp through its offset and
 * deviation. WriteModule packs random pulses into runs of VF48 words per group, and each module
 * gets one bank. The constructor trims the setup, odbKeys and ModulesParameter describe it, and
 * SyncTable writes the offsets as a table. last_ records the latest fillEvent and is overwritten
 * on each call.
 */
#include <pulseflow/midaswriter/boards/VF48Board.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include <pulseflow/boards/VF48SyncTable.h>
#include <pulseflow/boards/VF48Words.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/boards/Boards.h>

namespace midaswriter::boards {

namespace vf48 = ::boards::vf48;

namespace {

constexpr double kRiseTime = 2.0;   // samples
constexpr double kDecayTime = 20.0; // samples
constexpr double kNoise = 1.5;      // ADC counts

/// Pulse shape of unit height, starting at 0.
double Shape(double x) {
    // The peak of (1 - e^(-x/rise)) e^(-x/decay) lies at rise ln(1 + decay/rise), here about 4.8
    // samples; dividing by its value makes the peak 1.
    static const double peakAt = kRiseTime * std::log(1.0 + kDecayTime / kRiseTime);
    static const double norm = (1.0 - std::exp(-peakAt / kRiseTime)) * std::exp(-peakAt / kDecayTime);
    if (x <= 0) return 0.0;
    return (1.0 - std::exp(-x / kRiseTime)) * std::exp(-x / kDecayTime) / norm;
}

/// (stamp + offset) x 1 / (1 + deviation), truncated, as the decoder corrects a time base.
std::uint64_t Corrected(std::uint64_t stamp, std::int32_t offset, double deviation) {
    const double factor = 1.0 / (1.0 + deviation);
    // The offset is converted to unsigned, so adding a negative one wraps back to a subtraction:
    // stamp 1000, offset -10 and deviation 0 give 990.
    return static_cast<std::uint64_t>(factor *
                                      static_cast<double>(stamp + static_cast<std::uint64_t>(offset)));
}

} // namespace

VF48Board::VF48Board(VF48Setup setup) : setup_(std::move(setup)), nextTime_(setup_.firstTime) {
    // Forces an even count from 2 to 1000, so the sample words below pack every sample in pairs:
    // 101 becomes 100, and 1 becomes 2.
    setup_.samples = std::clamp(setup_.samples & ~1, 2, 1000);
    // The module count is the length of the shortest of the three lists, and the other lists are
    // cut to it.
    const std::size_t modules =
        std::min({setup_.serials.size(), setup_.deviations.size(), setup_.offsets.size()});
    setup_.serials.resize(modules);
    setup_.deviations.resize(modules);
    setup_.offsets.resize(modules);
}

std::vector<OdbKey> VF48Board::odbKeys(const RunSettings&) const {
    std::vector<std::string> serials;
    for (short s : setup_.serials) serials.push_back(std::to_string(s));
    // The bank entry is the prefix followed by a printf field of width moduleDigits, for example
    // WFA%1d for the WFA setup.
    return {{"/Equipment/VF48/Common/Event ID", "WORD", {"1"}},
            {"/Equipment/VF48/Common/Format", "STRING", {"MIDAS"}},
            {"/Equipment/VF48/Settings/Bank",
             "STRING",
             {setup_.bankPrefix + "%" + std::to_string(setup_.moduleDigits) + "d"}},
            {"/Equipment/VF48/Settings/Modules", "INT", {std::to_string(setup_.serials.size())}},
            {"/Equipment/VF48/Settings/Serial numbers", "INT", serials},
            {"/Equipment/VF48/Settings/Samples", "INT", {std::to_string(setup_.samples)}}};
}

std::uint64_t VF48Board::Stamp(int module, std::uint64_t t) const {
    const auto m = static_cast<std::size_t>(module);
    const double deviation = setup_.deviations[m];
    const std::int32_t offset = setup_.offsets[m];
    // The nearest stamp, then the one whose correction gives exactly t.
    auto stamp = static_cast<std::uint64_t>(std::ceil(static_cast<double>(t) * (1.0 + deviation)) - offset);
    while (Corrected(stamp, offset, deviation) < t) ++stamp;
    while (stamp > 0 && Corrected(stamp - 1, offset, deviation) >= t) --stamp;
    // stamp is now the smallest one, from 0 up, whose correction reaches t, and only that value is
    // passed to Stamp48.
    return vf48::Stamp48(stamp);
}

std::string VF48Board::SyncTable() const {
    vf48::SyncOffsets offsets;
    for (std::size_t m = 0; m < setup_.offsets.size(); ++m)
        offsets[static_cast<short>(m)] = setup_.offsets[m];
    std::ostringstream out;
    vf48::WriteSyncTable(out, 0, offsets);
    return out.str();
}

std::string VF48Board::ModulesParameter() const {
    std::string text;
    for (short s : setup_.serials) text += (text.empty() ? "" : " ") + std::to_string(s);
    return text;
}

std::string VF48Board::BankName(int module) const {
    std::string digits = std::to_string(module);
    if (static_cast<int>(digits.size()) < setup_.moduleDigits)
        digits.insert(0, static_cast<std::size_t>(setup_.moduleDigits) - digits.size(), '0');
    // MIDAS bank names have four characters, so only the first four are kept: prefix WFA with
    // module 3 at one digit gives WFA3.
    return (setup_.bankPrefix + digits).substr(0, 4);
}

EventKind VF48Board::fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) {
    last_ = VF48Trigger{};
    last_.index = index;
    last_.time = nextTime_;
    // For a uniform u in [0, 1), -log(1 - u) is an exponential draw of mean 1, so triggers are
    // minSpacing plus an exponential extra of mean meanExtraSpacing apart.
    nextTime_ += static_cast<std::uint64_t>(setup_.minSpacing -
                                            setup_.meanExtraSpacing * std::log(1.0 - rng.uniform()));
    std::vector<std::uint32_t> words;
    for (std::size_t m = 0; m < setup_.serials.size(); ++m) {
        const std::uint64_t stamp = Stamp(static_cast<int>(m), last_.time);
        last_.stamps.push_back(stamp);
        words.clear();
        WriteModule(words, static_cast<int>(m), stamp, index, rng);
        event.addBank(BankName(static_cast<int>(m)), TID_DWORD, words);
    }
    return {1, 1};
}

void VF48Board::WriteModule(std::vector<std::uint32_t>& words, int module, std::uint64_t stamp,
                            std::uint32_t trigger, Rng& rng) {
    const int n = setup_.samples;
    std::vector<std::vector<std::uint32_t>> runs(vf48::kGroups);
    for (std::uint32_t g = 0; g < vf48::kGroups; ++g) {
        std::vector<std::uint32_t>& run = runs[g];
        // Every group run starts with the event header and the two time-stamp words, which the
        // split below never cuts.
        run.push_back(vf48::EventHeader(trigger));
        run.push_back(vf48::TimeStampLow(stamp));
        run.push_back(vf48::TimeStampHigh(stamp));
        for (std::uint32_t c = 0; c < vf48::kChannelsPerGroup; ++c) {
            // A channel is hit only when the draw falls below hitProbability.
            if (rng.uniform() >= setup_.hitProbability) continue;
            VF48WrittenHit hit;
            hit.module = module;
            hit.channel = static_cast<int>(g * vf48::kChannelsPerGroup + c);
            const double pedestal = 80.0 + 40.0 * rng.uniform();
            const double pick = rng.uniform();
            // Six in ten heights are Gaussian around 320 + 4 x channel with spread 30; the rest
            // are 30 plus an exponential tail of mean 150.
            double height = pick < 0.6 ? rng.gaussian(320.0 + 4.0 * hit.channel, 30.0)
                                       : 30.0 - 150.0 * std::log(1.0 - rng.uniform());
            // The cap keeps the clean peak plus the pedestal at most 1013.
            height = std::clamp(height, 15.0, 1023.0 - pedestal - 10.0);
            // The pulse starts near 40 percent of the window and never before sample 2, for
            // example near sample 40 for 100 samples.
            const double start = std::max(2.0, 0.4 * n + rng.gaussian(0.0, 0.7));

            double sum = 0;
            double best = -1;
            hit.samples.resize(static_cast<std::size_t>(n));
            bool crossed = false;
            std::uint32_t above = 0;
            for (int j = 0; j < n; ++j) {
                const double clean = height * Shape(j - start);
                if (clean > best) {
                    best = clean;
                    // The strict comparison keeps the first sample of the maximum, and since best
                    // starts at -1, sample 0 always sets peakTime first.
                    hit.peakTime = static_cast<std::uint32_t>(j);
                }
                if (!crossed && clean >= 0.2 * height) {
                    // cfd is the first sample at or above 20 percent of the clean height, and
                    // width is the number of samples at or above half of it.
                    hit.cfd = static_cast<std::uint32_t>(j);
                    crossed = true;
                }
                if (clean >= 0.5 * height) ++above;
                sum += clean;
                const double noisy = std::round(pedestal + clean + rng.gaussian(0.0, kNoise));
                hit.samples[static_cast<std::size_t>(j)] = static_cast<short>(std::clamp(noisy, 0.0, 1023.0));
            }
            hit.width = above;
            hit.charge = std::min<std::uint32_t>(static_cast<std::uint32_t>(sum / 4.0), 32767);
            hit.pedestalSum = static_cast<std::uint32_t>(std::lround(pedestal * 3.5));
            // The hardware height is that of the peak sample, pedestal included, as the pedestal
            // the hardware reports beside it is taken off by whoever reads the pair.
            hit.height = static_cast<std::uint32_t>(std::lround(best)) + vf48::PedestalOfSum(hit.pedestalSum);

            run.push_back(vf48::ChannelHeader(c));
            run.push_back(vf48::CfdTime(hit.cfd));
            run.push_back(vf48::PeakTimeHeight(hit.peakTime, hit.height));
            run.push_back(vf48::WidthPedestal(hit.width, hit.pedestalSum));
            run.push_back(vf48::Charge(hit.charge));
            for (int j = 0; j + 1 < n; j += 2)
                run.push_back(
                    vf48::Samples(static_cast<std::uint32_t>(hit.samples[static_cast<std::size_t>(j)]),
                                  static_cast<std::uint32_t>(hit.samples[static_cast<std::size_t>(j) + 1])));
            last_.hits.push_back(std::move(hit));
        }
        run.push_back(vf48::EventTrailer(trigger));
    }

    // The groups come in order, except that now and then one group's run is split and its second
    // part arrives after all others, as when a readout block ends inside a group.
    const std::uint32_t split = rng.below(10) < 3 ? rng.below(vf48::kGroups) : vf48::kGroups;
    // When split is kGroups, no group is split. Otherwise splitAt lies from 3 to the run's size
    // minus 1, so both parts hold words and the trailer goes last.
    std::size_t splitAt = 0;
    for (std::uint32_t g = 0; g < vf48::kGroups; ++g) {
        const std::vector<std::uint32_t>& run = runs[g];
        std::size_t end = run.size();
        if (g == split) {
            splitAt = 3 + rng.below(static_cast<std::uint32_t>(run.size() - 3));
            end = splitAt;
        }
        words.push_back(vf48::GroupMarker(g));
        words.insert(words.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(end));
    }
    if (split < vf48::kGroups) {
        const std::vector<std::uint32_t>& run = runs[split];
        // The second part follows all the other groups, behind a repeated marker of its group.
        words.push_back(vf48::GroupMarker(split));
        words.insert(words.end(), run.begin() + static_cast<std::ptrdiff_t>(splitAt), run.end());
    }
    // A fill word is appended when below(4) gives 0.
    if (rng.below(4) == 0) words.push_back(vf48::kFill);
}

std::unique_ptr<BoardGenerator> MakeVF48() {
    return std::make_unique<VF48Board>();
}

std::unique_ptr<BoardGenerator> MakeVF48Wfa() {
    VF48Setup setup;
    // With one digit, modules 0 to 9 get the banks WFA0 to WFA9.
    setup.bankPrefix = "WFA";
    setup.moduleDigits = 1;
    return std::make_unique<VF48Board>(setup);
}

} // namespace midaswriter::boards

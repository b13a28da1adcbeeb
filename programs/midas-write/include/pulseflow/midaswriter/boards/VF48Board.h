// VF48 waveform digitisers: one DWORD bank per module (WF00, WF01, ... by default) in the raw layout, each
// channel group's words in runs after its group marker. Every trigger hits several channels of
// every module at one true time; each module stamps it with its own clock, which runs off by a
// fixed offset and a small frequency deviation. The board keeps what it wrote, so that tests can
// compare decoded groups with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pulseflow/midaswriter/Board.h>

namespace midaswriter::boards {

/// The modules of the set-up and how their clocks differ from the nominal clock.
struct VF48Setup {
    /// Serial number of module 0, 1, ... (their clock deviations are those of the decoder's table).
    std::vector<short> serials = {32, 37, 33, 41};
    /// Relative clock-frequency deviation of each module.
    std::vector<double> deviations = {4.76550513633859e-06, 4.79466578885152e-06, -1.34118563560586e-06,
                                      -4.48433968238247e-06};
    /// Ticks to add to each module's time stamps to bring them onto module 0's clock.
    std::vector<std::int32_t> offsets = {0, 3000, -2500, 6000};
    int samples = 100;                 ///< samples per channel (even)
    double hitProbability = 0.12;      ///< chance that a channel fires in a trigger
    std::uint64_t firstTime = 4000000; ///< nominal time of the first trigger, ticks
    double minSpacing = 20000;         ///< ticks between triggers: this plus an exponential part
    double meanExtraSpacing = 40000;
    /// Bank names: this prefix and the module number in `moduleDigits` decimal digits ("WF" and 2
    /// give WF00, WF01, ...).
    std::string bankPrefix = "WF";
    int moduleDigits = 2;
};

/// One channel's pulse as written.
struct VF48WrittenHit {
    int module = 0;
    int channel = 0; ///< 0 to 47 within the module
    std::uint32_t peakTime = 0;
    /// The hardware pulse height: the peak above the pedestal plus the hardware pedestal
    /// (pedestalSum * 4 / 14, as the decoders read it).
    std::uint32_t height = 0;
    std::uint32_t cfd = 0;
    std::uint32_t charge = 0;
    std::uint32_t width = 0;
    std::uint32_t pedestalSum = 0;
    std::vector<short> samples;
};

/// One trigger as written.
struct VF48Trigger {
    std::uint32_t index = 0;
    std::uint64_t time = 0;            ///< nominal time
    std::vector<std::uint64_t> stamps; ///< raw time stamp of each module
    std::vector<VF48WrittenHit> hits;  ///< in bank order: module, then group, then channel
};

class VF48Board : public BoardGenerator {
public:
    explicit VF48Board(VF48Setup setup = {});

    std::vector<OdbKey> odbKeys(const RunSettings&) const override;
    EventKind fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) override;

    const VF48Setup& setup() const { return setup_; }
    /// What the last fillEvent() wrote.
    const VF48Trigger& lastTrigger() const { return last_; }

    /// The raw stamp that module `module` writes for nominal time `t`: its clock runs at 1 + deviation
    /// and lags by its offset, so that (stamp + offset) / (1 + deviation), truncated, gives back t.
    std::uint64_t Stamp(int module, std::uint64_t t) const;

    /// The synchronisation table of the set-up (module 0 the reference).
    std::string SyncTable() const;
    /// The serial numbers as a "modules" parameter text ("32 37 33 41").
    std::string ModulesParameter() const;
    /// The name of module `module`'s bank, cut to four characters.
    std::string BankName(int module) const;

private:
    void WriteModule(std::vector<std::uint32_t>& words, int module, std::uint64_t stamp,
                     std::uint32_t trigger, Rng& rng);

    VF48Setup setup_;
    std::uint64_t nextTime_;
    VF48Trigger last_;
};

} // namespace midaswriter::boards

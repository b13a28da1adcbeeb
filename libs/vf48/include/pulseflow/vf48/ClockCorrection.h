#pragma once
/// Correction of VF48 module time stamps onto one time base: a measured offset per module (from a
/// synchronisation table file) and a frequency factor per module (from the serial numbers).

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace vf48 {

class ClockCorrection {
public:
    /// Relative clock-frequency deviation of the VF48 boards we know, by serial number.
    static const std::map<short, double>& BuiltInDeviations();

    /// Starts with the built-in deviations, no offsets and no factors.
    ClockCorrection();

    /// Time base `t` of module `module` on the common time base: the module's sync offset is added
    /// (modulo 2^64), then, when clock factors exist, the result is multiplied by the module's
    /// factor and truncated. A module without a factor gets "Nothing for mod " on standard output
    /// and keeps its time.
    std::uint64_t Correct(std::uint64_t t, int module) const;

    /// Builds the clock factors from VF48 serial numbers in module order: 99.0 for a gap (negative
    /// entry), 1 / (1 + deviation) otherwise. An unknown serial number is reported (after
    /// `nodeName`) and leaves no factors at all. False in that case.
    bool SetModules(const std::vector<short>& serials, const std::string& nodeName);

    /// Reads the sync offsets from a synchronisation table file and lists them on standard
    /// output. An unreadable file gives "Couldn't open " and the name, and no offsets.
    bool ReadSyncFile(const std::string& fileName, const std::string& nodeName, std::string* why = nullptr);

    /// Reads "module offset" pairs into `offsets`, skipping the comment lines ('#') that stand at the
    /// start or directly after another comment line; the first line that does not read ends it.
    static void ReadSyncTable(std::istream& in, std::map<short, std::int32_t>& offsets);

    const std::map<short, double>& deviations() const { return deviations_; }
    const std::map<short, std::int32_t>& offsets() const { return offsets_; }
    const std::vector<double>& factors() const { return factors_; }

private:
    std::map<short, double> deviations_;
    std::map<short, std::int32_t> offsets_;
    std::vector<double> factors_;
};

/// `t` times `factor`, truncated toward zero. A time that an offset pushed below zero (the top bit
/// set) is scaled as the negative count it stands for; results beyond the 64-bit range saturate.
std::uint64_t ScaleTicks(std::uint64_t t, double factor);

/// Seconds at `hertz` as a whole number of ticks, truncated; negative or invalid products give 0
/// and products beyond the 64-bit range the largest count.
std::uint64_t SecondsToTicks(float seconds, float hertz);

} // namespace vf48

/*
 * Puts VF48 time bases on one time base. ReadSyncFile fills the per-module offsets, and SetModules
 * fills the per-module frequency factors. Each of them replaces only its own table. Correct uses
 * whichever tables are present: it adds the offset first, then scales by the factor through
 * ScaleTicks. ScaleTicks and SecondsToTicks turn double products into tick counts with explicit
 * handling of negative, NaN and out-of-range values.
 */
#include <pulseflow/vf48/ClockCorrection.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

namespace vf48 {

const std::map<short, double>& ClockCorrection::BuiltInDeviations() {
    // Built once, at the first call; the constructor copies it into each object's deviations_.
    static const std::map<short, double> table = {
        {7, 2.93227108107277e-06},   {30, 0},
        {31, 3.55986830098173e-07},  {32, 4.76550513633859e-06},
        {33, -1.34118563560586e-06}, {34, -1.80796533916935e-06},
        {36, 1.08419725567437e-06},  {37, 4.79466578885152e-06},
        {38, -1.32262170919783e-06}, {40, -2.81735496448452e-06},
        {41, -4.48433968238247e-06},
    };
    return table;
}

ClockCorrection::ClockCorrection() : deviations_(BuiltInDeviations()) {}

std::uint64_t ScaleTicks(std::uint64_t t, double factor) {
    constexpr double kTwo63 = 9223372036854775808.0;
    constexpr double kTwo64 = 18446744073709551616.0;
    // Top bit set: the count is read as signed. Example: time 0 with offset -100 is 2^64 - 100,
    // scaled as -100; with factor 1.000001 the product is -100.0001 and truncates to -100,
    // returned as 2^64 - 100.
    if (t >> 63) {
        const double product = factor * static_cast<double>(static_cast<std::int64_t>(t));
        // Written as a negated comparison so that a NaN product also lands here and gives the most
        // negative count's bit pattern.
        if (!(product > -kTwo63)) return std::uint64_t{1} << 63;
        if (product >= kTwo63) return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(product));
    }
    const double product = factor * static_cast<double>(t);
    // A negative or NaN product gives 0.
    if (!(product > 0)) return 0;
    if (product >= kTwo64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(product);
}

std::uint64_t SecondsToTicks(float seconds, float hertz) {
    // Multiplied in double, so float rounding of the product is avoided; for example, 0.5 s at 1e8
    // Hz gives 50000000 ticks.
    const double product = static_cast<double>(seconds) * static_cast<double>(hertz);
    if (!(product > 0)) return 0;
    if (product >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(product);
}

std::uint64_t ClockCorrection::Correct(std::uint64_t t, int module) const {
    auto offset = offsets_.find(static_cast<short>(module));
    // The 32-bit offset is sign-extended, so a negative offset subtracts modulo 2^64: t = 50 with
    // offset -100 becomes 2^64 - 50, which ScaleTicks reads as -50.
    if (offset != offsets_.end()) t += static_cast<std::uint64_t>(static_cast<std::int64_t>(offset->second));
    if (!factors_.empty()) {
        // The unsigned cast makes a negative module huge, so it also takes the "Nothing for mod"
        // branch.
        if (static_cast<unsigned>(module) < factors_.size()) {
            t = ScaleTicks(t, factors_[static_cast<unsigned>(module)]);
        } else {
            std::cout << "Nothing for mod " << module << std::endl;
        }
    }
    return t;
}

bool ClockCorrection::SetModules(const std::vector<short>& serials, const std::string& nodeName) {
    factors_.clear();
    for (short serial : serials) {
        if (serial < 0) {
            // The placeholder keeps every later module at its own index.
            factors_.push_back(99.0);
            continue;
        }
        auto deviation = deviations_.find(serial);
        if (deviation == deviations_.end()) {
            std::cout << nodeName << ": No clock frequency data for serial number " << serial
                      << ", switching off clock synching." << std::endl;
            // Partly built factors are dropped, so Correct scales nothing after a failure.
            factors_.clear();
            return false;
        }
        factors_.push_back(1.0 / (1.0 + deviation->second));
    }
    return true;
}

void ClockCorrection::ReadSyncTable(std::istream& in, std::map<short, std::int32_t>& offsets) {
    while (in.good()) {
        while (in.peek() == '#') in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        short module = 0;
        std::int32_t offset = 0;
        if (!(in >> module >> offset)) break;
        // A module listed twice keeps its later offset.
        offsets[module] = offset;
    }
}

bool ClockCorrection::ReadSyncFile(const std::string& fileName, const std::string& nodeName,
                                   std::string* why) {
    offsets_.clear();
    std::error_code error;
    std::ifstream in;
    // A folder opens like a file but reads nothing; refuse it with the same message.
    const bool folder = std::filesystem::is_directory(fileName, error);
    // errno is reset so that a nonzero value after the open comes from the open; a zero value
    // falls back to the generic reason.
    errno = 0;
    if (!folder) in.open(fileName);
    if (!in.is_open()) {
        const int reason = errno;
        std::cout << "Couldn't open " << fileName << std::endl;
        if (why) *why = folder ? "it is a folder" : reason ? std::strerror(reason) : "it cannot be opened";
        return false;
    }
    ReadSyncTable(in, offsets_);
    // The offsets are listed in ascending module order, as the map holds them.
    for (const auto& [module, offset] : offsets_) std::cout << module << " ===> " << offset << std::endl;
    std::cout << nodeName << ": Sync map read." << std::endl;
    return true;
}

} // namespace vf48

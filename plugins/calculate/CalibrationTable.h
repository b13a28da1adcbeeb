#pragma once
/// Calibration tables of the calculate node: per channel (or per module and channel) an offset, a
/// gain and an optional quadratic term, read from CSV, turning raw values into calibrated ones:
/// offset + gain * v + quadratic * v^2.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace calc {

struct Calibration {
    double offset = 0;
    double gain = 1;
    double quadratic = 0;
};

class CalibrationTable {
public:
    /// Reads the CSV text of a table. Columns, separated by commas: `channel,offset,gain` with an
    /// optional `quadratic`; or, named by a header line, any order of `module`, `channel`, `offset`,
    /// `gain`, `quadratic` (module and quadratic optional). `#` starts a comment; blank lines are
    /// skipped. Channels and modules are integers, every key appears once. False with `error` giving
    /// `source:line:column` and the reason.
    bool Parse(std::string_view text, const std::string& source, std::string& error);
    /// Parse() of a file.
    bool Load(const std::string& file, std::string& error);

    bool keyedByModule() const { return byModule_; }
    std::size_t size() const { return count_; }
    /// The calibration of a key, or null; `module` is ignored by a table keyed by channel only.
    /// Keys that are not whole numbers are in no table.
    const Calibration* Find(double module, double channel) const {
        if (!byModule_) module = 0;
        // The dense range first: there the keys are known to fit, so a cast tells whole numbers.
        if (channel >= 0 && channel < static_cast<double>(channels_) && module >= 0 &&
            module < static_cast<double>(modules_)) {
            const auto c = static_cast<std::int64_t>(channel);
            const auto m = static_cast<std::int64_t>(module);
            if (static_cast<double>(c) != channel || static_cast<double>(m) != module) return nullptr;
            const auto i = static_cast<std::size_t>(m * channels_ + c);
            return present_[i] ? &dense_[i] : nullptr;
        }
        return sparse_.empty() ? nullptr : FindSparse(module, channel);
    }

    /// The calibrated value, or NaN (counted in misses()) when the key is not in the table.
    double Apply(double module, double channel, double value) {
        const Calibration* c = Find(module, channel);
        if (!c) return Miss(module, channel);
        return c->offset + value * (c->gain + value * c->quadratic);
    }

    /// Apply() for `rows` values of a table keyed by channel only: channel[i] and value[i] into
    /// out[i] (which may be either of them).
    void ApplyColumn(const double* channel, const double* value, std::size_t rows, double* out) {
        const double channels = static_cast<double>(channels_);
        for (std::size_t i = 0; i < rows; ++i) {
            const double c = channel[i], v = value[i];
            if (c >= 0 && c < channels && modules_ == 1) {
                const auto k = static_cast<std::int64_t>(c);
                if (static_cast<double>(k) == c && present_[static_cast<std::size_t>(k)]) {
                    const Calibration& cal = dense_[static_cast<std::size_t>(k)];
                    out[i] = cal.offset + v * (cal.gain + v * cal.quadratic);
                    continue;
                }
            }
            out[i] = Apply(0, c, v);
        }
    }

    /// Values whose key was not in the table, and the first such key as text.
    std::uint64_t misses() const { return misses_; }
    const std::string& firstMiss() const { return firstMiss_; }
    void ResetMisses() {
        misses_ = 0;
        firstMiss_.clear();
    }

private:
    double Miss(double module, double channel);
    const Calibration* FindSparse(double module, double channel) const;
    static std::int64_t Key(std::int64_t module, std::int64_t channel) {
        return module * (std::int64_t(1) << 32) + channel;
    }

    bool byModule_ = false;
    std::size_t count_ = 0;
    /// Keys 0 <= module < modules_, 0 <= channel < channels_ are looked up here (`present_` says
    /// which are set); others in `sparse_`.
    std::int64_t modules_ = 0, channels_ = 0;
    std::vector<Calibration> dense_;
    std::vector<char> present_;
    std::unordered_map<std::int64_t, Calibration> sparse_;
    std::uint64_t misses_ = 0;
    std::string firstMiss_;
};

} // namespace calc

#pragma once
/// Rates against time for the histogram node: "Scaler07" sums the values of Scaler07 per second of
/// the event time stamp over the whole run; at the end they become a histogram whose bins cover the
/// run, drawn as Scaler07 per second, whose total is the run's total.

#include <pulseflow/histo/Histogram.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace histo {

struct RateSpec {
    std::string weight;
    double seconds = 0; ///< bin width; 0: about 100 bins over the run
    /// Parses "PROPERTY [SECONDS]"; empty, or why it cannot be used.
    static std::string Parse(const std::string& text, RateSpec& spec);
    /// The histogram's name: "PROPERTY rate".
    std::string name() const { return weight + " rate"; }
};

class RateSeries {
public:
    /// One value at time `t` (seconds): added to the sum of its second. NaN in either counts apart.
    void Add(double t, double value);
    bool empty() const { return perSecond_.empty(); }
    /// The first and last second with a value.
    std::int64_t first() const { return perSecond_.begin()->first; }
    std::int64_t last() const { return perSecond_.rbegin()->first; }
    std::uint64_t entries() const { return entries_; }

    /// The histogram of the sums, with time counted from `origin` (<= first()), in bins of `seconds`
    /// (0: a round width giving about 100 bins up to last()).
    std::unique_ptr<pfhisto::Histogram1D> Make(const RateSpec& spec, std::int64_t origin,
                                               std::int64_t last) const;
    void Clear();

private:
    /// Per second: entries and the sum of their values.
    std::map<std::int64_t, std::pair<std::uint64_t, double>> perSecond_;
    std::uint64_t nan_ = 0;
    std::uint64_t entries_ = 0;
};

} // namespace histo

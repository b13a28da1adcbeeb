/*
 * Collects a property's values into per-second entry counts and sums, then turns them into a
 * weighted one-dimensional histogram. RateSpec::Parse reads the property name and an optional
 * whole-second bin width. RateSeries::Add files each value under the floor of its time in an
 * ordered map, and counts NaN or far-out inputs apart. Make lays bins from origin and fills each
 * second at its centre, weighted by its sum.
 */
#include "RateSeries.h"

#include <cmath>
#include <sstream>

namespace histo {

namespace {

/// Times beyond this many seconds from zero (about 300 years) are not kept per second.
constexpr double kMaxSeconds = 1e10;

} // namespace

std::string RateSpec::Parse(const std::string& text, RateSpec& spec) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    if (w.empty() || w.size() > 2) return "write PROPERTY or PROPERTY SECONDS (Scaler07 10)";
    spec.weight = w[0];
    spec.seconds = 0;
    if (w.size() == 2) {
        std::istringstream number(w[1]);
        double s = 0;
        // `!(s >= 1)` also rejects NaN; text after the number such as "10s" fails the eof check,
        // and 2.5 fails the floor comparison.
        if (!(number >> s) || !number.eof() || !(s >= 1) || s > kMaxSeconds || s != std::floor(s))
            return "the bin width must be a whole number of seconds, at least 1, not " + w[1];
        spec.seconds = s;
    }
    return {};
}

void RateSeries::Add(double t, double value) {
    ++entries_;
    // The negated comparison also catches infinite times.
    if (std::isnan(t) || std::isnan(value) || !(std::fabs(t) < kMaxSeconds)) {
        ++nan_;
        return;
    }
    // Floor rather than truncation keeps negative times in their own second: t = -0.5 lands in
    // second -1, not 0.
    auto& [n, sum] = perSecond_[static_cast<std::int64_t>(std::floor(t))];
    ++n;
    sum += value;
}

std::unique_ptr<pfhisto::Histogram1D> RateSeries::Make(const RateSpec& spec, std::int64_t origin,
                                                       std::int64_t last) const {
    const double span = static_cast<double>(last - origin + 1);
    const double width = spec.seconds > 0 ? spec.seconds : std::max(1.0, pfhisto::NiceAtLeast(span / 100));
    // With 10-second bins, origin 0 and last 24, span is 25 and bins is 3, so the axis runs from 0
    // to 30.
    const auto bins = static_cast<std::int64_t>(std::ceil(span / width));
    auto h =
        std::make_unique<pfhisto::Histogram1D>(spec.name(), *pfhisto::Axis::Uniform(0, width * bins, bins));
    h->EnableWeights(spec.weight, "s");
    // Each second lies inside one bin, since bins are whole seconds wide.
    for (const auto& [second, entry] : perSecond_)
        h->FillWeighted(static_cast<double>(second - origin) + 0.5, entry.second, entry.first);
    if (nan_) h->FillWeighted(std::nan(""), 0, nan_);
    return h;
}

void RateSeries::Clear() {
    perSecond_.clear();
    nan_ = entries_ = 0;
}

} // namespace histo

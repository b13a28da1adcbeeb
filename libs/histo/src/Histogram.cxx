/*
 * Builds histogram axes and chooses automatic binnings, keeps running moments, and implements the
 * one- and two-dimensional histograms declared in Histogram.h. A histogram either starts with a
 * known axis, grouped at construction when it has too many bins or cells, or starts pending: it
 * buffers values until the sample count is reached or Freeze() is called, then ChooseAxis picks
 * the range and the buffer is counted. NarrowView and ViewBin are shared by both Narrowed()
 * methods. They re-bin a finished histogram onto a smaller window of its own equal binning. Add
 * and Restore rebuild or combine histograms whose binnings must match exactly.
 */
#include <pulseflow/histo/Histogram.h>

#include <algorithm>
#include <sstream>

namespace pfhisto {

double NiceAtLeast(double x) {
    // p is the power of ten at or below x; the 1e-12 tolerance lets an x that rounding left a hair
    // above 2·10^k still return 2·10^k. Example: x = 0.37 gives p = 0.1, and 0.1 and 0.2 are too
    // small, so the result is 0.5.
    double p = std::pow(10.0, std::floor(std::log10(x)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= x * (1 - 1e-12)) return m * p;
    // Reached only when log10 rounding left p a decade too low.
    return 10 * p;
}

namespace {

// Widest integer axis, in bins, before the bin width grows beyond one integer.
constexpr int64_t kMaxIntegerBins = 1000;
constexpr double kTargetRealBins = 100;
/// Most bins of a narrowed axis.
constexpr int64_t kMaxNarrowedBins = 1000;

// Rounds toward negative infinity for b > 0, where / truncates toward zero: FloorDiv(-3, 2) is -2,
// not -1.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

/// Bins [lo, hi) of an equal binning, taken in groups of k (the last group may be shorter), and
/// the axis they make.
struct NarrowedView {
    int64_t lo;
    int64_t hi;
    int64_t k;
    Axis axis;
};

/// The narrowed view of equal binning `a` whose occupied bins are first..last (see
/// Histogram1D::Narrowed), or nothing when the values fill enough of it.
std::optional<NarrowedView> NarrowView(const Axis& a, int64_t first, int64_t last) {
    // first and last are the lowest and highest occupied in-range bins, -1 when there are none.
    const int64_t n = a.bins();
    if (!a.uniform() || first < 0 || last < first) return std::nullopt;
    const int64_t span = last - first + 1;
    // Example: with 4096 bins, 300 occupied bins narrow (3000 < 4096), while 410 do not (4100 >=
    // 4096).
    if (span * kNarrowFactor >= n) return std::nullopt;
    const int64_t margin =
        std::max<int64_t>(1, static_cast<int64_t>(std::ceil(static_cast<double>(span) * 0.1)));
    int64_t k = 1;
    // Example: span 2000 gives margin 200, and 2400 / 1000 = 2.4 rounds up to k = 5.
    if (span + 2 * margin > kMaxNarrowedBins)
        k = static_cast<int64_t>(NiceAtLeast(static_cast<double>(span + 2 * margin) / kMaxNarrowedBins));
    // Groups start on whole multiples of the new width when the own edges are whole multiples of
    // the old one (bin i then starts at (origin + i) widths).
    const double width = (a.high() - a.low()) / static_cast<double>(n);
    const double origin = a.low() / width;
    int64_t shift = 0;
    // shift is origin mod k made non-negative, so that origin + lo below is a multiple of k.
    if (origin == std::round(origin) && std::fabs(origin) < 1e15)
        shift = ((static_cast<int64_t>(origin) % k) + k) % k;
    // lo is rounded down and hi rounded up to group boundaries; -FloorDiv(-a, k) is the ceiling.
    // Example with origin 0, k 5, first 103, margin 11: lo = floor(92 / 5)·5 = 90.
    int64_t lo = FloorDiv(first - margin + shift, k) * k - shift;
    int64_t hi = -FloorDiv(-(last + 1 + margin + shift), k) * k - shift;
    // Clamping to the own range can cut a group at either end, which the explicit-edges branch
    // below handles.
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, n);
    std::optional<Axis> axis;
    if ((hi - lo) % k == 0) {
        axis = Axis::Uniform(a.edge(lo), a.edge(hi), (hi - lo) / k);
    } else {
        // A group shorter than k at either end rules out equal bins, so every k-th own edge plus
        // the final one becomes an explicit edge.
        std::vector<double> edges;
        for (int64_t i = lo; i < hi; i += k) edges.push_back(a.edge(i));
        edges.push_back(a.edge(hi));
        axis = Axis::Edges(std::move(edges));
    }
    if (!axis) return std::nullopt;
    return NarrowedView{lo, hi, k, *axis};
}

/// The view's bin (-1 .. bins) of own bin i (-1 .. own bins).
int64_t ViewBin(const NarrowedView& v, int64_t i, int64_t ownBins) {
    // Bins outside [lo, hi) go to the view's flow bins; they hold no counts, since [lo, hi) spans
    // every occupied bin, so only the own flow counts reach the view's flow.
    if (i < v.lo) return -1;
    if (i >= v.hi || i == ownBins) return v.axis.bins();
    return (i - v.lo) / v.k;
}

} // namespace

const char* ScaleName(Scale s) {
    switch (s) {
    case Scale::Log:
        return "log";
    case Scale::Linear:
        return "lin";
    case Scale::Automatic:
        break;
    }
    // Also covers any value outside the enumerators, since the switch has no default.
    return "auto";
}

std::optional<Axis> Axis::Uniform(double min, double max, int64_t bins) {
    if (bins < 1 || !std::isfinite(min) || !std::isfinite(max) || !(max > min)) return std::nullopt;
    double scale = static_cast<double>(bins) / (max - min);
    // A huge bin count over a tiny range can overflow scale to infinity even when the bounds pass.
    if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
    Axis a;
    a.min_ = min;
    a.max_ = max;
    a.bins_ = bins;
    a.scale_ = scale;
    a.width_ = (max - min) / static_cast<double>(bins);
    // With a power-of-two width every product below is exact, and so is the quotient in edge().
    int exponent = 0;
    const double offset = min / a.width_;
    // frexp returns 0.5 only for a power of two. Example: 0 to 4096 in 4096 bins has width 1 and
    // uses products; 0 to 1 in 10 bins has width 0.1 and falls back to division.
    a.productEdges_ = std::frexp(a.width_, &exponent) == 0.5 &&
                      a.width_ * static_cast<double>(bins) == max - min && offset == std::floor(offset) &&
                      std::fabs(offset) + static_cast<double>(bins) < 0x1p52 && bins < (int64_t(1) << 26);
    return a;
}

std::optional<Axis> Axis::Edges(std::vector<double> edges) {
    if (edges.size() < 2) return std::nullopt;
    for (size_t i = 0; i < edges.size(); ++i) {
        if (!std::isfinite(edges[i])) return std::nullopt;
        // Rejects equal neighbours as well, so every bin has positive width.
        if (i > 0 && !(edges[i] > edges[i - 1])) return std::nullopt;
    }
    Axis a;
    a.min_ = edges.front();
    a.max_ = edges.back();
    a.bins_ = static_cast<int64_t>(edges.size()) - 1;
    a.edges_ = std::move(edges);
    return a;
}

int64_t Axis::FindEdge(double x) const {
    // min_ <= x < max_ here, so the upper bound lies in [1, bins].
    auto it = std::upper_bound(edges_.begin(), edges_.end(), x);
    return static_cast<int64_t>(it - edges_.begin()) - 1;
}

Axis Axis::grouped(int64_t k) const {
    if (k <= 1) return *this;
    // The group count rounds up. Example: 10 uniform bins over [0, 10) with k = 3 give 4 bins over
    // [0, 12).
    int64_t bins = (bins_ + k - 1) / k;
    if (edges_.empty()) {
        double width = (max_ - min_) / static_cast<double>(bins_);
        double max = bins * k == bins_ ? max_ : min_ + width * static_cast<double>(bins * k);
        return *Uniform(min_, max, bins);
    }
    std::vector<double> e;
    e.reserve(static_cast<size_t>(bins) + 1);
    // With explicit edges the last group ends at the old last edge and may hold fewer than k bins
    // instead of reaching further.
    for (int64_t i = 0; i < bins_; i += k) e.push_back(edges_[i]);
    e.push_back(edges_.back());
    return *Edges(std::move(e));
}

std::string Axis::describe() const {
    std::ostringstream os;
    // Seventeen digits distinguish any two different doubles, so the message in Add() never shows
    // two differing binnings alike.
    os.precision(17);
    if (edges_.empty()) {
        os << bins_ << (bins_ == 1 ? " bin" : " bins") << " from " << min_ << " to " << max_;
    } else {
        os << "edges";
        for (double e : edges_) os << " " << e;
    }
    return os.str();
}

int64_t GroupFactor(int64_t bins, int64_t limit) {
    if (limit < 1) limit = 1;
    if (bins <= limit) return 1;
    // need is the smallest group that fits. A divisor up to twice that is preferred. Example: 10
    // bins with limit 3 gives need 4; 4 does not divide 10, so the result is 5.
    int64_t need = (bins + limit - 1) / limit;
    // A divisor keeps every grouped edge on an old edge and the range unchanged.
    for (int64_t k = need; k <= 2 * need && k <= bins; ++k)
        if (bins % k == 0) return k;
    return need;
}

Axis ChooseAxis(const std::vector<double>& values) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    bool integers = true;
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        // Beyond about 9e15 a double no longer holds every integer, so such values are treated as
        // real numbers.
        if (integers && (v != std::floor(v) || std::fabs(v) > 9e15)) integers = false;
    }
    // With no finite values the axis is 10 bins over [0, 1).
    if (!(lo <= hi)) return *Axis::Uniform(0, 1, 10);
    bool nonNegative = lo >= 0;
    if (integers) {
        // Bins [k, k + w) with integer k, so that every integer value sits inside one bin.
        double span = hi - lo + 1;
        double margin = std::max(1.0, std::ceil(span * 0.1));
        // Example: integers 3..7 give span 5, margin 1, so the axis is [2, 9) in 7 one-wide bins.
        // The range 0..49999 gives [0, 55000) in 550 bins 100 wide.
        double a = lo - margin, b = hi + 1 + margin;
        if (nonNegative && a < 0) a = 0;
        double width = 1;
        if (b - a > kMaxIntegerBins) width = NiceAtLeast((b - a) / kMaxIntegerBins);
        a = std::floor(a / width) * width;
        auto bins = static_cast<int64_t>(std::ceil((b - a) / width));
        return *Axis::Uniform(a, a + width * static_cast<double>(bins), bins);
    }
    double span = hi - lo;
    // All values equal or nearly so: the span becomes a tenth of |lo|, or 1 at zero, so the axis
    // has width.
    if (span <= std::fabs(hi) * 1e-12) span = lo != 0 ? std::fabs(lo) * 0.1 : 1.0;
    double a = lo - 0.1 * span, b = hi + 0.1 * span;
    if (nonNegative && a < 0) a = 0;
    double width = NiceAtLeast((b - a) / kTargetRealBins);
    a = std::floor(a / width) * width;
    b = std::ceil(b / width) * width;
    // Example: values 10..30 give a = 8, b = 32 and width NiceAtLeast(0.24) = 0.5, so the axis has
    // 48 bins. llround absorbs rounding in the quotient.
    auto bins = std::max<int64_t>(1, std::llround((b - a) / width));
    if (auto axis = Axis::Uniform(a, a + width * static_cast<double>(bins), bins)) return *axis;
    // Reached when the rounded range is not a valid uniform axis, as near the limits of double.
    if (auto axis = Axis::Uniform(lo - 0.5, hi + 0.5, 1)) return *axis;
    return Axis(); // values near the limits of double: everything lands in the flow bins
}

void Moments::merge(const Moments& o) {
    if (o.n == 0) return;
    if (n == 0) {
        *this = o;
        return;
    }
    // The other's sums around this shift: x - s = (x - s') + c with c = s' - s.
    double c = o.shift - shift;
    double on = static_cast<double>(o.n);
    // s2 is updated before s1 because it needs the other's s1 as it was. This uses the expansion
    // of (d + c)² summed over the other's n values.
    s2 += o.s2 + 2 * c * o.s1 + c * c * on;
    s1 += o.s1 + c * on;
    n += o.n;
    total += o.total;
    min = std::min(min, o.min);
    max = std::max(max, o.max);
}

Moments Moments::without(const Moments& part) const {
    // part is assumed to be a subset, so holding all values or more leaves empty moments.
    if (part.n == 0) return *this;
    Moments m = *this;
    if (part.n >= n) {
        m = Moments{};
        return m;
    }
    // The part's sums around this shift, as in merge(), taken away.
    const double c = part.shift - shift;
    const double pn = static_cast<double>(part.n);
    // Clamped at zero because cancellation can leave a small negative sum of squares.
    m.s2 = std::max(0.0, s2 - (part.s2 + 2 * c * part.s1 + c * c * pn));
    m.s1 = s1 - (part.s1 + c * pn);
    m.n = n - part.n;
    m.total = total - part.total;
    return m;
}

// The shift is set to the mean and s1 stays zero, so mean() returns mean exactly, and s2 = rms²·n
// makes rms() return rms.
Moments Moments::FromSummary(uint64_t n, double mean, double rms, double min, double max, double total) {
    Moments m;
    if (n == 0) return m;
    m.n = n;
    m.shift = mean;
    m.s2 = rms * rms * static_cast<double>(n);
    m.min = min;
    m.max = max;
    m.total = total;
    return m;
}

// ---- Histogram1D ----

Histogram1D::Histogram1D(std::string name, Axis axis) : name_(std::move(name)), axis_(std::move(axis)) {
    // Only a binning above kMaxBins is grouped; counts get two extra slots for underflow and
    // overflow.
    group_ = GroupFactor(axis_.bins(), kMaxBins);
    axis_ = axis_.grouped(group_);
    counts_.assign(static_cast<size_t>(axis_.bins()) + 2, 0);
}

Histogram1D::Histogram1D(std::string name, AutoBinning automatic)
    : name_(std::move(name)), pending_(true), automatic_(true), auto_(automatic) {
    // At least one sample, so that Buffer() always freezes eventually. The reservation is capped
    // so that a large sample count does not allocate up front.
    if (auto_.samples < 1) auto_.samples = 1;
    buffer_.reserve(std::min<size_t>(auto_.samples, 4096));
}

void Histogram1D::Buffer(double x) {
    buffer_.push_back(x);
    // Freezing here means the next Fill() counts directly into bins.
    if (buffer_.size() >= auto_.samples) Freeze();
}

void Histogram1D::Freeze() {
    if (!pending_) return;
    // The moments were taken in Fill() already, so Freeze() only bins the buffered values. The
    // chosen axis is not passed through GroupFactor.
    axis_ = ChooseAxis(buffer_);
    counts_.assign(static_cast<size_t>(axis_.bins()) + 2, 0);
    pending_ = false;
    if (weighted_) {
        sums_.assign(counts_.size(), 0.0);
        // weightBuffer_ runs parallel to buffer_: entry i holds the weight and entry count of
        // buffer_[i].
        for (size_t i = 0; i < buffer_.size(); ++i)
            CountWeighted(buffer_[i], weightBuffer_[i].first, weightBuffer_[i].second);
        // Swapping with an empty vector releases the buffer's memory, which clear() would keep.
        std::vector<std::pair<double, uint64_t>>().swap(weightBuffer_);
    } else {
        for (double x : buffer_) Count(x);
    }
    std::vector<double>().swap(buffer_);
}

void Histogram1D::EnableWeights(std::string weightTitle, std::string rateUnit) {
    weighted_ = true;
    rateUnit_ = std::move(rateUnit);
    weightTitle_ = std::move(weightTitle);
    // While pending, the sums are sized in Freeze(), once the bin count is known.
    if (!pending_) sums_.assign(counts_.size(), 0.0);
}

void Histogram1D::BufferWeighted(double x, double w, uint64_t entries) {
    // The weight is stored before Buffer(x), because Buffer may freeze at once and read
    // weightBuffer_ at the same index.
    weightBuffer_.emplace_back(w, entries);
    Buffer(x);
}

double Histogram1D::totalWeight() const {
    double total = 0;
    for (double s : sums_) total += s;
    return total;
}

std::string Histogram1D::RestoreWeights(std::string weightTitle, std::string rateUnit,
                                        std::vector<double> sums) {
    // The sizes must match so that sum(i) and Freeze() index both vectors alike.
    if (sums.size() != counts_.size())
        return "expected " + std::to_string(counts_.size()) +
               " sums of weights (with under- and overflow), found " + std::to_string(sums.size());
    weighted_ = true;
    rateUnit_ = std::move(rateUnit);
    weightTitle_ = std::move(weightTitle);
    sums_ = std::move(sums);
    return {};
}

Histogram1D Histogram1D::Frozen() const {
    // The copy freezes, while this histogram keeps its buffer and can still be filled.
    Histogram1D h = *this;
    h.Freeze();
    return h;
}

std::optional<Histogram1D> Histogram1D::Narrowed() const {
    // Automatic and already-narrowed axes are never narrowed again.
    if (pending_ || automatic_ || narrowedFrom_) return std::nullopt;
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i < axis_.bins(); ++i)
        if (counts_[static_cast<size_t>(i) + 1]) {
            if (first < 0) first = i;
            last = i;
        }
    auto view = NarrowView(axis_, first, last);
    if (!view) return std::nullopt;
    Histogram1D h = *this;
    h.axis_ = view->axis;
    h.counts_.assign(static_cast<size_t>(view->axis.bins()) + 2, 0);
    if (weighted_) h.sums_.assign(h.counts_.size(), 0.0);
    // The loop runs from -1 to bins() so that the own flow counts reach the view's flow bins.
    for (int64_t i = -1; i <= axis_.bins(); ++i) {
        const auto to = static_cast<size_t>(ViewBin(*view, i, axis_.bins()) + 1);
        h.counts_[to] += counts_[static_cast<size_t>(i + 1)];
        if (weighted_) h.sums_[to] += sums_[static_cast<size_t>(i + 1)];
    }
    h.automatic_ = true;
    // The view is not a grouping of the requested binning, so the grouping resets to 1.
    // narrowedFrom_ records the own axis, grouped or not.
    h.group_ = 1;
    h.narrowedFrom_ = axis_;
    return h;
}

bool Histogram1D::logScale() const {
    if (scale != Scale::Automatic) return scale == Scale::Log;
    uint64_t low = 0, high = 0;
    for (int64_t i = 0; i < axis_.bins(); ++i) {
        const uint64_t c = count(i);
        if (!c) continue;
        if (!low || c < low) low = c;
        high = std::max(high, c);
    }
    // Example: non-empty bins of 2 and 2001 give log, since 2001 > 2000. An empty histogram has
    // low = 0 and stays linear.
    return low > 0 && high > 1000 * low;
}

bool Histogram1D::fewValues() const {
    if (!integers || !axis_.uniform() || axis_.bins() > 50) return false;
    // Width 1 on a whole-number start means each bin holds exactly one integer.
    const double width = (axis_.high() - axis_.low()) / static_cast<double>(axis_.bins());
    return width == 1 && axis_.low() == std::floor(axis_.low());
}

std::string Histogram1D::Add(const Histogram1D& other) {
    // Nothing is changed unless every check passes. Titles, scale and the automatic flag stay as
    // this histogram's own.
    if (pending_ || other.pending_) return "an automatic binning is not chosen yet";
    if (!(axis_ == other.axis_))
        return "binning differs: " + axis_.describe() + " and " + other.axis_.describe();
    if (weighted_ != other.weighted_) return "one of them is weighted, the other not";
    for (size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
    // Both sides are weighted or both unweighted with equal axes here, so sums_ sizes match.
    for (size_t i = 0; i < sums_.size(); ++i) sums_[i] += other.sums_[i];
    nan_ += other.nan_;
    entries_ += other.entries_;
    moments_.merge(other.moments_);
    flow_.merge(other.flow_);
    return {};
}

std::optional<Histogram1D> Histogram1D::Restore(std::string name, Axis axis, std::vector<uint64_t> counts,
                                                uint64_t nan, const Moments& moments, bool automatic,
                                                std::string& error, std::optional<Moments> inRange,
                                                std::optional<Axis> narrowedFrom) {
    // Checked first so that the constructor below never groups the axis and the counts keep their
    // expected length.
    if (axis.bins() > kMaxBins) {
        error = std::to_string(axis.bins()) + " bins are more than " + std::to_string(kMaxBins);
        return std::nullopt;
    }
    if (counts.size() != static_cast<size_t>(axis.bins()) + 2) {
        error = "expected " + std::to_string(axis.bins() + 2) + " counts (with under- and overflow), found " +
                std::to_string(counts.size());
        return std::nullopt;
    }
    Histogram1D h(std::move(name), std::move(axis));
    h.counts_ = std::move(counts);
    h.nan_ = nan;
    // Entries are not read in; they are rebuilt as nan plus every count, flows included.
    h.entries_ = nan;
    for (uint64_t c : h.counts_) h.entries_ += c;
    h.moments_ = moments;
    h.automatic_ = automatic;
    // Inconsistent in-range moments claiming more values than all moments are ignored. flow_ then
    // stays empty, and inRange() equals moments().
    if (inRange && inRange->n <= moments.n) h.flow_ = moments.without(*inRange);
    h.narrowedFrom_ = std::move(narrowedFrom);
    return h;
}

// ---- Histogram2D ----

Histogram2D::Histogram2D(std::string name, std::optional<Axis> x, std::optional<Axis> y,
                         AutoBinning automatic)
    : name_(std::move(name)), autoX_(!x), autoY_(!y), auto_(automatic) {
    if (auto_.samples < 1) auto_.samples = 1;
    if (x) x_ = *x;
    if (y) y_ = *y;
    // Cells are sized once both axes are known: here, or in Freeze().
    pending_ = autoX_ || autoY_;
    if (!pending_) FitCells();
}

void Histogram2D::FitCells() {
    // Group the axis with more bins until the cells fit; automatic axes are small, so this only
    // touches binnings that were asked for.
    for (int i = 0; i < 64; ++i) {
        double cells = static_cast<double>(x_.bins() + 2) * static_cast<double>(y_.bins() + 2);
        if (cells <= static_cast<double>(kMaxCells)) break;
        bool onX = x_.bins() >= y_.bins();
        Axis& a = onX ? x_ : y_;
        int64_t other = (onX ? y_.bins() : x_.bins()) + 2;
        int64_t k = GroupFactor(a.bins(), std::max<int64_t>(1, kMaxCells / other - 2));
        // Forces progress when the limit leaves no grouping, as when the other axis alone nearly
        // fills kMaxCells.
        if (k <= 1) k = 2;
        a = a.grouped(k);
        (onX ? groupX_ : groupY_) *= k;
    }
    counts_.assign(static_cast<size_t>(x_.bins() + 2) * static_cast<size_t>(y_.bins() + 2), 0);
}

void Histogram2D::Buffer(double x, double y) {
    buffer_.emplace_back(x, y);
    // Pairs with a NaN never reach the buffer; infinite coordinates do, and land in flow cells.
    if (buffer_.size() >= auto_.samples) Freeze();
}

void Histogram2D::Freeze() {
    if (!pending_) return;
    // Freeze() reuses one vector for both coordinate lists.
    std::vector<double> v;
    v.reserve(buffer_.size());
    if (autoX_) {
        for (auto& p : buffer_) v.push_back(p.first);
        x_ = ChooseAxis(v);
        v.clear();
    }
    if (autoY_) {
        for (auto& p : buffer_) v.push_back(p.second);
        y_ = ChooseAxis(v);
    }
    // Must precede the counting below, which needs counts_ sized for the final axes.
    FitCells();
    pending_ = false;
    for (auto& [x, y] : buffer_) ++counts_[Index(x_.find(x), y_.find(y))];
    std::vector<std::pair<double, double>>().swap(buffer_);
}

Histogram2D Histogram2D::Frozen() const {
    Histogram2D h = *this;
    h.Freeze();
    return h;
}

std::optional<Histogram2D> Histogram2D::Narrowed(bool narrowX, bool narrowY) const {
    if (pending_ || narrowedX_ || narrowedY_) return std::nullopt;
    // The columns and rows that hold any pair, flow cells of the other axis included.
    int64_t fx = -1, lx = -1, fy = -1, ly = -1;
    // Rows and columns are both scanned including flow, so a pair in the y flow still marks its x
    // column as occupied.
    for (int64_t iy = -1; iy <= y_.bins(); ++iy)
        for (int64_t ix = -1; ix <= x_.bins(); ++ix) {
            if (!counts_[Index(ix, iy)]) continue;
            if (ix >= 0 && ix < x_.bins()) {
                if (fx < 0 || ix < fx) fx = ix;
                lx = std::max(lx, ix);
            }
            if (iy >= 0 && iy < y_.bins()) {
                if (fy < 0 || iy < fy) fy = iy;
                ly = std::max(ly, iy);
            }
        }
    std::optional<NarrowedView> vx = autoX_ || !narrowX ? std::nullopt : NarrowView(x_, fx, lx);
    std::optional<NarrowedView> vy = autoY_ || !narrowY ? std::nullopt : NarrowView(y_, fy, ly);
    if (!vx && !vy) return std::nullopt;
    // An axis left unnarrowed gets an identity view (k = 1 over all bins), so ViewBin keeps its
    // bins as they are.
    const NarrowedView ix0{0, x_.bins(), 1, x_}, iy0{0, y_.bins(), 1, y_};
    const NarrowedView& nx = vx ? *vx : ix0;
    const NarrowedView& ny = vy ? *vy : iy0;
    Histogram2D h = *this;
    h.x_ = nx.axis;
    h.y_ = ny.axis;
    h.counts_.assign(static_cast<size_t>(h.x_.bins() + 2) * static_cast<size_t>(h.y_.bins() + 2), 0);
    for (int64_t iy = -1; iy <= y_.bins(); ++iy)
        for (int64_t ix = -1; ix <= x_.bins(); ++ix)
            h.counts_[h.Index(ViewBin(nx, ix, x_.bins()), ViewBin(ny, iy, y_.bins()))] +=
                counts_[Index(ix, iy)];
    if (vx) {
        // A narrowed axis is marked automatic and keeps its source binning in narrowedX_.
        h.autoX_ = true;
        h.groupX_ = 1;
        h.narrowedX_ = x_;
    }
    if (vy) {
        h.autoY_ = true;
        h.groupY_ = 1;
        h.narrowedY_ = y_;
    }
    return h;
}

uint64_t Histogram2D::outside() const {
    if (pending_) return 0;
    uint64_t n = 0;
    for (int64_t iy = -1; iy <= y_.bins(); ++iy)
        for (int64_t ix = -1; ix <= x_.bins(); ++ix)
            if (ix < 0 || iy < 0 || ix == x_.bins() || iy == y_.bins()) n += counts_[Index(ix, iy)];
    return n;
}

std::string Histogram2D::Add(const Histogram2D& other) {
    // Two-dimensional histograms carry no weights, so only counts, NaN and unpaired totals, and
    // moments combine.
    if (pending_ || other.pending_) return "an automatic binning is not chosen yet";
    if (!(x_ == other.x_)) return "x binning differs: " + x_.describe() + " and " + other.x_.describe();
    if (!(y_ == other.y_)) return "y binning differs: " + y_.describe() + " and " + other.y_.describe();
    for (size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
    nan_ += other.nan_;
    entries_ += other.entries_;
    unpaired_ += other.unpaired_;
    mx_.merge(other.mx_);
    my_.merge(other.my_);
    return {};
}

std::optional<Histogram2D> Histogram2D::Restore(std::string name, Axis x, Axis y,
                                                std::vector<uint64_t> counts, uint64_t nan, uint64_t unpaired,
                                                const Moments& mx, const Moments& my, bool autoX, bool autoY,
                                                std::string& error, std::optional<Axis> narrowedX,
                                                std::optional<Axis> narrowedY) {
    size_t cells = 0;
    // The product is checked for overflow before the kMaxCells limit, since bin counts come from a
    // file.
    if (__builtin_mul_overflow(static_cast<size_t>(x.bins() + 2), static_cast<size_t>(y.bins() + 2),
                               &cells) ||
        cells > static_cast<size_t>(kMaxCells)) {
        error = std::to_string(x.bins()) + " x " + std::to_string(y.bins()) + " bins are more than " +
                std::to_string(kMaxCells) + " cells";
        return std::nullopt;
    }
    if (counts.size() != cells) {
        error = "expected " + std::to_string(x.bins() + 2) + " x " + std::to_string(y.bins() + 2) +
                " cells (with the flow rows and columns), found " + std::to_string(counts.size());
        return std::nullopt;
    }
    // cells <= kMaxCells, so FitCells() in the constructor groups nothing, and the moved-in counts
    // match its layout.
    Histogram2D h(std::move(name), std::move(x), std::move(y));
    h.counts_ = std::move(counts);
    h.nan_ = nan;
    h.entries_ = nan;
    // As in the one-dimensional Restore, entries are rebuilt as nan plus all cells; unpaired pairs
    // are not among them.
    for (uint64_t c : h.counts_) h.entries_ += c;
    h.unpaired_ = unpaired;
    h.mx_ = mx;
    h.my_ = my;
    h.autoX_ = autoX;
    h.autoY_ = autoY;
    h.narrowedX_ = std::move(narrowedX);
    h.narrowedY_ = std::move(narrowedY);
    return h;
}

} // namespace pfhisto

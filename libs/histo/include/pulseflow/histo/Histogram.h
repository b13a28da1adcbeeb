#pragma once
/// One- and two-dimensional histograms with under- and overflow, automatic binning, and the
/// running statistics a physicist reads off a plot (entries, mean, rms, extremes).

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pfhisto {

/// Bins of one axis: `bins` equal bins over [min, max), or explicit increasing edges. Bin i holds
/// the values x with edge(i) <= x < edge(i + 1).
class Axis {
public:
    /// One bin over [0, 1).
    Axis() = default;
    /// Equal bins; nullopt when bins < 1, a bound is not finite or max <= min.
    static std::optional<Axis> Uniform(double min, double max, int64_t bins);
    /// Explicit edges; nullopt unless there are two or more finite, strictly increasing edges.
    static std::optional<Axis> Edges(std::vector<double> edges);

    int64_t bins() const { return bins_; }
    double low() const { return min_; }
    double high() const { return max_; }
    bool uniform() const { return edges_.empty(); }
    const std::vector<double>& edges() const { return edges_; }
    /// Edge i, 0 <= i <= bins().
    double edge(int64_t i) const {
        // Scaled by a division (not a stored width) so that decimal edges such as 0.3 come out
        // exactly as written.
        return edges_.empty() ? (i == bins_ ? max_ : min_ + (max_ - min_) * static_cast<double>(i) / bins_)
                              : edges_[i];
    }

    /// The bin of x: -1 below the range (underflow), bins() at or above its end (overflow).
    /// x must not be NaN.
    int64_t find(double x) const {
        if (x < min_) return -1;
        if (x >= max_) return bins_;
        if (!edges_.empty()) return FindEdge(x);
        auto b = static_cast<int64_t>((x - min_) * scale_);
        if (b >= bins_) b = bins_ - 1;
        // Agree exactly with edge(): rounding in the scaled index may be one bin off.
        if (x < Edge(b))
            --b;
        else if (b + 1 < bins_ && x >= Edge(b + 1))
            ++b;
        return b;
    }

    /// The same bins merged in groups of k (k >= 1); the last group may reach past the old end.
    Axis grouped(int64_t k) const;

    /// "4096 bins from 0 to 4096" or "edges 0 1 2.5 10".
    std::string describe() const;

    bool operator==(const Axis& other) const {
        return min_ == other.min_ && max_ == other.max_ && bins_ == other.bins_ && edges_ == other.edges_;
    }

private:
    int64_t FindEdge(double x) const;
    /// edge(i) of a uniform axis, without a division where a product gives the same number.
    double Edge(int64_t i) const { return productEdges_ ? min_ + width_ * static_cast<double>(i) : edge(i); }

    double min_ = 0;
    double max_ = 1;
    int64_t bins_ = 1;
    double scale_ = 1; ///< bins / (max - min)
    double width_ = 1; ///< (max - min) / bins
    /// min + width * i is exactly edge(i) for every i: the width is a power of two, the range
    /// exactly bins widths, and min a whole number of widths (as for bins one or a few integers wide).
    bool productEdges_ = true;
    std::vector<double> edges_;
};

/// How an automatic binning is chosen: the first `samples` values are kept, then the range is
/// chosen from them (see ChooseAxis) and they are filled.
struct AutoBinning {
    size_t samples = 1000;
};

/// 1, 2 or 5 times a power of ten: the smallest such number >= x (x > 0).
double NiceAtLeast(double x);

/// The automatic axis for a sample of values (non-finite values are ignored).
/// Integer samples get bins one integer wide (or a round number of integers when the range is
/// wide) so that no bin straddles two values; other samples get about 100 bins of a round width.
/// The sample's range is widened by 10% on each side, but not below zero for non-negative data.
Axis ChooseAxis(const std::vector<double>& values);

/// Count, mean, spread and extremes of the finite values filled. Sums are taken around the first
/// value (a shift), so a narrow peak far from zero keeps its precision without a division per
/// value; merging moves one shift onto the other exactly.
struct Moments {
    uint64_t n = 0;
    double shift = 0;
    double s1 = 0; ///< sum of (x - shift)
    double s2 = 0; ///< sum of (x - shift)^2
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double total = 0; ///< plain sum: exact for integer values, as detectors give them

    void add(double x) {
        if (n == 0) shift = x;
        ++n;
        double d = x - shift;
        s1 += d;
        s2 += d * d;
        total += x;
        if (x < min) min = x;
        if (x > max) max = x;
    }
    void merge(const Moments& other);
    double mean() const { return n ? shift + s1 / static_cast<double>(n) : 0.0; }
    /// Standard deviation of the values (0 when n < 2).
    double rms() const {
        if (n < 2) return 0.0;
        double a = s1 / static_cast<double>(n);
        return std::sqrt(std::max(0.0, s2 / static_cast<double>(n) - a * a));
    }
    double sum() const { return total; }
    /// These moments without those of `part`, a subset of the values they hold (min and max are
    /// kept, since they cannot be taken apart).
    Moments without(const Moments& part) const;
    /// Moments as a summary gives them (count, mean, rms, extremes, sum).
    static Moments FromSummary(uint64_t n, double mean, double rms, double min, double max, double total);
};

/// How the counts are drawn: on the y axis of a one-dimensional histogram, in the colours of a
/// two-dimensional one.
enum class Scale {
    Automatic, ///< 1D: logarithmic when the non-empty bins span more than three decades; 2D: logarithmic
    Log,
    Linear,
};

/// "auto", "log" or "lin".
const char* ScaleName(Scale s);

/// A property's own binning is narrowed for display when its values fill less than 1/kNarrowFactor
/// of its bins (see Histogram1D::Narrowed).
inline constexpr int64_t kNarrowFactor = 10;

/// Largest number of bins of a one-dimensional histogram and of cells (flow cells included) of a
/// two-dimensional one; a binning beyond it is grouped (see grouping()) to keep memory bounded.
inline constexpr int64_t kMaxBins = int64_t(1) << 24;
inline constexpr int64_t kMaxCells = int64_t(1) << 22;

/// A one-dimensional histogram. Every Fill() counts one entry: NaN in nan(), values below or at
/// and above the range in underflow() and overflow(), all others in their bin.
class Histogram1D {
public:
    Histogram1D(std::string name, Axis axis);
    /// A histogram whose axis is chosen automatically once `automatic.samples` values arrived
    /// (or at Freeze()).
    Histogram1D(std::string name, AutoBinning automatic);

    void Fill(double x) {
        ++entries_;
        if (std::isnan(x)) {
            ++nan_;
            return;
        }
        if (std::isfinite(x)) moments_.add(x);
        if (pending_) {
            Buffer(x);
            return;
        }
        Count(x);
    }

    /// Makes the histogram weighted, before its first entry: each entry then also adds a weight to
    /// the sum of its bin. `weightTitle` names the weight in pictures; with a `rateUnit` (the unit
    /// of x, "s") the pictures show the sums per unit of x: a rate when x is a time.
    void EnableWeights(std::string weightTitle, std::string rateUnit = {});
    /// `entries` entries at x of weight w in all (weighted histograms): counted as Fill(x) counts
    /// them, w added to their bin's sum. A NaN x or w counts in nan().
    void FillWeighted(double x, double w, uint64_t entries = 1) {
        entries_ += entries;
        if (std::isnan(x) || std::isnan(w)) {
            nan_ += entries;
            return;
        }
        if (std::isfinite(x))
            for (uint64_t i = 0; i < entries; ++i) moments_.add(x);
        if (pending_) {
            BufferWeighted(x, w, entries);
            return;
        }
        CountWeighted(x, w, entries);
    }
    bool weighted() const { return weighted_; }
    bool rate() const { return !rateUnit_.empty(); }
    const std::string& rateUnit() const { return rateUnit_; }
    const std::string& weightTitle() const { return weightTitle_; }
    /// The sum of the weights in bin i, -1 (underflow) <= i <= bins() (overflow); 0 while pending or
    /// unweighted.
    double sum(int64_t i) const { return pending_ || !weighted_ ? 0.0 : sums_[static_cast<size_t>(i + 1)]; }
    /// All sums, underflow first and overflow last (empty unless weighted).
    const std::vector<double>& sums() const { return sums_; }
    /// The sum of all weights, under- and overflow included.
    double totalWeight() const;

    /// Chooses the automatic axis from the values kept so far and fills them; nothing when the
    /// axis is known already.
    void Freeze();
    /// A copy with the automatic axis chosen (this histogram stays pending).
    Histogram1D Frozen() const;
    /// When the axis is a property's own equal binning that the values fill less than
    /// 1/kNarrowFactor of: the same counts over the range that holds them (with a margin of a
    /// tenth of their span, at least a bin, on each side), in bins of the own binning grouped to
    /// at most 1000 (edges on whole multiples of the new width where the grid allows), marked
    /// automatic with narrowedFrom() set. Nothing is moved into or out of the flow bins.
    std::optional<Histogram1D> Narrowed() const;
    bool pending() const { return pending_; }
    /// True when the axis was chosen automatically.
    bool automatic() const { return automatic_; }
    /// How many bins of the requested binning make one bin here (1 unless it exceeded kMaxBins).
    int64_t grouping() const { return group_; }

    const std::string& name() const { return name_; }
    const Axis& axis() const { return axis_; }
    /// Count of bin i, -1 (underflow) <= i <= bins() (overflow). Zero while pending.
    uint64_t count(int64_t i) const { return pending_ ? 0 : counts_[i + 1]; }
    uint64_t underflow() const { return count(-1); }
    uint64_t overflow() const { return count(axis_.bins()); }
    uint64_t nan() const { return nan_; }
    uint64_t entries() const { return entries_; }
    const Moments& moments() const { return moments_; }
    /// Moments of the finite values inside the axis range (those the bins hold).
    Moments inRange() const { return moments_.without(flow_); }
    /// All counts, underflow first and overflow last (bins() + 2 numbers).
    const std::vector<uint64_t>& counts() const { return counts_; }
    /// The binning this axis was narrowed from (see Narrowed()), if any.
    const std::optional<Axis>& narrowedFrom() const { return narrowedFrom_; }

    std::string title;  ///< shown above the picture; the name when empty
    std::string xTitle; ///< the axis title; the name when empty
    Scale scale = Scale::Automatic;
    /// The values are whole numbers (an integer property): a few one-wide bins are drawn as bars.
    bool integers = false;
    /// True when the counts are drawn on a logarithmic scale: by `scale`, or, when automatic, when
    /// the largest bin holds more than 1000 times the smallest non-empty one.
    bool logScale() const;
    /// True when the bins are one wide on whole numbers and few (at most 50): drawn as separate
    /// bars, one per value.
    bool fewValues() const;
    /// Histograms of one group (one spectrum per channel, say) are shown together; empty: none.
    std::string group;

    /// Adds another histogram of the same binning (both frozen). Empty on success, else why not.
    std::string Add(const Histogram1D& other);

    /// A histogram with the given contents, as read from a file; `inRange` are the moments of the
    /// values inside the range (all of them when not known). Empty error on success.
    static std::optional<Histogram1D> Restore(std::string name, Axis axis, std::vector<uint64_t> counts,
                                              uint64_t nan, const Moments& moments, bool automatic,
                                              std::string& error, std::optional<Moments> inRange = {},
                                              std::optional<Axis> narrowedFrom = {});
    /// Gives a restored histogram its weights: one sum per count (flows included). Empty error on
    /// success.
    std::string RestoreWeights(std::string weightTitle, std::string rateUnit, std::vector<double> sums);

private:
    void Buffer(double x);
    void BufferWeighted(double x, double w, uint64_t entries);
    void Count(double x) {
        const int64_t b = axis_.find(x);
        ++counts_[b + 1];
        if ((b < 0 || b == axis_.bins()) && std::isfinite(x)) flow_.add(x);
    }
    void CountWeighted(double x, double w, uint64_t entries) {
        const int64_t b = axis_.find(x);
        counts_[static_cast<size_t>(b + 1)] += entries;
        sums_[static_cast<size_t>(b + 1)] += w;
        if ((b < 0 || b == axis_.bins()) && std::isfinite(x))
            for (uint64_t i = 0; i < entries; ++i) flow_.add(x);
    }

    std::string name_;
    Axis axis_;
    std::vector<uint64_t> counts_;
    uint64_t nan_ = 0;
    uint64_t entries_ = 0;
    Moments moments_;
    Moments flow_; ///< the finite values in the under- and overflow
    bool pending_ = false;
    bool automatic_ = false;
    int64_t group_ = 1;
    AutoBinning auto_;
    std::vector<double> buffer_;
    std::optional<Axis> narrowedFrom_;
    bool weighted_ = false;
    std::string rateUnit_;
    std::string weightTitle_;
    std::vector<double> sums_;
    /// While pending, the weight and the number of entries of each value in `buffer_`.
    std::vector<std::pair<double, uint64_t>> weightBuffer_;
};

/// A two-dimensional histogram with a flow row and column on every side: cell (ix, iy) with
/// -1 <= ix <= x.bins() and -1 <= iy <= y.bins(). A pair with a NaN member counts in nan().
class Histogram2D {
public:
    /// An axis given as nullopt is chosen automatically from the first `automatic.samples` pairs.
    Histogram2D(std::string name, std::optional<Axis> x, std::optional<Axis> y, AutoBinning automatic = {});

    void Fill(double x, double y) {
        ++entries_;
        if (std::isnan(x) || std::isnan(y)) {
            ++nan_;
            return;
        }
        if (std::isfinite(x)) mx_.add(x);
        if (std::isfinite(y)) my_.add(y);
        if (pending_) {
            Buffer(x, y);
            return;
        }
        ++counts_[Index(x_.find(x), y_.find(y))];
    }

    void Freeze();
    Histogram2D Frozen() const;
    /// Narrowed() of Histogram1D for the x axis (when `x`) and the y axis (when `y`), each from the
    /// columns (rows) that hold any pair; automatic axes are never narrowed.
    std::optional<Histogram2D> Narrowed(bool x, bool y) const;
    bool pending() const { return pending_; }
    bool automaticX() const { return autoX_; }
    bool automaticY() const { return autoY_; }
    /// Bins of the requested x or y binning per bin here (1 unless the cells exceeded kMaxCells).
    int64_t groupingX() const { return groupX_; }
    int64_t groupingY() const { return groupY_; }

    const std::string& name() const { return name_; }
    const Axis& xAxis() const { return x_; }
    const Axis& yAxis() const { return y_; }
    uint64_t cell(int64_t ix, int64_t iy) const { return pending_ ? 0 : counts_[Index(ix, iy)]; }
    uint64_t nan() const { return nan_; }
    uint64_t entries() const { return entries_; }
    /// Pairs that could not be formed because the two properties had different lengths.
    uint64_t unpaired() const { return unpaired_; }
    void AddUnpaired(uint64_t n) { unpaired_ += n; }
    const Moments& xMoments() const { return mx_; }
    const Moments& yMoments() const { return my_; }
    /// All cells, row by row of y (iy = -1 first), each row x from -1 to x.bins().
    const std::vector<uint64_t>& counts() const { return counts_; }
    /// Entries outside the x or y range (any flow cell).
    uint64_t outside() const;
    const std::optional<Axis>& narrowedFromX() const { return narrowedX_; }
    const std::optional<Axis>& narrowedFromY() const { return narrowedY_; }

    std::string title;
    std::string xTitle;
    std::string yTitle;
    Scale scale = Scale::Automatic;
    /// True unless `scale` is Linear: matrices are drawn with logarithmic colours.
    bool logScale() const { return scale != Scale::Linear; }

    std::string Add(const Histogram2D& other);

    static std::optional<Histogram2D> Restore(std::string name, Axis x, Axis y, std::vector<uint64_t> counts,
                                              uint64_t nan, uint64_t unpaired, const Moments& mx,
                                              const Moments& my, bool autoX, bool autoY, std::string& error,
                                              std::optional<Axis> narrowedX = {},
                                              std::optional<Axis> narrowedY = {});

private:
    size_t Index(int64_t ix, int64_t iy) const {
        return static_cast<size_t>(iy + 1) * static_cast<size_t>(x_.bins() + 2) + static_cast<size_t>(ix + 1);
    }
    void Buffer(double x, double y);
    void FitCells();

    std::string name_;
    Axis x_, y_;
    std::vector<uint64_t> counts_;
    uint64_t nan_ = 0;
    uint64_t entries_ = 0;
    uint64_t unpaired_ = 0;
    Moments mx_, my_;
    bool pending_ = false;
    bool autoX_ = false;
    bool autoY_ = false;
    int64_t groupX_ = 1;
    int64_t groupY_ = 1;
    AutoBinning auto_;
    std::vector<std::pair<double, double>> buffer_;
    std::optional<Axis> narrowedX_, narrowedY_;
};

/// The group size that brings `bins` down to at most `limit` bins (1 when it fits); prefers a
/// divisor of `bins` so that the grouped edges stay on the old ones.
int64_t GroupFactor(int64_t bins, int64_t limit);

} // namespace pfhisto

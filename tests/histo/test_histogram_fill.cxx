// The histogram model alone: bin lookup, flow bins, automatic binning, statistics, adding.
#include <pulseflow/histo/Histogram.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using pfhisto::Axis;
using pfhisto::Histogram1D;
using pfhisto::Histogram2D;

// Checks the one- and two-dimensional histogram model through its public calls. Axes map a value
// to a bin index, where -1 is the underflow and bins() is the overflow. Histograms send each Fill
// to a bin, a flow bin or the NaN count while keeping moments, and Add merges two histograms only
// when their binnings match. Automatic binning holds the first values as pending until enough
// arrive or Freeze is called, then picks an axis and replays them. Axes or cell grids that are too
// large are grouped on whole old bins, and Narrowed builds a copy whose axis covers only the
// filled part of the histogram's own grid.
constexpr double kInf = std::numeric_limits<double>::infinity();

struct FindCase {
    const char* name;
    double x;
    int64_t bin;
    friend void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }
};

class UniformFind : public testing::TestWithParam<FindCase> {};

// 10 bins of 0.1 over [0, 1): the classic case where x * 10 rounds into the wrong bin.
TEST_P(UniformFind, AgreesWithTheEdges) {
    Axis a = *Axis::Uniform(0, 1, 10);
    const FindCase& c = GetParam();
    EXPECT_EQ(a.find(c.x), c.bin);
    // Besides the index, the found bin's edges must enclose x, so find has to agree with edge()
    // and not with a bare multiplication; flow results (-1 and 10) skip this because they have no
    // enclosing edges.
    if (c.bin >= 0 && c.bin < a.bins()) {
        EXPECT_LE(a.edge(c.bin), c.x);
        EXPECT_LT(c.x, a.edge(c.bin + 1));
    }
}

// The lower bound opens bin 0; 1.0 and anything above it, +infinity included, is overflow 10; and
// the largest double below 0.3 or below 1.0 stays in the bin before that edge.
INSTANTIATE_TEST_SUITE_P(
    Cases, UniformFind,
    testing::Values(FindCase{"LowerBoundIsInFirstBin", 0.0, 0}, FindCase{"JustBelowLowerBound", -1e-300, -1},
                    FindCase{"UpperBoundIsOverflow", 1.0, 10},
                    FindCase{"JustBelowUpperBound", std::nextafter(1.0, 0.0), 9},
                    FindCase{"OnAnInnerEdge", 0.3, 3},
                    FindCase{"JustBelowAnInnerEdge", std::nextafter(0.3, 0.0), 2},
                    FindCase{"EdgeSevenTenths", 0.7, 7}, FindCase{"MinusInfinity", -kInf, -1},
                    FindCase{"PlusInfinity", kInf, 10}, FindCase{"HugeValue", 1e300, 10}),
    [](const auto& info) { return info.param.name; });

// All 150 bins of width 15 / 150 = 0.1 are checked: each edge must find its own bin i, and the
// largest double below the next edge must still find i, so no value lands one bin off.
TEST(Axis, EveryInnerEdgeOfAnAwkwardBinningStartsItsBin) {
    // Width 0.1 is not exact in binary; every edge must land in the bin it opens.
    Axis a = *Axis::Uniform(-3.7, 11.3, 150);
    for (int64_t i = 0; i < a.bins(); ++i) {
        EXPECT_EQ(a.find(a.edge(i)), i) << i;
        EXPECT_EQ(a.find(std::nextafter(a.edge(i + 1), -kInf)), i) << i;
    }
}

TEST(Axis, ExplicitEdges) {
    Axis a = *Axis::Edges({0, 1, 5, 10});
    EXPECT_EQ(a.bins(), 3);
    EXPECT_FALSE(a.uniform());
    // With edges {0, 1, 5, 10} there are three bins, an inner edge such as 5 belongs to the bin it
    // opens, and the top edge 10 is already overflow index 3.
    EXPECT_EQ(a.find(-0.5), -1);
    EXPECT_EQ(a.find(0), 0);
    EXPECT_EQ(a.find(4.999), 1);
    EXPECT_EQ(a.find(5), 2);
    EXPECT_EQ(a.find(10), 3);
    EXPECT_EQ(a.describe(), "edges 0 1 5 10");
}

// Each factory returns a value that tests false for an unusable binning: no bins, an empty or
// reversed range, a non-finite bound, fewer than two edges, a repeated edge or a NaN edge;
// elsewhere the result is dereferenced to get the Axis.
TEST(Axis, RefusesUnusableBinnings) {
    EXPECT_FALSE(Axis::Uniform(0, 1, 0));
    EXPECT_FALSE(Axis::Uniform(1, 1, 10));
    EXPECT_FALSE(Axis::Uniform(2, 1, 10));
    EXPECT_FALSE(Axis::Uniform(0, kInf, 10));
    EXPECT_FALSE(Axis::Uniform(NAN, 1, 10));
    EXPECT_FALSE(Axis::Edges({1}));
    EXPECT_FALSE(Axis::Edges({0, 2, 2}));
    EXPECT_FALSE(Axis::Edges({0, NAN, 2}));
}

TEST(Axis, GroupingKeepsEdgesOnOldEdges) {
    Axis a = *Axis::Uniform(0, 4096, 4096);
    // 4096 bins in groups of 16 give 4096 / 16 = 256 bins, and the upper bound stays at 4096.
    Axis g = a.grouped(16);
    EXPECT_EQ(g.bins(), 256);
    EXPECT_EQ(g.high(), 4096);
    // Grouping explicit edges by 2 keeps every second edge, {0, 2, 8}, plus the top edge 16, so
    // the last group holds only the single old bin from 8 to 16.
    Axis e = Axis::Edges({0, 1, 2, 4, 8, 16})->grouped(2);
    EXPECT_EQ(e.edges(), (std::vector<double>{0, 2, 8, 16}));
    // A factor of 256 would still leave 1024 bins, over the limit of 700, while 512 leaves 262144
    // / 512 = 512.
    EXPECT_EQ(pfhisto::GroupFactor(262144, 700), 512); // a divisor: 512 bins
    EXPECT_EQ(pfhisto::GroupFactor(100, 700), 1);
}

TEST(Histogram1D, CountsEveryEntryOnce) {
    Histogram1D h("h", *Axis::Uniform(0, 10, 10));
    // Of the nine values, -1 and -infinity underflow; 10, 25 and +infinity overflow; 0 and 0.5
    // share bin 0; 9.99 goes to bin 9; and NaN is counted only in nan().
    for (double x : {-1.0, 0.0, 0.5, 9.99, 10.0, 25.0, double(NAN), kInf, -kInf}) h.Fill(x);
    EXPECT_EQ(h.entries(), 9u);
    EXPECT_EQ(h.underflow(), 2u); // -1, -inf
    EXPECT_EQ(h.overflow(), 3u);  // 10, 25, +inf
    EXPECT_EQ(h.nan(), 1u);
    EXPECT_EQ(h.count(0), 2u);
    EXPECT_EQ(h.count(9), 1u);
    // counts() includes the flow bins, so its sum plus the NaN count must equal the entries, each
    // counted exactly once.
    uint64_t sum = h.nan();
    for (uint64_t c : h.counts()) sum += c;
    EXPECT_EQ(sum, h.entries());
    // Statistics cover the finite values only.
    EXPECT_EQ(h.moments().n, 6u);
    // The six finite values are -1, 0, 0.5, 9.99, 10 and 25; flow values count here, which is why
    // min is -1 and max is 25.
    EXPECT_DOUBLE_EQ(h.moments().min, -1.0);
    EXPECT_DOUBLE_EQ(h.moments().max, 25.0);
}

TEST(Moments, StayPreciseWithLargeOffsetsAndMergeExactly) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> g(1e9, 2.0);
    pfhisto::Moments all, a, b;
    // Values around 1e9 with a spread of 2 would lose most digits in a plain sum of squares. Every
    // value whose index is divisible by 3 goes to b, the rest to a, so the merged pair must match
    // the count, spread, min and max of all 20000.
    for (int i = 0; i < 20000; ++i) {
        double x = g(rng);
        all.add(x);
        (i % 3 ? a : b).add(x);
    }
    EXPECT_NEAR(all.rms(), 2.0, 0.05);
    a.merge(b);
    EXPECT_EQ(a.n, all.n);
    EXPECT_NEAR(a.mean(), all.mean(), 1e-6);
    EXPECT_NEAR(a.rms(), all.rms(), 1e-9);
    EXPECT_EQ(a.min, all.min);
    EXPECT_EQ(a.max, all.max);
}

struct AutoCase {
    const char* name;
    std::vector<double> values;
    double low, high; // the chosen range must cover [low, high]
    bool integerBins;
    bool nonNegative;
    friend void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }
};

class ChooseAxis : public testing::TestWithParam<AutoCase> {};

// high must lie strictly above the largest value because the upper edge is exclusive; all-integer
// samples need a whole bin width and lower bound, and samples with no negatives need a lower bound
// of at least 0.
TEST_P(ChooseAxis, CoversTheSample) {
    const AutoCase& c = GetParam();
    Axis a = pfhisto::ChooseAxis(c.values);
    EXPECT_LE(a.low(), c.low);
    EXPECT_GT(a.high(), c.high);
    EXPECT_LE(a.bins(), 1000);
    if (c.integerBins) {
        double w = (a.high() - a.low()) / static_cast<double>(a.bins());
        EXPECT_EQ(w, std::floor(w)) << a.describe();
        EXPECT_EQ(a.low(), std::floor(a.low())) << a.describe();
    }
    if (c.nonNegative) {
        EXPECT_GE(a.low(), 0) << a.describe();
    }
    for (double v : c.values) {
        if (!std::isfinite(v)) continue;
        EXPECT_TRUE(a.find(v) >= 0 && a.find(v) < a.bins()) << v << " in " << a.describe();
    }
}

// Constant and empty samples still need a range of nonzero width: {5, 5, 5} must give low <= 5 <
// high, and no values at all low <= 0 < high; NaN and infinities do not shape the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseAxis,
    testing::Values(AutoCase{"SmallIntegers", {3, 4, 5, 7}, 3, 7, true, true},
                    AutoCase{"Constant", {5, 5, 5}, 5, 5, true, true},
                    AutoCase{"Booleans", {0, 1, 1, 0}, 0, 1, true, true},
                    AutoCase{"WideIntegers", {0, 100000}, 0, 100000, true, true},
                    AutoCase{"NegativeIntegers", {-20, -3}, -20, -3, true, false},
                    AutoCase{"Reals", {0.12, 0.5, 0.97}, 0.12, 0.97, false, true},
                    AutoCase{"RealConstant", {2.5, 2.5}, 2.5, 2.5, false, true},
                    AutoCase{"MixedSigns", {-1.5, 2.25}, -1.5, 2.25, false, false},
                    AutoCase{"NonFiniteIgnored", {NAN, 1.5, kInf, 2.5}, 1.5, 2.5, false, true},
                    AutoCase{"Nothing", {}, 0, 0, false, true}),
    [](const auto& info) { return info.param.name; });

// AutoBinning{5} holds values until the fifth arrives: after four, every bin is still empty and
// pending() is true, and the fifth fill chooses the axis and replays all five.
TEST(Histogram1D, AutomaticBinningReplaysTheFirstValues) {
    Histogram1D h("h", pfhisto::AutoBinning{5});
    for (double x : {10.0, 11.0, 12.0, 13.0}) h.Fill(x);
    EXPECT_TRUE(h.pending());
    EXPECT_EQ(h.count(0), 0u);
    h.Fill(14);
    ASSERT_FALSE(h.pending());
    EXPECT_TRUE(h.automatic());
    h.Fill(12);
    h.Fill(1e6); // later values outside the chosen range go to the overflow, not lost
    // 12 was counted once in the replay and once afterwards; of the 7 entries, 1e6 is the one
    // overflow and the other 6 are in range.
    EXPECT_EQ(h.count(h.axis().find(12)), 2u);
    EXPECT_EQ(h.overflow(), 1u);
    EXPECT_EQ(h.entries(), 7u);
    uint64_t inRange = 0;
    for (int64_t i = 0; i < h.axis().bins(); ++i) inRange += h.count(i);
    EXPECT_EQ(inRange, 6u);
}

// Freeze forces the choice with one finite value out of the 1000 asked for, and the NaN still ends
// in nan().
TEST(Histogram1D, FreezeWithFewValues) {
    Histogram1D h("h", pfhisto::AutoBinning{1000});
    h.Fill(2);
    h.Fill(NAN);
    h.Freeze();
    EXPECT_FALSE(h.pending());
    EXPECT_EQ(h.count(h.axis().find(2)), 1u);
    EXPECT_EQ(h.nan(), 1u);
}

// 2^26 bins are grouped by 4 into 2^24 bins with the top kept at 2^26, so the value 5 lands in
// grouped bin 1, which covers [4, 8).
TEST(Histogram1D, TooManyBinsAreGrouped) {
    Histogram1D h("h", *Axis::Uniform(0, 1 << 26, 1 << 26));
    EXPECT_LE(h.axis().bins(), pfhisto::kMaxBins);
    EXPECT_EQ(h.grouping(), 4);
    EXPECT_EQ(h.axis().high(), 1 << 26);
    h.Fill(5);
    EXPECT_EQ(h.count(1), 1u);
}

// Add returns an empty string on success and a message naming both binnings otherwise. a holds 1
// and -1 and b holds 1 and 11, so the sum has two in bin 1, one underflow, one overflow and four
// entries; the refused Add of c leaves a unchanged.
TEST(Histogram1D, AddRequiresTheSameBinning) {
    Histogram1D a("a", *Axis::Uniform(0, 10, 10)), b("b", *Axis::Uniform(0, 10, 10)),
        c("c", *Axis::Uniform(0, 10, 5));
    a.Fill(1);
    a.Fill(-1);
    b.Fill(1);
    b.Fill(11);
    EXPECT_EQ(a.Add(b), "");
    EXPECT_EQ(a.count(1), 2u);
    EXPECT_EQ(a.underflow(), 1u);
    EXPECT_EQ(a.overflow(), 1u);
    EXPECT_EQ(a.entries(), 4u);
    EXPECT_EQ(a.moments().n, 4u);
    EXPECT_EQ(a.Add(c), "binning differs: 10 bins from 0 to 10 and 5 bins from 0 to 10");
    EXPECT_EQ(a.entries(), 4u);
}

// cell() takes indices from -1 to bins() on each axis, flow rows and columns included, so counts()
// has (4 + 2) * (2 + 2) = 24 cells. outside() counts the three fills in flow cells, the corner (9,
// -9) at cell (4, -1) among them, and a NaN pair goes only to nan().
TEST(Histogram2D, FillsCellsAndFlowCells) {
    Histogram2D h("xy", *Axis::Uniform(0, 4, 4), *Axis::Uniform(0, 2, 2));
    h.Fill(0, 0);
    h.Fill(3.5, 1.5);
    h.Fill(3.5, 1.5);
    h.Fill(-1, 1);  // x underflow
    h.Fill(1, 2);   // y overflow
    h.Fill(9, -9);  // corner
    h.Fill(NAN, 1); // NaN pair
    EXPECT_EQ(h.cell(0, 0), 1u);
    EXPECT_EQ(h.cell(3, 1), 2u);
    EXPECT_EQ(h.cell(-1, 1), 1u);
    EXPECT_EQ(h.cell(1, 2), 1u);
    EXPECT_EQ(h.cell(4, -1), 1u);
    EXPECT_EQ(h.outside(), 3u);
    EXPECT_EQ(h.nan(), 1u);
    EXPECT_EQ(h.entries(), 7u);
    EXPECT_EQ(h.counts().size(), 6u * 4u);
}

// Only y is automatic: the given x axis is kept while the pairs wait for three y values, and after
// the third they are all replayed, putting x = 2 in column 2.
TEST(Histogram2D, AutomaticAxisNextToAGivenOne) {
    Histogram2D h("xy", *Axis::Uniform(0, 16, 16), std::nullopt, pfhisto::AutoBinning{3});
    h.Fill(1, 100);
    h.Fill(2, 200);
    EXPECT_TRUE(h.pending());
    h.Fill(3, 300);
    ASSERT_FALSE(h.pending());
    EXPECT_FALSE(h.automaticX());
    EXPECT_TRUE(h.automaticY());
    EXPECT_EQ(h.xAxis(), *Axis::Uniform(0, 16, 16));
    EXPECT_EQ(h.cell(2, h.yAxis().find(200)), 1u);
}

// 128 x 262144 cells exceed kMaxCells, so only y, the larger axis, is grouped; its top stays at
// 262144 and x = 5.5 still lands in column 5.
TEST(Histogram2D, TooManyCellsGroupTheLargerAxis) {
    // 128 channels by 262144 times would take a quarter of a gigabyte of counters.
    Histogram2D h("xy", *Axis::Uniform(0, 128, 128), *Axis::Uniform(0, 262144, 262144));
    EXPECT_LE(h.counts().size(), static_cast<size_t>(pfhisto::kMaxCells));
    EXPECT_EQ(h.groupingX(), 1);
    EXPECT_GT(h.groupingY(), 1);
    EXPECT_EQ(h.yAxis().high(), 262144);
    h.Fill(5.5, 1000);
    EXPECT_EQ(h.cell(5, h.yAxis().find(1000)), 1u);
}

// Add also sums the counts given to AddUnpaired (0 + 2), and its refusal message names the axis
// that differs, here y.
TEST(Histogram2D, AddRefusesDifferentAxes) {
    Histogram2D a("a", *Axis::Uniform(0, 4, 4), *Axis::Uniform(0, 4, 4));
    Histogram2D b("b", *Axis::Uniform(0, 4, 4), *Axis::Uniform(0, 4, 4));
    Histogram2D c("c", *Axis::Uniform(0, 4, 4), *Axis::Edges({0, 1, 4}));
    a.Fill(1, 1);
    b.Fill(1, 1);
    b.AddUnpaired(2);
    EXPECT_EQ(a.Add(b), "");
    EXPECT_EQ(a.cell(1, 1), 2u);
    EXPECT_EQ(a.unpaired(), 2u);
    EXPECT_EQ(a.Add(c), "y binning differs: 4 bins from 0 to 4 and edges 0 1 4");
}

} // namespace

namespace {

// ---- what the pictures and the page show ----

TEST(Histogram1D, StatisticsOfTheDrawnRangeLeaveTheFlowsOut) {
    Histogram1D h("h", *Axis::Uniform(0, 10, 10));
    for (double x : {2.0, 4.0, -5.0, 50.0, kInf}) h.Fill(x);
    // inRange() keeps only values that fell into a drawn bin: 2 and 4 give n 2, mean 3, sum 6 and
    // rms 1 from deviations of +1 and -1. -5 and 50 go to flow bins but stay in moments(), whose n
    // is 4 because infinity is not finite.
    const pfhisto::Moments in = h.inRange();
    EXPECT_EQ(in.n, 2u);
    EXPECT_DOUBLE_EQ(in.mean(), 3.0);
    EXPECT_DOUBLE_EQ(in.rms(), 1.0);
    EXPECT_DOUBLE_EQ(in.sum(), 6.0);
    EXPECT_EQ(h.moments().n, 4u) << "all finite values stay in the overall statistics";
    // Adding a copy to itself doubles the in-range count to 4 and keeps the mean at 3, so Add
    // carries the in-range statistics along.
    Histogram1D sum = h;
    ASSERT_EQ(sum.Add(h), "");
    EXPECT_EQ(sum.inRange().n, 4u);
    EXPECT_DOUBLE_EQ(sum.inRange().mean(), 3.0);
}

struct ScaleCase {
    const char* name;
    std::vector<uint64_t> counts; // per bin
    pfhisto::Scale scale;
    bool log;
    friend void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
};

class LogScale : public testing::TestWithParam<ScaleCase> {};

// The rule is checked at its boundary: a highest to lowest count ratio of exactly 1000 stays
// linear and 1001 turns log, the empty middle bin not making the span infinite. Forced Log or
// Linear overrides the counts.
TEST_P(LogScale, ChosenWhenTheCountsSpanMoreThanThreeDecades) {
    const ScaleCase& c = GetParam();
    Histogram1D h(
        "h", *Axis::Uniform(0, static_cast<double>(c.counts.size()), static_cast<int64_t>(c.counts.size())));
    for (size_t i = 0; i < c.counts.size(); ++i)
        for (uint64_t k = 0; k < c.counts[i]; ++k) h.Fill(static_cast<double>(i));
    for (int k = 0; k < 5000; ++k) h.Fill(-1); // flow bins are not drawn and do not count
    h.scale = c.scale;
    EXPECT_EQ(h.logScale(), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogScale,
    testing::Values(ScaleCase{"ThreeDecades", {1000, 0, 1}, pfhisto::Scale::Automatic, false},
                    ScaleCase{"MoreThanThree", {1001, 0, 1}, pfhisto::Scale::Automatic, true},
                    ScaleCase{"Empty", {0, 0}, pfhisto::Scale::Automatic, false},
                    ScaleCase{"ForcedLog", {2, 3}, pfhisto::Scale::Log, true},
                    ScaleCase{"ForcedLinear", {5000, 1}, pfhisto::Scale::Linear, false}),
    [](const auto& info) { return info.param.name; });

// fewValues() needs integers set and width-1 bins starting on whole numbers: two such bins over
// [0, 2) qualify, while width-2 bins, 51 bins or bins starting at 0.5 do not.
TEST(Histogram1D, FewWholeValuesAreBars) {
    Histogram1D edge("TDCEdge", *Axis::Uniform(0, 2, 2));
    EXPECT_FALSE(edge.fewValues()) << "not known to hold whole numbers";
    edge.integers = true;
    EXPECT_TRUE(edge.fewValues());
    Histogram1D wide("w", *Axis::Uniform(0, 4, 2));
    wide.integers = true;
    EXPECT_FALSE(wide.fewValues()) << "two values per bin";
    Histogram1D many("m", *Axis::Uniform(0, 51, 51));
    many.integers = true;
    EXPECT_FALSE(many.fewValues());
    Histogram1D half("h", *Axis::Uniform(0.5, 2.5, 2));
    half.integers = true;
    EXPECT_FALSE(half.fewValues()) << "bins not on whole numbers";
}

struct NarrowCase {
    const char* name;
    Axis own;
    std::vector<double> values;
    std::optional<Axis> shown; // nullopt: not narrowed
    friend void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.name; }
};

class Narrowed : public testing::TestWithParam<NarrowCase> {};

// The narrowed copy must keep the entry and flow counts, report itself as automatic with the own
// axis as narrowedFrom(), and put every value inside the own range into a bin with a nonzero
// count.
TEST_P(Narrowed, HoldsEveryValueOnTheOwnGrid) {
    const NarrowCase& c = GetParam();
    Histogram1D h("h", c.own);
    for (double v : c.values) h.Fill(v);
    auto n = h.Narrowed();
    ASSERT_EQ(n.has_value(), c.shown.has_value());
    if (!n) return;
    EXPECT_EQ(n->axis(), *c.shown) << n->axis().describe();
    EXPECT_TRUE(n->automatic());
    EXPECT_EQ(*n->narrowedFrom(), c.own);
    EXPECT_EQ(n->entries(), h.entries());
    EXPECT_EQ(n->underflow(), h.underflow()) << "nothing moves into or out of the flow bins";
    EXPECT_EQ(n->overflow(), h.overflow());
    for (double v : c.values)
        if (v >= c.own.low() && v < c.own.high()) {
            EXPECT_GT(n->count(n->axis().find(v)), 0u) << v;
        }
}

// In WideTimes each shown bin spans 23400 / 468 = 50 own bins. AtTheTopEnd cannot pass the own top
// 4096, so it stops there with 106 bins of width 1. No narrowing is given when the values span the
// whole own range or a tenth of it, as {0, 9} of 100 bins does, or when no value is in range.
INSTANTIATE_TEST_SUITE_P(
    Cases, Narrowed,
    testing::Values(
        // The K600 TDC: 19-bit times around zero with values over a few thousand.
        NarrowCase{"WideTimes",
                   *Axis::Uniform(-262144, 262144, 524288),
                   {-10923, -8000, 0, 8545},
                   Axis::Uniform(-12900, 10500, 468)},
        NarrowCase{"FewModules", *Axis::Uniform(0, 256, 256), {0, 5}, Axis::Uniform(0, 7, 7)},
        NarrowCase{"FillsEnough", *Axis::Uniform(0, 4096, 4096), {0, 4095}, std::nullopt},
        NarrowCase{"TenthIsEnough", *Axis::Uniform(0, 100, 100), {0, 9}, std::nullopt},
        NarrowCase{
            "AtTheTopEnd", *Axis::Uniform(0, 4096, 4096), {4000, 4095}, Axis::Uniform(3990, 4096, 106)},
        // Groups of 10 bins on multiples of 10, the last cut short by the end of the own range.
        NarrowCase{"GroupedAtTheEnd", *Axis::Uniform(0, 100015, 100015), {95000, 100014}, Axis::Edges([] {
                       std::vector<double> e;
                       // Edges every 10 from 94490 up to 100010, then the own top 100015, which
                       // leaves the last bin 5 wide.
                       for (double x = 94490; x < 100015; x += 10) e.push_back(x);
                       e.push_back(100015);
                       return e;
                   }())},
        NarrowCase{"Empty", *Axis::Uniform(0, 4096, 4096), {}, std::nullopt},
        NarrowCase{"OnlyFlows", *Axis::Uniform(0, 4096, 4096), {-1, 5000}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// x bins are 1 wide from -1000. The fills at 10 and 20 narrow x to [8, 23), and row 3 narrows y to
// [2, 5). So (10, 3) becomes cell (10 - 8, 3 - 2) = (2, 1), and the x overflow at 5000 stays in
// column bins() of row 1.
TEST(Histogram2D, NarrowedAxesSumTheirCells) {
    Histogram2D m("t:c", Axis::Uniform(-1000, 1000, 2000), Axis::Uniform(0, 128, 128));
    m.Fill(10, 3);
    m.Fill(20, 3);
    m.Fill(5000, 3); // x overflow in row 3
    auto both = m.Narrowed(true, true);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->xAxis(), *Axis::Uniform(8, 23, 15));
    EXPECT_EQ(both->yAxis(), *Axis::Uniform(2, 5, 3));
    EXPECT_EQ(both->cell(2, 1), 1u);
    EXPECT_EQ(both->cell(both->xAxis().bins(), 1), 1u) << "the flow cell stays a flow cell";
    EXPECT_EQ(both->outside(), m.outside());
    // The flags choose which axes are narrowed; a kept axis is not marked as narrowed, and asking
    // for neither gives no result.
    auto onlyY = m.Narrowed(false, true);
    ASSERT_TRUE(onlyY);
    EXPECT_EQ(onlyY->xAxis(), m.xAxis()) << "an axis from a binning line stays";
    EXPECT_FALSE(onlyY->narrowedFromX());
    EXPECT_FALSE(m.Narrowed(false, false));
}

} // namespace

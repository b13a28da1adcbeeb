// The files of a histogram folder: CSV, JSON (written and read back), PNG pictures, the gallery,
// and safe file names.
#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/testing/TestSupport.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using pfhisto::Axis;
using pfhisto::Histogram1D;
using pfhisto::Histogram2D;
namespace fs = std::filesystem;

// Builds a one-dimensional histogram with one fill of each kind. The 2000 fills at 1000 + (i % 41)
// - 20 land on 980..1020, and the axis has one-wide bins over 0..4096. Then -5 goes below the
// axis, the two 5000s go above it, and NaN adds one count. The JSON test expects a maximum of
// 5000, so out-of-range values still enter the moments.
Histogram1D Peak() {
    Histogram1D h("ADCValue", *Axis::Uniform(0, 4096, 4096));
    // i % 41 runs 0..40, so the offset runs -20..+20. 2000 fills make 48 full cycles (1968) and 32
    // more.
    for (int i = 0; i < 2000; ++i) h.Fill(1000 + (i % 41) - 20);
    h.Fill(-5);
    h.Fill(5000);
    h.Fill(5000);
    h.Fill(NAN);
    return h;
}

// Builds a 16 x 512 two-dimensional histogram with a staircase of channels, one stray fill and
// three unpaired values. The JSON round trip expects xTitle, yTitle and unpaired to come back.
Histogram2D Matrix() {
    Histogram2D h("ADCChannel:ADCValue", *Axis::Uniform(0, 16, 16), *Axis::Uniform(0, 4096, 512));
    // Channel ch gets ch * 10 + 1 fills at y = 300 + 200 * ch + 0..8. For example, channel 0 gets
    // 1 fill at 300, and channel 15 gets 151 fills at 3300..3308. The y bins are 4096 / 512 = 8
    // wide, so each channel falls in one or two cells.
    for (int ch = 0; ch < 16; ++ch)
        for (int i = 0; i <= ch * 10; ++i) h.Fill(ch, 300 + 200 * ch + (i % 9));
    // x = 20 is beyond the 0..16 axis, so this fill lands in an x overflow cell.
    h.Fill(20, 100);
    h.AddUnpaired(3);
    h.xTitle = "ADCChannel";
    h.yTitle = "ADCValue";
    return h;
}

// The bin edges are 0, 0.5 and 2. 0.25 lands in bin 0, both 1s land in bin 1, and -3 is underflow.
// 2 equals the top edge and is counted as overflow. The underflow and overflow rows show -inf and
// inf as their open ends.
TEST(HistogramCsv, OneDimensionalRowsWithFlowBins) {
    pftest::TempDir dir;
    Histogram1D h("h", *Axis::Edges({0, 0.5, 2}));
    h.Fill(0.25);
    h.Fill(1);
    h.Fill(1);
    h.Fill(-3);
    h.Fill(2);
    std::string error;
    ASSERT_TRUE(pfhisto::WriteCsv(h, dir / "h.csv", error)) << error;
    EXPECT_EQ(pftest::ReadFile(dir / "h.csv"), "bin,low,high,count\n"
                                               "underflow,-inf,0,1\n"
                                               "0,0,0.5,1\n"
                                               "1,0.5,2,2\n"
                                               "overflow,2,inf,1\n");
    // A successful write must leave no ".part" file behind.
    EXPECT_FALSE(fs::exists(dir / "h.csv.part"));
}

// Only non-empty cells are written. (1.5, 0.5) twice gives x bin 1 and y bin 0 with a count of 2.
// (-1, 7) is below x and above the 0..1 y axis, so it gets an underflow/overflow row after the
// in-range cell.
TEST(HistogramCsv, TwoDimensionalNonEmptyCells) {
    pftest::TempDir dir;
    Histogram2D h("xy", *Axis::Uniform(0, 2, 2), *Axis::Uniform(0, 1, 1));
    h.Fill(1.5, 0.5);
    h.Fill(1.5, 0.5);
    h.Fill(-1, 7);
    std::string error;
    ASSERT_TRUE(pfhisto::WriteCsv(h, dir / "xy.csv", error)) << error;
    EXPECT_EQ(pftest::ReadFile(dir / "xy.csv"), "xbin,xlow,xhigh,ybin,ylow,yhigh,count\n"
                                                "1,1,2,0,0,1,2\n"
                                                "underflow,-inf,0,overflow,1,inf,1\n");
}

TEST(HistogramJson, ReadsBackWhatItWrote) {
    pftest::TempDir dir;
    Histogram1D a = Peak();
    a.title = "run 7 ADCValue";
    // The quote and the backslash in this name must be escaped on writing and restored on reading.
    Histogram1D e("edges \"quoted\" \\ name", *Axis::Edges({-1, 0, 0.1, 10}));
    e.Fill(0.05);
    Histogram1D empty("empty", *Axis::Uniform(0, 1, 3));
    Histogram2D m = Matrix();
    pfhisto::Collection c{"Title <&>", {&a, &e, &empty}, {&m}};
    std::string error;
    auto sorted = pfhisto::SortedForWriting(c);
    // Four strings are passed, one per histogram of the collection (three 1D and one 2D).
    ASSERT_TRUE(pfhisto::WriteJson(sorted, {"A", "E", "X", "M"}, dir / "h.json", error)) << error;

    pfhisto::Loaded l;
    ASSERT_TRUE(pfhisto::ReadJson(dir / "h.json", l, error)) << error;
    EXPECT_EQ(l.title, "Title <&>");
    ASSERT_EQ(l.h1.size(), 3u);
    ASSERT_EQ(l.h2.size(), 1u);
    const Histogram1D& r = l.h1[0];
    EXPECT_EQ(r.name(), "ADCValue");
    EXPECT_EQ(r.title, "run 7 ADCValue");
    EXPECT_EQ(r.axis(), a.axis());
    EXPECT_EQ(r.counts(), a.counts());
    // The single NaN fill of Peak comes back as the NaN count.
    EXPECT_EQ(r.nan(), 1u);
    EXPECT_EQ(r.entries(), a.entries());
    EXPECT_EQ(r.moments().n, a.moments().n);
    EXPECT_DOUBLE_EQ(r.moments().mean(), a.moments().mean());
    EXPECT_EQ(r.moments().sum(), a.moments().sum());
    // The rms is compared with a tolerance, because it is rebuilt from the stored sums and may
    // differ in the last bits.
    EXPECT_NEAR(r.moments().rms(), a.moments().rms(), 1e-12);
    EXPECT_EQ(r.moments().max, 5000);
    EXPECT_EQ(l.h1[1].name(), "edges \"quoted\" \\ name");
    EXPECT_EQ(l.h1[1].axis(), e.axis());
    // An empty histogram must round-trip with zero entries in its moments.
    EXPECT_EQ(l.h1[2].moments().n, 0u);
    const Histogram2D& r2 = l.h2[0];
    EXPECT_EQ(r2.xAxis(), m.xAxis());
    EXPECT_EQ(r2.yAxis(), m.yAxis());
    EXPECT_EQ(r2.counts(), m.counts());
    EXPECT_EQ(r2.unpaired(), 3u);
    EXPECT_EQ(r2.yTitle, "ADCValue");
}

TEST(HistogramJson, WeightsAndGroupsSurviveTheRoundTrip) {
    pftest::TempDir dir;
    // The bins are 2 wide, so both 1 and 1.5 fall in bin 0.
    Histogram1D w("T rate", *Axis::Uniform(0, 10, 5));
    w.EnableWeights("Scaler", "s");
    w.FillWeighted(1, 4);
    // The third argument adds 3 entries but only the one weight of 2.5. The checks below show
    // count(0) = 1 + 3 and sum(0) = 4 + 2.5 = 6.5.
    w.FillWeighted(1.5, 2.5, 3);
    w.FillWeighted(-1, 7);
    // A NaN weight is counted as NaN and stays out of the total weight. 13.5 is 4 + 2.5 + 7, where
    // the 7 is the underflow weight read back as sum(-1).
    w.FillWeighted(3, NAN);
    w.group = "T by K";
    pfhisto::Collection c{"t", {&w}, {}};
    std::string error;
    ASSERT_TRUE(pfhisto::WriteJson(c, {"T_rate"}, dir / "h.json", error)) << error;
    pfhisto::Loaded l;
    ASSERT_TRUE(pfhisto::ReadJson(dir / "h.json", l, error)) << error;
    const Histogram1D& r = l.h1.at(0);
    EXPECT_TRUE(r.weighted());
    EXPECT_EQ(r.rateUnit(), "s");
    EXPECT_EQ(r.weightTitle(), "Scaler");
    EXPECT_EQ(r.group, "T by K");
    EXPECT_EQ(r.sums(), w.sums());
    EXPECT_EQ(r.count(0), 4u) << "1 + 3 entries in the first bin";
    EXPECT_EQ(r.sum(0), 6.5);
    EXPECT_EQ(r.sum(-1), 7);
    EXPECT_EQ(r.totalWeight(), 13.5);
    EXPECT_EQ(r.nan(), 1u) << "a NaN weight counts as NaN";
    // Adding needs both weighted or both not.
    Histogram1D plain("T rate", *Axis::Uniform(0, 10, 5));
    // Add returns an empty string on success and a message otherwise. Here the message comes from
    // mixing a weighted and an unweighted histogram.
    EXPECT_NE(l.h1[0].Add(plain), "");
    Histogram1D sum = l.h1[0];
    EXPECT_EQ(sum.Add(r), "");
    // Adding the histogram to a copy of itself doubles the total: 13.5 + 13.5 = 27.
    EXPECT_EQ(sum.totalWeight(), 27);
}

TEST(HistogramJson, WeightedAutomaticBinningFillsItsSums) {
    // With automatic binning, the weighted values are held until the third fill fixes the axis.
    // They must then be put in their bins with their weights.
    Histogram1D h("x", pfhisto::AutoBinning{3});
    h.EnableWeights("w");
    h.FillWeighted(1, 10);
    h.FillWeighted(2, 20);
    EXPECT_TRUE(h.pending());
    h.FillWeighted(3, 30); // the third value chooses the axis
    EXPECT_FALSE(h.pending());
    h.FillWeighted(2, 1);
    // 10 + 20 + 30 + 1 = 61: none of the weights held before the axis existed is lost. The bin of
    // 2 holds 20 + 1 = 21.
    EXPECT_EQ(h.totalWeight(), 61);
    EXPECT_EQ(h.sum(h.axis().find(2)), 21);
}

TEST(HistogramCsv, WeightedRowsCarryTheSums) {
    pftest::TempDir dir;
    Histogram1D w("w", *Axis::Uniform(0, 2, 2));
    w.EnableWeights("W");
    w.FillWeighted(0.5, 1.5);
    // A negative weight is kept. The overflow row shows one entry with a sum of -2.
    w.FillWeighted(5, -2);
    std::string error;
    ASSERT_TRUE(pfhisto::WriteCsv(w, dir / "w.csv", error)) << error;
    EXPECT_EQ(pftest::ReadFile(dir / "w.csv"),
              "bin,low,high,count,sum\nunderflow,-inf,0,0,0\n0,0,1,1,1.5\n1,1,2,0,0\noverflow,2,inf,1,-2\n");
}

// A JSON text the reader must refuse, with a fragment of the error it must give. The name labels
// the test case and is what PrintTo shows.
struct BadJson {
    const char* name;
    const char* text;
    const char* message; // part of the error
    friend void PrintTo(const BadJson& c, std::ostream* os) { *os << c.name; }
};

class HistogramJsonRefuses : public testing::TestWithParam<BadJson> {};

// Every refusal must give a message that contains the expected fragment and also the file's name.
TEST_P(HistogramJsonRefuses, WithAClearMessage) {
    pftest::TempDir dir;
    pftest::WriteFile(dir / "h.json", GetParam().text);
    pfhisto::Loaded l;
    std::string error;
    EXPECT_FALSE(pfhisto::ReadJson(dir / "h.json", l, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_NE(error.find("h.json"), std::string::npos) << error;
}

// A valid file head at version 1. Each case below appends histograms to it and closes it.
#define HEAD "{\"format\": \"pulseflow-histograms\", \"version\": 1, \"histograms\": ["
// Two bins over 0..2, so "counts" needs exactly two numbers.
#define AXIS "\"x\": {\"bins\": 2, \"min\": 0, \"max\": 2}"
#define STATS "\"stats\": {\"n\": 0}"

// Each case breaks a single rule. CellsShort shows that the cells include underflow and overflow:
// 2 x bins plus 2 is 4, 1 y bin plus 2 is 3, so 12 cells are expected. Each axis may have at most
// 16777216 bins. HugeClaimedCells stays within that limit per axis, yet is refused for its cells.
// CountsOfAnotherHistogram shows that one histogram's keys do not carry over to the next.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistogramJsonRefuses,
    testing::Values(
        BadJson{"Truncated", HEAD "{\"name\": \"a\"", "not valid JSON"},
        BadJson{"NotOurs", "{\"histograms\": []}", "not a histogram file"},
        BadJson{"FutureVersion", "{\"format\": \"pulseflow-histograms\", \"version\": 2, \"histograms\": []}",
                "unsupported version 2"},
        BadJson{"CountsShort",
                HEAD "{\"name\": \"a\", \"kind\": \"1d\", " AXIS ", \"counts\": [1], \"underflow\": 0, "
                     "\"overflow\": 0, \"nan\": 0, " STATS "}]}",
                "histogram 0 \"a\": \"counts\" holds 1 numbers for 2 bins"},
        BadJson{"NegativeCount",
                HEAD "{\"name\": \"a\", \"kind\": \"1d\", " AXIS ", \"counts\": [1, -1], \"underflow\": 0, "
                     "\"overflow\": 0, \"nan\": 0, " STATS "}]}",
                "\"counts\" must hold non-negative integers"},
        BadJson{"FractionalCount",
                HEAD "{\"name\": \"a\", \"kind\": \"1d\", " AXIS ", \"counts\": [1, 1.5], \"underflow\": 0, "
                     "\"overflow\": 0, \"nan\": 0, " STATS "}]}",
                "\"counts\" must hold non-negative integers"},
        BadJson{"ListInCounts",
                HEAD "{\"name\": \"a\", \"kind\": \"1d\", " AXIS ", \"counts\": [1, [2]], \"underflow\": 0, "
                     "\"overflow\": 0, \"nan\": 0, " STATS "}]}",
                "\"counts\" must hold non-negative integers"},
        BadJson{"CountsNotAList",
                HEAD "{\"name\": \"a\", \"kind\": \"1d\", " AXIS ", \"counts\": 2, \"underflow\": 0, "
                     "\"overflow\": 0, \"nan\": 0, " STATS "}]}",
                "\"counts\" must be a list of counts"},
        // A key given twice counts with its last value, as in any JSON reader.
        BadJson{"CountsGivenTwiceLastNotAList",
                HEAD "{\"name\": \"a\", \"kind\": \"1d\", " AXIS ", \"counts\": [1, 1], \"counts\": {}, "
                     "\"underflow\": 0, \"overflow\": 0, \"nan\": 0, " STATS "}]}",
                "\"counts\" must be a list of counts"},
        BadJson{"CountsOfAnotherHistogram",
                HEAD "{\"name\": \"a\", \"kind\": \"1d\", " AXIS ", \"counts\": [1, 1], \"underflow\": 0, "
                     "\"overflow\": 0, \"nan\": 0, " STATS "}, {\"name\": \"b\", \"kind\": \"1d\", " AXIS
                     ", \"underflow\": 0, \"overflow\": 0, \"nan\": 0, " STATS "}]}",
                "histogram 1 \"b\": missing \"counts\""},
        BadJson{"MissingOverflow",
                HEAD "{\"name\": \"a\", \"kind\": \"1d\", " AXIS ", \"counts\": [1, 1], \"underflow\": 0, "
                     "\"nan\": 0, " STATS "}]}",
                "missing \"overflow\""},
        BadJson{"BadEdges",
                HEAD
                "{\"name\": \"a\", \"kind\": \"1d\", \"x\": {\"bins\": 2, \"edges\": [0, 2, 1]}, \"counts\": "
                "[1, 1], \"underflow\": 0, \"overflow\": 0, \"nan\": 0, " STATS "}]}",
                "increasing"},
        BadJson{"ZeroBins",
                HEAD "{\"name\": \"a\", \"kind\": \"1d\", \"x\": {\"bins\": 0, \"min\": 0, \"max\": 1}, "
                     "\"counts\": [], \"underflow\": 0, \"overflow\": 0, \"nan\": 0, " STATS "}]}",
                "unusable binning"},
        BadJson{"HugeClaimedCells",
                HEAD "{\"name\": \"a\", \"kind\": \"2d\", \"x\": {\"bins\": 16777216, \"min\": 0, "
                     "\"max\": 1}, \"y\": {\"bins\": 8, \"min\": 0, \"max\": 1}, \"cells\": [1], \"nan\": 0, "
                     "\"unpaired\": 0, \"xstats\": {\"n\": 0}, \"ystats\": {\"n\": 0}}]}",
                "cells"},
        BadJson{"LargestIntegerBins",
                HEAD "{\"name\": \"a\", \"kind\": \"1d\", \"x\": {\"bins\": 9223372036854775807, \"min\": 0, "
                     "\"max\": 1}, \"counts\": [], \"underflow\": 0, \"overflow\": 0, \"nan\": 0, " STATS
                     "}]}",
                "\"bins\" is more than 16777216"},
        BadJson{
            "LargestIntegerBinsIn2D",
            HEAD
            "{\"name\": \"a\", \"kind\": \"2d\", \"x\": {\"bins\": 9223372036854775807, \"min\": 0, "
            "\"max\": 1}, \"y\": {\"bins\": 9223372036854775807, \"min\": 0, \"max\": 1}, \"cells\": [1], "
            "\"nan\": 0, \"unpaired\": 0, \"xstats\": {\"n\": 0}, \"ystats\": {\"n\": 0}}]}",
            "\"bins\" is more than 16777216"},
        BadJson{"CellsShort",
                HEAD
                "{\"name\": \"a\", \"kind\": \"2d\", " AXIS ", \"y\": {\"bins\": 1, \"min\": 0, \"max\": 1}, "
                "\"cells\": [1, 2], \"nan\": 0, \"unpaired\": 0, \"xstats\": {\"n\": 0}, \"ystats\": {\"n\": "
                "0}}]}",
                "expected 4 x 3 cells"},
        BadJson{"UnknownKind", HEAD "{\"name\": \"a\", \"kind\": \"3d\"}]}", "\"kind\" must be"}),
    [](const auto& info) { return info.param.name; });

TEST(HistogramJson, MissingFile) {
    pfhisto::Loaded l;
    std::string error;
    // A path that cannot be opened gives exactly "path: cannot be read".
    EXPECT_FALSE(pfhisto::ReadJson("/nonexistent/histograms.json", l, error));
    EXPECT_EQ(error, "/nonexistent/histograms.json: cannot be read");
}

struct StemCase {
    const char* name;
    const char* stem;
};

// Path separators, dots, whitespace, ':' and non-ASCII bytes each become '_'. For example,
// "../../etc/passwd" gives six underscores, and "café" in UTF-8 gives two, one per byte of é. An
// empty name becomes "h", and a leading '-' gets an "h" prefix.
TEST(SafeStem, HostileNamesBecomeSafeFileNames) {
    const StemCase cases[] = {
        {"ADCValue", "ADCValue"},
        {"../../etc/passwd", "______etc_passwd"},
        {"/abs", "_abs"},
        {".", "_"},
        {"", "h"},
        {"-rf", "h-rf"},
        {"a b\tc\nd", "a_b_c_d"},
        {"x:y", "x_y"},
        {"caf\xc3\xa9", "caf__"},
        {"nul\0x", "nul"}, // a C string ends at the NUL
    };
    for (const StemCase& c : cases) EXPECT_EQ(pfhisto::SafeStem(c.name), c.stem) << c.name;
    // Long names are cut to 80 characters.
    EXPECT_EQ(pfhisto::SafeStem(std::string(300, 'a')).size(), 80u);
    // With an explicit length the NUL is part of the name, and it is replaced like any other
    // unsafe byte.
    EXPECT_EQ(pfhisto::SafeStem(std::string("a\0b", 3)), "a_b");
}

TEST(SafeStem, CollisionsGetNumbers) {
    // Stems clash regardless of case: "A_B" gets -3 after "a_b" and "a_b-2". A given name that
    // equals an assigned stem ("a_b-2") gets its own suffix, giving "a_b-2-2".
    auto stems = pfhisto::AssignStems({"a/b", "a.b", "A_B", "c", "a_b-2"});
    EXPECT_EQ(stems, (std::vector<std::string>{"a_b", "a_b-2", "A_B-3", "c", "a_b-2-2"}));
}

/// A PNG read back: size and how many pixels differ from white inside a rectangle.
struct Picture {
    // At and the counters read s without checking, so they may only be used when ok is true.
    int width = 0, height = 0;
    bool ok = false;
    cairo_surface_t* s = nullptr;
    explicit Picture(const fs::path& file) {
        s = cairo_image_surface_create_from_png(file.c_str());
        ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
        if (ok) {
            width = cairo_image_surface_get_width(s);
            height = cairo_image_surface_get_height(s);
        }
    }
    // The surface is destroyed even when loading failed, because cairo returns an error surface
    // rather than nothing.
    ~Picture() { cairo_surface_destroy(s); }
    // Each row starts stride bytes after the previous one, and each pixel is 32 bits. The mask
    // drops the top byte and keeps the red, green and blue. Callers must keep x and y inside width
    // and height.
    uint32_t at(int x, int y) const {
        auto* row =
            cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s);
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    }
    int nonWhite(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += at(x, y) != 0xFFFFFF;
        return n;
    }
    /// Pixels of a strongly coloured (not grey) shade: bars and colour-map cells, not text or axes.
    int coloured(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint32_t p = at(x, y);
                int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
                // A pixel counts as coloured when its largest and smallest channels differ by more
                // than 40. Pure greys, including black text and white, have a difference of 0.
                n += std::max({r, g, b}) - std::min({r, g, b}) > 40;
            }
        return n;
    }
};

TEST(HistogramPng, OneDimensionalPictureHasBarsTextAndAxes) {
    pftest::TempDir dir;
    Histogram1D h = Peak();
    std::string error;
    ASSERT_TRUE(pfhisto::WritePng(h, dir / "p.png", error)) << error;
    Picture p(dir / "p.png");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.width, pfhisto::kPicture1D.width);
    EXPECT_EQ(p.height, pfhisto::kPicture1D.height);
    EXPECT_GT(p.nonWhite(0, 0, p.width, 40), 200) << "title";
    EXPECT_GT(p.nonWhite(0, p.height - 60, p.width, p.height), 200) << "x labels and title";
    EXPECT_GT(p.nonWhite(0, 40, 75, p.height - 62), 100) << "y labels and title";
    // The peak at 1000 of 4096 is a coloured bar about a quarter across the plot.
    int peakX = 80 + static_cast<int>((800 - 105) * 1000.0 / 4096);
    EXPECT_GT(p.coloured(peakX - 5, 60, peakX + 5, p.height - 63), 500);
    // Pixels 600..650 of the plot stand for values of about 3536..3831, where Peak has no fills.
    EXPECT_EQ(p.coloured(80 + 600, 200, 80 + 650, p.height - 63), 0) << "no bars where there are no entries";
}

TEST(HistogramPng, TwoDimensionalPictureHasCellsAndColourScale) {
    pftest::TempDir dir;
    Histogram2D h = Matrix();
    std::string error;
    ASSERT_TRUE(pfhisto::WritePng(h, dir / "m.png", error)) << error;
    Picture p(dir / "m.png");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.width, pfhisto::kPicture2D.width);
    EXPECT_EQ(p.height, pfhisto::kPicture2D.height);
    // Plot area: x 80..680, y 62..538; the colour bar right of it.
    EXPECT_GT(p.coloured(81, 63, 679, 537), 500) << "cells";
    // The colour bar strip is 16 x 460 = 7360 pixels, so more than 6400 means most of it is
    // coloured.
    EXPECT_GT(p.coloured(700, 70, 716, 530), 16 * 400) << "colour scale";
    EXPECT_GT(p.nonWhite(0, 0, p.width, 50), 300) << "title and information line";
    // Channel 0 peaks at 300 of 4096: its cell lies near the bottom-left, nothing at top-left.
    EXPECT_GT(p.coloured(81, 538 - 50, 110, 537), 0);
    EXPECT_EQ(p.coloured(81, 63, 110, 200), 0);
}

TEST(HistogramPng, EmptyAndDegenerateHistogramsStillDraw) {
    pftest::TempDir dir;
    std::string error;
    Histogram1D empty("empty", *Axis::Uniform(0, 1, 1));
    EXPECT_TRUE(pfhisto::WritePng(empty, dir / "e.png", error)) << error;
    // This histogram has far more bins (262144) than the picture has pixels.
    Histogram1D many("many", *Axis::Uniform(0, 262144, 262144));
    for (int i = 0; i < 1000; ++i) many.Fill(i * 250);
    EXPECT_TRUE(pfhisto::WritePng(many, dir / "m.png", error)) << error;
    // The axes are extremely narrow and extremely far from zero.
    Histogram2D e2("e2", *Axis::Uniform(-1e-9, 1e-9, 3), *Axis::Uniform(1e12, 2e12, 7));
    EXPECT_TRUE(pfhisto::WritePng(e2, dir / "e2.png", error)) << error;
    // A name with bytes that are not UTF-8 must not break the text drawing.
    Histogram1D odd(std::string("bad\xff\xfe name"), *Axis::Uniform(0, 1, 1));
    EXPECT_TRUE(pfhisto::WritePng(odd, dir / "o.png", error)) << error;
    // Each picture written must also load back as a valid PNG.
    for (const char* f : {"e.png", "m.png", "e2.png", "o.png"}) EXPECT_TRUE(Picture(dir / f).ok) << f;
}

TEST(HistogramPng, UnwritableFileIsAnError) {
    std::string error;
    Histogram1D h("h", *Axis::Uniform(0, 1, 1));
    EXPECT_FALSE(pfhisto::WritePng(h, "/nonexistent/dir/h.png", error));
    // The error names the path and says it cannot be written.
    EXPECT_NE(error.find("/nonexistent/dir/h.png: cannot write"), std::string::npos) << error;
}

TEST(HistogramFolder, WritesEveryFileAndTheGalleryLinksThem) {
    pftest::TempDir dir;
    Histogram1D a = Peak();
    // The stem of "../x/<script>" is "___x__script_". The test also checks that nothing is written
    // outside the folder and that the name is escaped in the HTML.
    Histogram1D hostile("../x/<script>", *Axis::Uniform(0, 1, 2));
    hostile.Fill(0.5);
    Histogram2D m = Matrix();
    pfhisto::Collection c{"Run 7", {&hostile, &a}, {&m}};
    std::string error;
    fs::path out = dir / "new" / "folder";
    // WriteFolder must create the missing "new" and "folder" directories.
    ASSERT_TRUE(pfhisto::WriteFolder(out, c, error)) << error;
    for (const char* f :
         {"histograms.json", "index.html", "ADCValue.csv", "ADCValue.png", "ADCValue.thumb.png",
          "___x__script_.csv", "___x__script_.png", "___x__script_.thumb.png", "ADCChannel_ADCValue.png",
          "ADCChannel_ADCValue.csv", "ADCChannel_ADCValue.thumb.png"})
        EXPECT_TRUE(fs::exists(out / f)) << f;
    size_t files = 0;
    for (auto& e : fs::directory_iterator(out)) {
        ++files;
        EXPECT_EQ(e.path().extension() == ".part", false) << e.path();
    }
    // 11 files: histograms.json and index.html, plus a CSV, a PNG and a thumbnail for each of the
    // three histograms.
    EXPECT_EQ(files, 11u);
    EXPECT_FALSE(fs::exists(dir / "x"));
    std::string html = pftest::ReadFile(out / "index.html");
    // The gallery shows the thumbnails, each linking its full picture.
    EXPECT_NE(html.find("<a href=\"ADCValue.png\"><img src=\"ADCValue.thumb.png\""), std::string::npos);
    EXPECT_NE(html.find("href=\"ADCChannel_ADCValue.csv\""), std::string::npos);
    EXPECT_NE(html.find("../x/&lt;script&gt;"), std::string::npos);
    // The raw tag must never reach the gallery, only its escaped form.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    // The JSON names each histogram's files.
    pfhisto::Loaded l;
    ASSERT_TRUE(pfhisto::ReadJson(out / "histograms.json", l, error)) << error;
    std::string json = pftest::ReadFile(out / "histograms.json");
    // Each histogram's JSON entry names its stem as "file".
    EXPECT_NE(json.find("\"file\": \"___x__script_\""), std::string::npos);
}

TEST(HistogramFolder, AGroupIsShownTogetherInChannelOrder) {
    pftest::TempDir dir;
    std::vector<Histogram1D> members;
    // The members are created out of order on purpose. The gallery must sort them by channel
    // number (1, 2, 10), not by text, where "10" would come before "2".
    for (int ch : {10, 2, 1})
        members.emplace_back("V[C=" + std::to_string(ch) + "]", *Axis::Uniform(0, 1, 2));
    Histogram1D weighted("x weighted by w", *Axis::Uniform(0, 1, 2));
    weighted.EnableWeights("w");
    pfhisto::Collection c{"g", {&weighted}, {}};
    for (Histogram1D& m : members) {
        m.group = "V by C";
        c.h1.push_back(&m);
    }
    std::string error;
    ASSERT_TRUE(pfhisto::WriteFolder(dir / "out", c, error, {false})) << error;
    const std::string html = pftest::ReadFile(dir / "out" / "index.html");
    const size_t heading = html.find("<h2>V by C &middot; 3 histograms</h2>");
    ASSERT_NE(heading, std::string::npos) << html;
    const size_t c1 = html.find("V[C=1]"), c2 = html.find("V[C=2]"), c10 = html.find("V[C=10]");
    // The group heading comes first and counts its 3 members.
    EXPECT_TRUE(heading < c1 && c1 < c2 && c2 < c10) << "members after their heading, in channel order";
    EXPECT_LT(html.find("x weighted by w"), heading) << "ungrouped histograms first";
    // A weighted histogram is labelled with its weight title.
    EXPECT_NE(html.find("weighted by w</small>"), std::string::npos);
}

TEST(HistogramFolder, WithoutPicturesAndWithNothing) {
    pftest::TempDir dir;
    Histogram1D a = Peak();
    std::string error;
    // With pictures turned off, the CSV is still written, but there is no PNG and no img tag in
    // the gallery.
    ASSERT_TRUE(pfhisto::WriteFolder(dir / "a", {"", {&a}, {}}, error, {.pictures = false})) << error;
    EXPECT_TRUE(fs::exists(dir / "a" / "ADCValue.csv"));
    EXPECT_FALSE(fs::exists(dir / "a" / "ADCValue.png"));
    EXPECT_EQ(pftest::ReadFile(dir / "a" / "index.html").find("<img"), std::string::npos);
    ASSERT_TRUE(pfhisto::WriteFolder(dir / "b", {}, error)) << error;
    // An empty collection still gives a gallery, which says that nothing was filled.
    EXPECT_NE(pftest::ReadFile(dir / "b" / "index.html").find("No histogram was filled."), std::string::npos);
}

TEST(HistogramFolder, FolderThatCannotBeCreated) {
    pftest::TempDir dir;
    pftest::WriteFile(dir / "file", "x");
    Histogram1D a = Peak();
    std::string error;
    // A regular file in the path blocks the folder from being created, and this must be reported
    // as an error.
    EXPECT_FALSE(pfhisto::WriteFolder(dir / "file" / "sub", {"", {&a}, {}}, error));
    EXPECT_NE(error.find("cannot create the folder"), std::string::npos) << error;
}

} // namespace

// Run labels and run numbers in file names.
#include <pulseflow/core/RunInfo.h>

#include <gtest/gtest.h>

namespace {

using pf::RunInput;

struct LabelCase {
    const char* name;
    std::vector<RunInput> inputs;
    const char* label;
    friend void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
};

// Labels sort run numbers, fold repeats and join three or more consecutive numbers into a range.
// Files without a number (-1) show their last path part once each. Past eight items the rest are
// counted, as in "and 2 more".
const LabelCase kLabels[] = {
    {"Nothing", {}, ""},
    {"OneRun", {{"a/run00042.mid.gz", 42}}, "Run 42"},
    {"OneRunInParts", {{"run42sub0.mid", 42}, {"run42sub1.mid", 42}}, "Run 42"},
    {"TwoRuns", {{"x", 43}, {"y", 42}}, "Runs 42, 43"},
    {"ARange", {{"a", 40}, {"b", 41}, {"c", 42}, {"d", 50}}, "Runs 40-42, 50"},
    {"OnlyARange", {{"a", 7}, {"b", 8}, {"c", 9}}, "Runs 7-9"},
    {"FilesWithoutNumbers", {{"/data/calib.mid", -1}, {"pipein://cat x.mid", -1}}, "calib.mid, x.mid"},
    {"RunsAndFiles", {{"a", 3}, {"/d/calib.mid", -1}, {"/e/calib.mid", -1}}, "Run 3, calib.mid"},
    {"Long",
     {{"a", 1},
      {"b", 3},
      {"c", 5},
      {"d", 7},
      {"e", 9},
      {"f", 11},
      {"g", 13},
      {"h", 15},
      {"i", 17},
      {"j", 19}},
     "Runs 1, 3, 5, 7, 9, 11, 13, 15 and 2 more"},
};

class RunLabels : public testing::TestWithParam<LabelCase> {};

TEST_P(RunLabels, Read) {
    EXPECT_EQ(pf::RunLabel(GetParam().inputs), GetParam().label);
}

// Case names become test names, so they must be valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, RunLabels, testing::ValuesIn(kLabels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunNumberFromFileName, TakesTheDigitsAfterRun) {
    // Digits directly after "run" or "Run" in the file's own name give the number. "run" after a
    // letter, no digits, a letter before the digits, or a number too large all give -1.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"run00042.mid.gz", 42},
        {"/data/run00407sub0000.mid.lz4", 407},
        {"k600_run626.mid", 626},
        {"Run17.mid", 17},
        {"/runs/data/run5.mid", 5}, // the folder does not count
        {"/run7/data.mid", -1},
        {"overrun12.mid", -1}, // "run" inside a word
        {"run.mid", -1},
        {"runX12.mid", -1},
        {"calib.mid", -1},
        {"run99999999999999999999.mid", -1}, // too large
        {"", -1},
    };
    for (const auto& [name, run] : cases) EXPECT_EQ(pf::RunNumberFromFileName(name), run) << name;
}

} // namespace

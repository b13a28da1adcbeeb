// The parts of the VF48 decoder on their own: bank-name patterns, reassembly, word decoding,
// waveform analysis, clock correction, sync tables and the group buffer.
#include <pulseflow/boards/VF48Words.h>
#include <pulseflow/pulsegram/Pulsegram.h>
#include <pulseflow/testing/TestSupport.h>
#include <pulseflow/vf48/BankPattern.h>
#include <pulseflow/vf48/ClockCorrection.h>
#include <pulseflow/vf48/GroupBuffer.h>
#include <pulseflow/vf48/Reassembler.h>
#include <pulseflow/vf48/VFHitGroup.h>
#include <pulseflow/vf48/WaveformAnalysis.h>
#include <pulseflow/vf48/WordDecoder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace w = boards::vf48;
using vf48::BankPattern;

namespace {

constexpr std::uint32_t kHeader = 0x80000007;  // event header, trigger 7
constexpr std::uint32_t kTrailer = 0xE0000007; // event trailer, trigger 7

/// Decodes `words` as one module event into a fresh buffer.
struct Decoded {
    // A fresh buffer for each decode, so the hits of one word list never meet those of another.
    vf48::GroupBuffer groups;
    int consumed = 0;
    std::string out, err;

    Decoded(std::vector<std::uint32_t> words, vf48::Layout layout = vf48::Layout::kVF48, int module = 0,
            std::vector<short> params = {}, const vf48::ClockCorrection* clocks = nullptr,
            std::uint64_t window = 0, bool exactPedestal = false) {
        // With the default window of 0, only hits with the same corrected time share a group.
        groups.window = window;
        vf48::DecodeSetup setup;
        setup.layout = layout;
        setup.module = module;
        setup.groups = &groups;
        setup.clocks = clocks;
        // The analysis pointer refers to the constructor's own parameter. It stays valid because
        // the decode runs inside the constructor.
        setup.analysis = &params;
        setup.exactPedestal = exactPedestal;
        // Catches file descriptor 2 so the "EE:" messages written to stderr land in err, while
        // StdoutOf catches stdout into out.
        pftest::CaptureFd capErr(2);
        out = pftest::StdoutOf(
            [&] { consumed = vf48::DecodeModuleEvent(words.data(), static_cast<int>(words.size()), setup); });
        err = capErr.finish();
    }
    const VFHitGroup& only() const {
        // Checks that the decode built exactly one group before handing out the first.
        EXPECT_EQ(groups.groups.size(), 1u);
        return groups.groups.front();
    }
};

} // namespace

// ---- Bank-name patterns ----

struct PatternCase {
    const char* name;
    const char* pattern;
    int encoding;
};

TEST(VF48BankPattern, BuildsPatternAndEncoding) {
    // The stored pattern keeps four bank-name characters after each "%<n>d" or "%<n>x" is expanded
    // to n '%' signs. "WF%2d" becomes "WF%%" with decimal encoding.
    const PatternCase cases[] = {
        {"WF%2d", "WF%%", BankPattern::kDecimal},
        {"VF%d", "VF%", BankPattern::kDecimal},
        {"VF%3d", "VF%%", BankPattern::kDecimal}, // clipped to the fourth character
        {"WF%2x", "WF%%", BankPattern::kHexadecimal},
        {"VF48", "VF48", BankPattern::kNone},
        {"", "", BankPattern::kNone},
        {"ABCDEFG", "ABCD", BankPattern::kNone},
        {"ABCD%1d", "ABCD", BankPattern::kNone}, // placeholder after the fourth character
        {"%4d", "%%%%", BankPattern::kDecimal},
        {"W%0dX", "W%X", BankPattern::kDecimal}, // 0 digits become 1; the name goes on after it
        {"VF%2", "VF%2", BankPattern::kNone},    // no d or x: taken literally
        {"W%-2d", "W%", BankPattern::kDecimal},  // a count below 1 becomes 1
        {"%99999999999999d", "%%%%", BankPattern::kDecimal},
    };
    for (const PatternCase& c : cases) {
        BankPattern p;
        // Setting a longer name first shows that each Set replaces the whole pattern rather than
        // overwriting part of it.
        p.Set("XXXX"); // a previous value must not leak through
        p.Set(c.name);
        EXPECT_STREQ(p.pattern(), c.pattern) << c.name;
        EXPECT_EQ(p.encoding(), c.encoding) << c.name;
    }
    BankPattern p;
    // A null name is accepted and leaves an empty pattern, which Compare treats as matching every
    // bank.
    p.Set(nullptr);
    EXPECT_STREQ(p.pattern(), "");
}

struct CompareCase {
    const char* pattern;
    const char* bank; // four characters
    bool matches;
    int module;
};

TEST(VF48BankPattern, ComparesBankNamesAndReadsModuleNumbers) {
    // Module numbers are read digit by digit as character minus '0'. A bank name without a
    // placeholder matches with module -1.
    const CompareCase cases[] = {
        {"WF%2d", "WF03", true, 3},
        {"WF%2d", "WF15", true, 15},
        {"WF%2d", "WF16", true, 16}, // matches; the decoder refuses it
        {"WF%2d", "WX03", false, -1},
        {"WF%2x", "WF12", true, 12},    // digits read in decimal whatever the encoding
        {"WF%2x", "WF0A", true, 17},    // 'A' - '0' is 17
        {"WF%2d", "WF\0\0", false, -1}, // a bank name shorter than the pattern
        {"VF%d", "VF1X", true, 1},      // the pattern ends after three characters
        {"VF48", "VF48", true, -1},
        {"VF48", "VF49", false, -1},
        {"", "ANY1", true, -1}, // empty pattern takes every bank
    };
    for (const CompareCase& c : cases) {
        BankPattern p;
        p.Set(c.pattern);
        const BankPattern::Match m = p.Compare(c.bank);
        EXPECT_EQ(m.matches, c.matches) << c.pattern << " " << std::string(c.bank, 4);
        // A module number means something only on a match, so it is checked only there.
        if (c.matches) {
            EXPECT_EQ(m.module, c.module) << c.pattern << " " << std::string(c.bank, 4);
        }
    }
}

// ---- Reassembly ----

struct ReassemblyCase {
    const char* what;
    std::vector<std::uint32_t> in;
    std::vector<std::uint32_t> out;
};

TEST(VF48Reassembly, GathersGroupRunsInOrder) {
    const std::uint32_t W1 = 0x00010001, W2 = 0x00020002, W3 = 0x00030003, W4 = 0x00040004;
    // The output lists group 0's run first, then each group's runs in order. An event header
    // survives only from the first run and the last trailer only at the end.
    const ReassemblyCase cases[] = {
        {"group 0 first, then both runs of group 1",
         {w::GroupMarker(1), W1, W2, w::GroupMarker(0), W3, w::GroupMarker(1), W4},
         {W3, W1, W2, W4}},
        {"channel header gets its group", {w::GroupMarker(5), 0xC0000003}, {0xC0000053}},
        {"first event header only, last trailer at the end",
         {w::GroupMarker(1), 0x80000002, 0xE0000002, W1, w::GroupMarker(0), 0x80000001, W2, 0xE0000001},
         {0x80000001, W2, W1, 0xE0000002}},
        {"own marker inside a run is skipped", {w::GroupMarker(2), W1, w::GroupMarker(2), W2}, {W1, W2}},
        {"fill ends a run; words outside runs are dropped",
         {W4, w::GroupMarker(0), W1, 0xFFFFFFFF, W2, w::GroupMarker(3), W3},
         {W1, W3}},
        {"markers of groups above 5 start no run", {w::GroupMarker(6), W1, w::GroupMarker(4), W2}, {W2}},
        {"no markers: unchanged", {0x80000001, W1, W2, 0xE0000001}, {0x80000001, W1, W2, 0xE0000001}},
        {"markers without words: unchanged",
         {w::GroupMarker(0), w::GroupMarker(1)},
         {w::GroupMarker(0), w::GroupMarker(1)}},
    };
    vf48::Reassembler r;
    for (const ReassemblyCase& c : cases) {
        std::vector<std::uint32_t> data = c.in;
        const int n = r.Run(data.data(), static_cast<int>(data.size()));
        // Reassembly works in place and never grows the data, so n can be no larger than the input
        // count.
        ASSERT_LE(n, static_cast<int>(data.size())) << c.what;
        EXPECT_EQ(std::vector<std::uint32_t>(data.begin(), data.begin() + n), c.out) << c.what;
        // Reassembling the result again changes nothing.
        std::vector<std::uint32_t> again(data.begin(), data.begin() + n);
        // Running a second time on the result must give the same words, since no markers remain in
        // it.
        const int m = r.Run(again.data(), n);
        EXPECT_EQ(std::vector<std::uint32_t>(again.begin(), again.begin() + m), c.out) << c.what;
    }
}

TEST(VF48Reassembly, ClipsToTheLimitWithoutOverflow) {
    // A run longer than the buffer: only the first kMaxWords words are looked at.
    std::vector<std::uint32_t> data(vf48::Reassembler::kMaxWords + 50, 0x00010001);
    data[0] = w::GroupMarker(0);
    data.back() = 0xE0000001; // beyond the limit: never seen
    vf48::Reassembler r;
    const int n = r.Run(data.data(), static_cast<int>(data.size()));
    // Of the kMaxWords words read, the leading marker is dropped, which leaves kMaxWords - 1 data
    // words.
    EXPECT_EQ(n, vf48::Reassembler::kMaxWords - 1);
    EXPECT_EQ(data[static_cast<std::size_t>(n - 1)], 0x00010001u);
    // A null buffer returns the count unchanged, and a negative count returns 0.
    EXPECT_EQ(r.Run(nullptr, 5), 5);
    EXPECT_EQ(r.Run(data.data(), -3), 0);
}

// ---- Word decoding ----

struct FieldCase {
    const char* what;
    std::uint32_t word;
    std::uint32_t (*field)(std::uint32_t);
    std::uint32_t value;
};

TEST(VF48Words, ExtractorsReadOneFieldEach) {
    // Alternating bits in the field read, the neighbouring fields full.
    const FieldCase cases[] = {
        {"type", w::Charge(0xFFFF), w::Type, w::kHardware},
        {"trigger", w::EventTrailer(0xAAAAAA), w::Trigger, 0xAAAAAA},
        {"time-stamp half", w::TimeStampHigh(0x555555FFFFFF), w::StampHalf, 0x555555},
        {"CFD time", w::CfdTime(0xAAAAAA), w::CfdValue, 0xAAAAAA},
        {"hardware sub-type", w::WidthPedestal(0xFFF, 0xFFF), w::HardwareSubType, w::kWidthPedestal},
        {"hardware value", 0x5FAAAAAA, w::HardwareValue, 0xAAAAAA},
        {"16-bit charge", 0x5FFFAAAA, w::Charge16, 0xAAAA},
        {"peak time", w::PeakTimeHeight(0x2AA, 0x3FFF), w::PeakTime, 0x2AA},
        {"pulse height", w::PeakTimeHeight(0x3FF, 0x2AAA), w::PulseHeight, 0x2AAA},
        {"width", w::WidthPedestal(0xAAA, 0xFFF), w::Width, 0xAAA},
        {"pedestal sum", w::WidthPedestal(0xFFF, 0xAAA), w::PedestalSum, 0xAAA},
        {"first sample", 0x0FFFFEAA, w::FirstSample, 0x2AA},
        {"second sample", 0x0EAAFFFF, w::SecondSample, 0x2AA},
        {"first TIGRESS sample", w::TigressSamples(0x2AAA, 0x3FFF), w::TigressFirstSample, 0x2AAA},
        {"second TIGRESS sample", w::TigressSamples(0x3FFF, 0x2AAA) | 0xF0000000, w::TigressSecondSample,
         0x2AAA},
        {"channel in group", w::ChannelHeader(0xA, 7), w::ChannelInGroup, 0xA},
        {"group", w::ChannelHeader(0xF, 5), w::Group, 5},
        {"channel in module", w::ChannelHeader(3, 5), w::ModuleChannel, 43},
        {"group set in a run", w::WithGroup(w::ChannelHeader(3), 5), w::ModuleChannel, 43},
        {"TIGRESS module byte", w::TigressChannelHeader(0xAA, 0xFF), w::TigressModuleByte, 0xAA},
        {"TIGRESS channel code", w::TigressChannelHeader(0xFF, 0xAA), w::TigressCode, 0xAA},
    };
    for (const FieldCase& c : cases) EXPECT_EQ(c.field(c.word), c.value) << c.what;
    // Splitting a 48-bit stamp into its low and high words and joining the halves again must give
    // back the same value.
    EXPECT_EQ(w::JoinStamp(w::StampHalf(w::TimeStampLow(0xABCDEF123456)),
                           w::StampHalf(w::TimeStampHigh(0xABCDEF123456))),
              0xABCDEF123456u);
    EXPECT_EQ(w::PedestalOfSum(0xFFF), 1170u); // 4095 x 4 / 14 in integers
}

TEST(VF48Words, TimeStampPairAndCfdTime) {
    // Time stamps 0x10 then 2 give t = 2 x 2^24 + 0x10; the CFD word adds 5.
    Decoded d({kHeader, w::TimeStampLow(0x10), 0xA0000002, w::ChannelHeader(3, 5), w::CfdTime(5), kTrailer},
              vf48::Layout::kVF48, 2);
    // Module 2 makes the channel 8 x 5 + 3 + 48 x 2 = 139. The group opens and closes at the stamp
    // itself, so its range is {t, t}.
    const std::uint64_t t = 2 * (std::uint64_t{1} << 24) + 0x10;
    EXPECT_EQ(d.consumed, 6);
    const VFHitGroup& g = d.only();
    EXPECT_EQ(g.channel, std::vector<short>{139}); // 8 x 5 + 3 + 48 x 2
    EXPECT_EQ(g.cfdTime, std::vector<std::uint64_t>{t + 5});
    EXPECT_EQ(g.time, std::vector<std::uint64_t>{0}); // the VF48 layout takes its time from the peak word
    EXPECT_EQ(g.timeRange, (std::vector<std::uint64_t>{t, t}));
    EXPECT_EQ(d.groups.newest, t);
}

struct HardwareCase {
    const char* what;
    std::uint32_t word;
    std::uint64_t time;
    short height, width, charge;
    float pedestal;
    std::string err;
};

TEST(VF48Words, HardwareValues) {
    const std::uint64_t t = 1000;
    // The stamp pair puts the time base at 1000. Only the peak word sets a time, so words of the
    // other sub-types leave the time at 0.
    const HardwareCase cases[] = {
        {"peak time 1023 is reported, used all the same", 0x510003FF, t + 1023, 0, 0, 0, 0.0f,
         "EE: nonsensical time value: 3ff -> 3ff : 1023\n"},
        {"peak time 500 is fine", w::PeakTimeHeight(500, 0x3FFF), t + 500, 0x3FFF, 0, 0, 0.0f, ""},
        {"bits above the peak time's ten are the height", 0x51ABCDFF, t + 0x1FF, 0x2AF3, 0, 0, 0.0f,
         "EE: nonsensical time value: abcdff -> 1ff : 511\n"},
        {"width and pedestal", w::WidthPedestal(10, 14), 0, 0, 10, 0, 4.0f, ""},
        {"pedestal in integer arithmetic", w::WidthPedestal(0xFFF, 0xFFF), 0, 0, 0xFFF, 0, 1170.0f, ""},
        {"charge is signed 16-bit", 0x5012FFFF, 0, 0, 0, -1, 0.0f, ""},
        {"other sub-types carry nothing", 0x53FFFFFF, 0, 0, 0, 0, 0.0f, ""},
    };
    for (const HardwareCase& c : cases) {
        // One time-stamp pair: 1000 in the low half, 0 in the high half.
        Decoded d({w::TimeStampLow(t), w::TimeStampHigh(t), w::ChannelHeader(0), c.word, kTrailer});
        const VFHitGroup& g = d.only();
        EXPECT_EQ(g.time[0], c.time) << c.what;
        EXPECT_EQ(g.pulseHeight[0], c.height) << c.what;
        EXPECT_EQ(g.width[0], c.width) << c.what;
        EXPECT_EQ(g.charge[0], c.charge) << c.what;
        EXPECT_EQ(g.pedestal[0], c.pedestal) << c.what;
        EXPECT_EQ(d.err, c.err) << c.what;
    }
}

TEST(VF48Words, SamplesInBothLayouts) {
    // In the VF48 layout each word carries two samples. The second word shows that bits above a
    // sample's ten are not part of it.
    Decoded vf({w::ChannelHeader(1), 0x03FF0001, 0x0FFF0C00, kTrailer});
    EXPECT_EQ(vf.only().signal[0], (std::vector<short>{1, 1023, 0, 1023}));
    // The TIGRESS layout with module -1: each sample word yields two 14-bit samples in order, 5,
    // 9, 0x3FFF, 0.
    Decoded tig(
        {0, w::TigressChannelHeader(1, 0), w::TigressSamples(5, 9), w::TigressSamples(0x3FFF, 0), kTrailer},
        vf48::Layout::kTigress, -1);
    EXPECT_EQ(tig.only().signal[0], (std::vector<short>{5, 9, 0x3FFF, 0}));
}

struct TigressChannelCase {
    std::uint32_t moduleByte, code;
    short channel;
    bool negativeMessage;
};

TEST(VF48Words, ChannelNumbersInTheTigressLayout) {
    const TigressChannelCase cases[] = {
        {1, 0, 0, false},     // c = 0
        {3, 20, 16, false},   // c = 2 + 20 = 22 -> 22 - 6
        {101, 50, 76, false}, // c = 150 > 127 -> 118 -> 118 - 6 x 7
        {0, 3, 2, true},      // module byte 0: m = -1, c = 2
        {0, 0, -1, true},     // c = -1; the division truncates toward zero
    };
    for (const TigressChannelCase& c : cases) {
        Decoded d({w::TigressChannelHeader(c.moduleByte, c.code), w::TigressCharge(0x8001), kTrailer},
                  vf48::Layout::kTigress, -1);
        const VFHitGroup& g = d.only();
        EXPECT_EQ(g.channel[0], c.channel) << c.moduleByte << " " << c.code;
        // The TIGRESS charge word is read as a signed 16-bit value, as the expected -32767 shows.
        EXPECT_EQ(g.charge[0], static_cast<short>(-32767));
        EXPECT_EQ(d.out, c.negativeMessage ? "Negative module ID for TIGRESS data!\n" : "") << c.moduleByte;
    }
}

struct NumberingCase {
    std::uint32_t moduleByte, code;
    int module;
    int flatChannel; // the decoder's
    int channel;     // the Pulsegram's
};

// The decoder's flat channel and the Pulsegram's channel differ for most codes, while the module
// number agrees. Both numberings are checked against one header word.
TEST(VF48Words, TigressChannelNumbersOfTheDecoderAndThePulsegram) {
    const NumberingCase cases[] = {
        {1, 0x00, 0, 0, 0},          // module 0: both alike
        {1, 0x99, 0, 79, 79},        // above 127: 0x20 off, then 0x79 read as 79
        {3, 0x20, 2, 22, 20},        // 2 + 0x20 = 0x22
        {0x0A, 0x09, 9, 12, 9},      // 9 + 9 = 0x12, read as 12
        {0x10, 0x79, 15, 68, 79},    // 15 + 0x79 = 136 > 127 -> 104 = 0x68
        {0, 0x03, -1, 2, 3},         // module byte 0: module -1
        {0, 0x00, -1, -1, 0},        // the division truncates toward zero
        {0xFF, 0xFF, 254, 303, 145}, // the largest of each
    };
    for (const NumberingCase& c : cases) {
        std::vector<std::uint32_t> words = {w::TigressChannelHeader(c.moduleByte, c.code),
                                            w::TigressCharge(1), kTrailer};
        const w::TigressNumbers n = w::TigressChannel(words[0]);
        EXPECT_EQ(n.module, c.module) << std::hex << words[0];
        EXPECT_EQ(n.flatChannel, c.flatChannel) << std::hex << words[0];
        EXPECT_EQ(n.channel, c.channel) << std::hex << words[0];

        Decoded d(words, vf48::Layout::kTigress, -1);
        EXPECT_EQ(d.only().channel[0], c.flatChannel) << std::hex << words[0];

        // The Pulsegram is created with new and handed back through release(), not delete.
        Pulsegram* p = new Pulsegram;
        p->DecodeFromData(words.data(), static_cast<int>(words.size()));
        ASSERT_EQ(p->GetChannels().size(), 1u) << std::hex << words[0];
        EXPECT_EQ(p->GetChannels()[0]->GetChannel(), c.channel) << std::hex << words[0];
        EXPECT_EQ(p->GetModuleNr(), c.module) << std::hex << words[0];
        p->release();
    }
}

TEST(VF48Words, TigressCfdSetsTimeToo) {
    Decoded d(
        {w::TimeStampLow(40), w::TimeStampHigh(0), w::TigressChannelHeader(1, 2), w::CfdTime(7), kTrailer},
        vf48::Layout::kTigress, -1);
    // In the TIGRESS layout the CFD word sets time as well as cfdTime: 40 + 7 = 47. In the VF48
    // layout time stays 0.
    EXPECT_EQ(d.only().cfdTime[0], 47u);
    EXPECT_EQ(d.only().time[0], 47u);
}

TEST(VF48Words, HitsOpenOnlyOnDataWords) {
    // Header after header: only the second opens a hit. Data before any header go nowhere.
    Decoded d({w::CfdTime(9), w::Samples(7, 7), w::ChannelHeader(1), w::ChannelHeader(2), w::TimeStampLow(0),
               w::ChannelHeader(4), w::Charge(3), w::ChannelHeader(5), kTrailer});
    const VFHitGroup& g = d.only();
    EXPECT_EQ(g.channel, std::vector<short>{4});
    EXPECT_EQ(g.charge, std::vector<short>{3});
    EXPECT_EQ(g.cfdTime, std::vector<std::uint64_t>{0});
    EXPECT_TRUE(g.signal[0].empty());

    // With no channel header at all, no group is created.
    Decoded none({w::CfdTime(9), w::Samples(7, 7), kTrailer});
    EXPECT_TRUE(none.groups.groups.empty());
}

TEST(VF48Words, StopsAfterTheTrailer) {
    // The count of words consumed includes the trailer and stops there. Without a trailer every
    // word is consumed, and an empty list consumes none.
    Decoded d({w::ChannelHeader(0), w::Charge(1), kTrailer, w::ChannelHeader(1), w::Charge(2)});
    EXPECT_EQ(d.consumed, 3);
    EXPECT_EQ(d.only().channel, std::vector<short>{0});
    Decoded all({w::ChannelHeader(0), w::Charge(1)});
    EXPECT_EQ(all.consumed, 2);
    EXPECT_EQ(Decoded({}, vf48::Layout::kVF48).consumed, 0);
}

TEST(VF48Words, CorrectionRunsAfterTheSecondStampOnly) {
    vf48::ClockCorrection clocks;
    // ReadSyncTable parses the bare "module offset" lines. The same offset is then loaded into
    // clocks through the file reader, which needs the two comment lines.
    std::istringstream table("1 100\n");
    std::map<short, std::int32_t> offsets;
    vf48::ClockCorrection::ReadSyncTable(table, offsets);
    ASSERT_EQ(offsets.size(), 1u);
    // Build the correction through its file reader (offset 100 for module 1).
    pftest::TempDir dir;
    pftest::WriteFile(dir / "t_reltimes.dat", "# Synchronized to module 0\n# Module\ttime\n1\t100\n");
    pftest::StdoutOf([&] { clocks.ReadSyncFile((dir / "t_reltimes.dat").string(), "dec"); });

    Decoded pair({w::TimeStampLow(5), w::TimeStampHigh(0), w::ChannelHeader(0), w::Charge(1), kTrailer},
                 vf48::Layout::kVF48, 1, {}, &clocks);
    // With both halves of the stamp seen, the offset of module 1 is added: 5 + 100 = 105. A single
    // stamp or none leaves the time uncorrected.
    EXPECT_EQ(pair.only().start(), 105u);
    Decoded single({w::TimeStampLow(5), w::ChannelHeader(0), w::Charge(1), kTrailer}, vf48::Layout::kVF48, 1,
                   {}, &clocks);
    EXPECT_EQ(single.only().start(), 5u);
    Decoded none({w::ChannelHeader(0), w::Charge(1), kTrailer}, vf48::Layout::kVF48, 1, {}, &clocks);
    EXPECT_EQ(none.only().start(), 0u);
}

// ---- Waveform analysis ----

namespace {

/// Sample words for `samples` (an even number of them).
std::vector<std::uint32_t> SampleWords(const std::vector<int>& samples) {
    std::vector<std::uint32_t> words;
    // The loop stops before a lone last sample, so an odd count drops the final value.
    for (std::size_t j = 0; j + 1 < samples.size(); j += 2)
        words.push_back(
            w::Samples(static_cast<std::uint32_t>(samples[j]), static_cast<std::uint32_t>(samples[j + 1])));
    return words;
}

/// One hit with `samples` at time base `t`, decoded, released as the decoder releases a group, and
/// analysed with `params`.
struct Analysed {
    VFHitGroup g;
    std::vector<short> params;
    std::string out;

    Analysed(const std::vector<int>& samples, std::vector<short> p, std::uint64_t t = 1000,
             bool exact = false)
        : params(std::move(p)) {
        // The stamp value t goes into both words, and each word takes its own half. For t = 1000
        // the high half is 0, so the group starts at 1000.
        std::vector<std::uint32_t> words = {w::TimeStampLow(t), w::TimeStampHigh(t), w::ChannelHeader(0)};
        for (std::uint32_t x : SampleWords(samples)) words.push_back(x);
        words.push_back(kTrailer);
        Decoded d(words, vf48::Layout::kVF48, 0, params, nullptr, 0, exact);
        // The group is copied out before the Decoded, and its buffer, go out of scope.
        g = d.only();
        out = pftest::StdoutOf([&] {
            // Same order as the decoder's SendGroups: ReleaseStep first, then AnalyzeSignal, and
            // only when analysis is on.
            if (vf48::AnalysisOn(params)) {
                vf48::ReleaseStep(g, g.start(), exact);
                vf48::AnalyzeSignal(g, params, "dec");
            }
        });
    }
};

std::vector<int> Repeat(int value, int n) {
    return std::vector<int>(static_cast<std::size_t>(n), value);
}
std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(VF48Waveform, ModesCreateTheirFields) {
    struct Case {
        std::vector<short> p;
        std::size_t basic, mwd, smoothing;
    };
    // An empty list turns analysis off. One value, or four values, gives only the basic fields,
    // three values add MWD, and two add smoothing.
    const Case cases[] = {
        {{}, 0, 0, 0},     {{0}, 1, 0, 0},    {{-1}, 1, 0, 0},         {{50, 100, 400}, 1, 1, 0},
        {{3, 1}, 1, 0, 1}, {{0, 5}, 1, 0, 1}, {{1, 2, 3, 4}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        Analysed a(Concat(Repeat(100, 30), {200, 600, 1000, 800}), c.p);
        EXPECT_EQ(a.g.wfTime.size(), c.basic);
        EXPECT_EQ(a.g.wfCfdTime.size(), c.basic);
        EXPECT_EQ(a.g.wfPheight.size(), c.basic);
        EXPECT_EQ(a.g.wfMaxPos.size(), c.basic);
        EXPECT_EQ(a.g.wfPed.size(), c.basic);
        EXPECT_EQ(a.g.wfMwd.size(), c.mwd);
        EXPECT_EQ(a.g.sTime.size(), c.smoothing);
        EXPECT_EQ(a.g.sPheight.size(), c.smoothing);
    }
    // First value 0: the fields exist and stay 0; nothing is computed and nothing written.
    Analysed zero(Concat(Repeat(100, 30), {200, 600, 1000, 800}), {0, 5});
    EXPECT_EQ(zero.g.wfPed[0], 0.0f);
    EXPECT_EQ(zero.g.wfPheight[0], 0);
    EXPECT_EQ(zero.g.sTime[0], 0u);
    EXPECT_EQ(zero.out, "");
}

TEST(VF48Waveform, PedestalMaximumAndCrossing) {
    // 30 x 100 gives 30 x (100 / 30) = 90; maximum 1000 at 32; threshold (1000 - 90) x 0.8 = 728,
    // first exceeded at 32 (910), not at 31 (510).
    Analysed a(Concat(Repeat(100, 30), {200, 600, 1000, 800}), {-1}, 1000);
    EXPECT_EQ(a.g.wfPed[0], 90.0f);
    EXPECT_EQ(a.g.wfPheight[0], 1000);
    EXPECT_EQ(a.g.wfMaxPos[0], 32);
    EXPECT_EQ(a.g.wfTime[0], 32u); // time base + 32, relative to the group start
    EXPECT_EQ(a.g.wfCfdTime[0], 32u);

    // Samples 29 / 30 = 0: the pedestal is a sum of integer quotients.
    Analysed small(Repeat(29, 40), {-1});
    EXPECT_EQ(small.g.wfPed[0], 0.0f);
    // Only the first 30 samples count.
    Analysed late(Concat(Repeat(0, 30), Repeat(300, 10)), {-1});
    EXPECT_EQ(late.g.wfPed[0], 0.0f);
}

TEST(VF48Waveform, ExactPedestalIsTheMeanOfTheFirst30Samples) {
    struct Case {
        const char* what;
        std::vector<int> samples;
        float byDefault, exact;
    };
    const Case cases[] = {
        {"a baseline of 89", Concat(Repeat(89, 30), Repeat(500, 10)), 60.0f, 89.0f},
        {"a baseline of 119", Concat(Repeat(119, 30), Repeat(500, 10)), 90.0f, 119.0f},
        {"80 and 81 alternating", Concat(Concat(Repeat(80, 15), Repeat(81, 15)), Repeat(0, 10)), 60.0f,
         80.5f},
        {"later samples do not count", Concat(Repeat(100, 30), Repeat(3000, 20)), 90.0f, 100.0f},
        {"fewer than 30 samples: their mean", Repeat(50, 10), 10.0f, 50.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Analysed(c.samples, {-1}).g.wfPed[0], c.byDefault) << c.what;
        EXPECT_EQ(Analysed(c.samples, {-1}, 1000, true).g.wfPed[0], c.exact) << c.what;
    }
    // The constant-fraction threshold follows the pedestal: on a baseline of 89, sample 31 (815) lies
    // 755 above the default 60, over (1000 - 60) x 0.8 = 752, but only 726 above the exact 89,
    // under (1000 - 89) x 0.8 = 728.8.
    const std::vector<int> pulse = Concat(Repeat(89, 30), {200, 815, 1000, 800});
    EXPECT_EQ(Analysed(pulse, {-1}).g.wfCfdTime[0], 31u);
    EXPECT_EQ(Analysed(pulse, {-1}, 1000, true).g.wfCfdTime[0], 32u);
}

TEST(VF48Waveform, MaximumSearchEndsAt498) {
    // Sample 499 holds 1000 but lies beyond the search, so the maximum is 50 at position 100.
    // Placing 900 at 498 shows that 498 is still searched.
    std::vector<int> s = Repeat(10, 500);
    s[100] = 50;
    s[499] = 1000;
    Analysed a(s, {-1});
    EXPECT_EQ(a.g.wfPheight[0], 50);
    EXPECT_EQ(a.g.wfMaxPos[0], 100);
    s[498] = 900;
    Analysed b(s, {-1});
    EXPECT_EQ(b.g.wfPheight[0], 900);
    EXPECT_EQ(b.g.wfMaxPos[0], 498);
}

TEST(VF48Waveform, Mwd) {
    struct Case {
        std::vector<int> samples;
        std::vector<short> p;
        float amplitude;
    };
    const Case cases[] = {
        // D = 0, 0, 10, 20, 10 (j = 3: 10 - 0 + 10; j = 4: 10 - 10 + 10); largest 1-sample average 20.
        {{0, 0, 10, 10, 10, 10}, {1, 2, 1}, 20.0f},
        // Two-sample trailing averages of D = 0, 0, 10, 20, 10, 10: largest (20 + 10) / 2 = 15.
        {{0, 0, 10, 10, 10, 10}, {2, 2, 1}, 15.0f},
        // A flat waveform deconvolves to sum / M = (L - 1) x 5 / 2 = 10 everywhere.
        {{5, 5, 5, 5}, {1, 5, 2}, 10.0f},
        // Only negative values: the amplitude stays 0.
        {{10, 10, 0, 0}, {1, 1, -100}, 0.0f},
        // M = 0 or L = 0 would divide by zero or read outside the waveform: no MWD.
        {{0, 0, 10, 10}, {1, 2, 0}, 0.0f},
        {{0, 0, 10, 10}, {1, -3, 1}, 0.0f},
        {{0, 0, 10, 10}, {-2, 2, 1}, 0.0f},
    };
    for (const Case& c : cases) {
        Analysed a(c.samples, c.p);
        ASSERT_EQ(a.g.wfMwd.size(), 1u);
        EXPECT_FLOAT_EQ(a.g.wfMwd[0], c.amplitude) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
}

TEST(VF48Waveform, Smoothing) {
    struct Case {
        const char* what;
        std::vector<int> samples;
        std::vector<short> p;
        std::uint64_t time;
        short height;
        std::uint64_t base = 1000;
    };
    // Times are relative to the group start, which this hit sets; the smoothed time is then the
    // centre of the best averages.
    const Case cases[] = {
        {"averages 33.3, 43.3, 33.3 around position 5", {0, 0, 0, 10, 40, 50, 40, 10}, {3, 1}, 5, 43},
        {"plateau at 4 and 6", {0, 0, 0, 90, 10, 100, 10, 90}, {3, 1}, 5, 67},
        {"window clamped at the start", {50, 40, 30, 0}, {5, 2}, 0, 44},      // (3 x 50 + 40 + 30) / 5
        {"window clamped at the end", {0, 0, 30, 40, 50, 50}, {5, 3}, 5, 48}, // (40 + 4 x 50) / 5 at 5
        {"nothing above 0: the maximum position", {0, 0, 0, 0}, {3, 2}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Analysed a(c.samples, c.p, c.base);
        ASSERT_EQ(a.g.sTime.size(), 1u) << c.what;
        EXPECT_EQ(a.g.sTime[0], c.time) << c.what;
        EXPECT_EQ(a.g.sPheight[0], c.height) << c.what;
        EXPECT_EQ(a.out, "") << c.what;
    }
}

TEST(VF48Waveform, SmoothingParameterMessages) {
    // An even width is rewritten in the caller's vector to the next smaller odd one, {4, 1}
    // becoming {3, 1}, and the smoothing then gives the same 43 as width 3.
    Analysed even({0, 0, 0, 10, 40, 50, 40, 10}, {4, 1});
    EXPECT_EQ(even.out, "dec: chosen smoothing parameter is even, using next smaller odd number.\n");
    EXPECT_EQ(even.params, (std::vector<short>{3, 1}));
    EXPECT_EQ(even.g.sPheight[0], 43);

    // Parameters that cannot be used are collapsed to {1}. Smoothing is skipped, but the crossing
    // from the basic analysis is still found at 5.
    Analysed bad({0, 0, 0, 10, 40, 50, 40, 10}, {3, 0});
    EXPECT_EQ(bad.out, "dec: nonsensical smoothing parameters, skipping smoothing.\n");
    EXPECT_EQ(bad.params, std::vector<short>{1});
    EXPECT_EQ(bad.g.sTime[0], 0u);
    EXPECT_EQ(bad.g.wfCfdTime[0], 5u); // the basic analysis still ran

    // The even width is fixed once for all hits of the group.
    VFHitGroup g = VFHitGroup::StartingAt(0);
    std::vector<short> p = {4, 1};
    // Three hits in one group that share the even width 4. The vector is corrected at the first
    // hit, so the message appears only once.
    for (int h = 0; h < 3; ++h) {
        const std::size_t i = g.openHit(static_cast<short>(h), VFHitFields::For(p));
        g.signal[i] = {1, 5, 1};
        g.wfPheight[i] = 5;
        g.wfMaxPos[i] = 1;
        g.wfTime[i] = 1;
    }
    const std::string out = pftest::StdoutOf([&] { vf48::AnalyzeSignal(g, p, "dec"); });
    EXPECT_EQ(out, "dec: chosen smoothing parameter is even, using next smaller odd number.\n");
    // (1 + 5 + 1) / 3 = 2.33, plus 0.5 makes 2.83, which truncates to 2 for every hit.
    EXPECT_EQ(g.sPheight, (std::vector<short>{2, 2, 2})); // (1 + 5 + 1) / 3 + 0.5
}

TEST(VF48Waveform, HitWithoutSamples) {
    // Maximum time and maximum 0 at release; no crossing, no smoothing.
    VFHitGroup g = VFHitGroup::StartingAt(500);
    std::vector<short> p = {3, 1};
    // A hit with fields but no samples. The values set by hand must not survive release.
    g.openHit(1, VFHitFields::For(p));
    g.wfTime[0] = 777;
    g.wfPheight[0] = 12;
    // The exact-pedestal argument is left at its default.
    vf48::ReleaseStep(g, 500);
    const std::string out = pftest::StdoutOf([&] { vf48::AnalyzeSignal(g, p, "dec"); });
    EXPECT_EQ(g.wfTime[0], 0u);
    EXPECT_EQ(g.wfPheight[0], 0);
    EXPECT_EQ(g.wfCfdTime[0], 0u);
    EXPECT_EQ(g.sTime[0], 0u);
    EXPECT_EQ(out, "");
}

// ---- Clock correction and sync tables ----

TEST(VF48Clocks, FactorsFromSerialNumbers) {
    vf48::ClockCorrection c;
    // A fixed table of eleven clock deviations keyed by serial number. Serial numbers 32 and 37
    // are in it.
    EXPECT_EQ(c.deviations().size(), 11u);
    std::string out = pftest::StdoutOf([&] { EXPECT_TRUE(c.SetModules({32, -1, 37}, "dec")); });
    EXPECT_EQ(out, "");
    ASSERT_EQ(c.factors().size(), 3u);
    EXPECT_EQ(c.factors()[0], 1.0 / (1.0 + 4.76550513633859e-06));
    // A gap (-1) in the module list gets the factor 99.0, so Correct(1000, 1) gives 99000.
    EXPECT_EQ(c.factors()[1], 99.0);
    EXPECT_EQ(c.factors()[2], 1.0 / (1.0 + 4.79466578885152e-06));
    EXPECT_EQ(c.Correct(1000, 1), 99000u);
    EXPECT_EQ(c.Correct(1000000000, 0), 999995234u); // 1e9 / (1 + 4.7655e-6), truncated

    // Module numbers without a factor keep their time, with a message each time.
    out = pftest::StdoutOf([&] {
        // Modules with no factor, past the end of the list or negative, keep their time and print
        // a message on each call.
        EXPECT_EQ(c.Correct(1234, 3), 1234u);
        EXPECT_EQ(c.Correct(1234, -1), 1234u);
    });
    EXPECT_EQ(out, "Nothing for mod 3\nNothing for mod -1\n");

    // An unknown serial number switches clock synching off: the factors are cleared and later
    // calls to Correct are silent.
    out = pftest::StdoutOf([&] { EXPECT_FALSE(c.SetModules({32, 99}, "dec")); });
    EXPECT_EQ(out, "dec: No clock frequency data for serial number 99, switching off clock synching.\n");
    EXPECT_TRUE(c.factors().empty());
    out = pftest::StdoutOf([&] { EXPECT_EQ(c.Correct(1234, 5), 1234u); });
    EXPECT_EQ(out, "");
}

TEST(VF48Clocks, OffsetsAndScaling) {
    pftest::TempDir dir;
    pftest::WriteFile(dir / "s.dat", "# Synchronized to module 0\n# Module\ttime\n0\t-120\n1\t50\n");
    vf48::ClockCorrection c;
    pftest::StdoutOf([&] { c.ReadSyncFile((dir / "s.dat").string(), "dec"); });
    // Only offsets are loaded here. Module 0 gives 1000 - 120 = 880, module 1 gives 1050, and
    // module 2, which has no entry, keeps 1000.
    EXPECT_EQ(c.Correct(1000, 0), 880u);
    EXPECT_EQ(c.Correct(1000, 1), 1050u);
    EXPECT_EQ(c.Correct(1000, 2), 1000u);
    // 100 - 120 wraps modulo 2^64 to the value that stands for -20.
    EXPECT_EQ(c.Correct(100, 0), static_cast<std::uint64_t>(-20)); // modulo 2^64
    pftest::StdoutOf([&] { c.SetModules({32, 37}, "dec"); });
    // The offset is added first, then the sum is scaled.
    EXPECT_EQ(c.Correct(1000000, 1), 1000045u); // 1000050 / (1 + 4.7947e-6), truncated
    // A time pushed below zero is scaled as the negative count it is.
    EXPECT_EQ(c.Correct(100, 0), static_cast<std::uint64_t>(-19)); // -20 / (1 + 4.7655e-6), toward zero

    struct Case {
        std::uint64_t t;
        double f;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {1000, 0.5, 500},
        {999, 0.5, 499},
        {static_cast<std::uint64_t>(-1000), 0.5, static_cast<std::uint64_t>(-500)},
        {std::uint64_t{1} << 62, 99.0, ~std::uint64_t{0}},
        {std::uint64_t{1} << 63, 2.0, std::uint64_t{1} << 63},
        {~std::uint64_t{0} >> 1, 99.0, ~std::uint64_t{0}},
    };
    for (const Case& k : cases) EXPECT_EQ(vf48::ScaleTicks(k.t, k.f), k.expected) << k.t << " x " << k.f;
}

TEST(VF48Clocks, SyncFileReading) {
    pftest::TempDir dir;
    struct Case {
        const char* what;
        std::string text;
        std::string listing;
    };
    const std::string head = "# Synchronized to module 3\n# Module\ttime\n";
    const Case cases[] = {
        {"table with its comment lines", head + "0\t-120\n3\t0\n5\t44\n",
         "0 ===> -120\n3 ===> 0\n5 ===> 44\n"},
        {"a comment after the first data line ends it", head + "0\t-120\n# late\n5\t44\n", "0 ===> -120\n"},
        {"a long comment line", "# " + std::string(500, 'x') + "\n" + head + "7 9\n", "7 ===> 9\n"},
        {"no line end at the end", head + "2\t-5", "2 ===> -5\n"},
        {"a value that does not read", head + "1\t10\n2\tabc\n3\t30\n", "1 ===> 10\n"},
        {"a module number beyond 16 bits", head + "1\t10\n70000\t5\n", "1 ===> 10\n"},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        pftest::WriteFile(dir / "t.dat", c.text);
        vf48::ClockCorrection clocks;
        const std::string out =
            pftest::StdoutOf([&] { EXPECT_TRUE(clocks.ReadSyncFile((dir / "t.dat").string(), "dec")); });
        // Every readable file, even an empty one, ends its listing with "Sync map read.".
        EXPECT_EQ(out, c.listing + "dec: Sync map read.\n") << c.what;
    }

    // An unreadable name empties the offsets read before.
    vf48::ClockCorrection clocks;
    pftest::WriteFile(dir / "t.dat", head + "1\t10\n");
    pftest::StdoutOf([&] { clocks.ReadSyncFile((dir / "t.dat").string(), "dec"); });
    ASSERT_EQ(clocks.offsets().size(), 1u);
    // A missing name and a directory both fail to open, and each failure clears the offset read
    // earlier.
    for (const std::string& name : {(dir / "absent.dat").string(), dir.path().string()}) {
        const std::string out = pftest::StdoutOf([&] { EXPECT_FALSE(clocks.ReadSyncFile(name, "dec")); });
        EXPECT_EQ(out, "Couldn't open " + name + "\n");
        EXPECT_TRUE(clocks.offsets().empty());
    }
}

TEST(VF48Clocks, SecondsToTicks) {
    EXPECT_EQ(vf48::SecondsToTicks(1e-6f, 40000000.0f), 39u); // the float 1e-6 lies just below 1e-6
    EXPECT_EQ(vf48::SecondsToTicks(1e-6f, 20000000.0f), 19u);
    EXPECT_EQ(vf48::SecondsToTicks(0.5f, 40000000.0f), 20000000u);
    // A negative or NaN time gives 0 ticks, and 1e30 s gives the largest 64-bit count.
    EXPECT_EQ(vf48::SecondsToTicks(-1.0f, 40000000.0f), 0u);
    EXPECT_EQ(vf48::SecondsToTicks(NAN, 40000000.0f), 0u);
    EXPECT_EQ(vf48::SecondsToTicks(1e30f, 40000000.0f), ~std::uint64_t{0});
}

// ---- Group buffer ----

TEST(VF48Groups, HitFittingTwoGroupsWidensBothAndJoinsTheLast) {
    vf48::GroupBuffer b;
    b.window = 100;
    b.groups.push_back(VFHitGroup::StartingAt(1000));
    b.groups.push_back(VFHitGroup::StartingAt(1090));
    VFHitGroup* first = &b.groups.front();
    VFHitGroup* second = &b.groups.back();
    // 1050 lies within the window of both groups. Both ranges widen to include it, but it joins
    // the later group.
    EXPECT_EQ(&b.Choose(1050), second); // 1050 - 1000 = 50 and 1090 - 1050 = 40
    EXPECT_EQ(first->timeRange, (std::vector<std::uint64_t>{1000, 1050}));
    EXPECT_EQ(second->timeRange, (std::vector<std::uint64_t>{1050, 1090}));
    EXPECT_EQ(b.groups.size(), 2u);
}

TEST(VF48Groups, Fitting) {
    struct Case {
        const char* what;
        std::uint64_t window, start, end, t;
        bool fits;
        std::uint64_t newStart, newEnd;
    };
    // A later hit fits when it lies within the window of the group's start. An earlier hit fits
    // when it lies within the window of the group's end, and then moves the start back.
    const Case cases[] = {
        {"window 0, same time", 0, 1000, 1000, 1000, true, 1000, 1000},
        {"window 0, one tick later", 0, 1000, 1000, 1001, false, 1000, 1000},
        {"later, within window of the start", 100, 1000, 1000, 1100, true, 1000, 1100},
        {"later, beyond it", 100, 1000, 1000, 1101, false, 1000, 1000},
        {"earlier, within window of the end: start moves back", 100, 1000, 1050, 950, true, 950, 1050},
        {"earlier, beyond it", 100, 1000, 1050, 949, false, 1000, 1050},
        {"inside a wide range", 10, 1000, 2000, 1500, false, 1000, 2000},
    };
    for (const Case& c : cases) {
        vf48::GroupBuffer b;
        b.window = c.window;
        b.groups.push_back(VFHitGroup::StartingAt(c.start));
        b.groups.back().timeRange[1] = c.end;
        VFHitGroup& chosen = b.Choose(c.t);
        EXPECT_EQ(&chosen == &b.groups.front(), c.fits) << c.what;
        EXPECT_EQ(b.groups.size(), c.fits ? 1u : 2u) << c.what;
        EXPECT_EQ(b.groups.front().timeRange, (std::vector<std::uint64_t>{c.newStart, c.newEnd})) << c.what;
        if (!c.fits) {
            EXPECT_EQ(b.groups.back().timeRange, (std::vector<std::uint64_t>{c.t, c.t})) << c.what;
        }
    }
}

TEST(VF48Groups, FinishedGroupsByWaitTime) {
    vf48::GroupBuffer b;
    b.wait = 500;
    b.Choose(10000);
    // With window 0, each of these times opens its own group.
    b.Choose(10300);
    std::list<VFHitGroup> out;
    b.Choose(10500);
    b.TakeFinished(out);
    EXPECT_TRUE(out.empty()); // 10500 - 10000 is not more than 500
    b.Choose(10501);
    b.TakeFinished(out);
    ASSERT_EQ(out.size(), 1u);
    // Only the group at 10000 has 10501 - 10000 = 501 > 500. The groups at 10300, 10500 and 10501
    // stay.
    EXPECT_EQ(out.front().start(), 10000u);
    EXPECT_EQ(b.groups.size(), 3u);
    // Clear drops the groups and sets the newest time back to 0.
    b.Clear();
    EXPECT_TRUE(b.groups.empty());
    EXPECT_EQ(b.newest, 0u);
}

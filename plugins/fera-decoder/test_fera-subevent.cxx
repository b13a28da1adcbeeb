// The FERA sub-event decoder alone: words in, lists and messages out.
#include "FeraTestSupport.h"
#include "SubeventDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace w = boards::fera;
using fera::Side;
using namespace feratest;

namespace {

constexpr Side GR = Side::kGammaRay;
constexpr Side HI = Side::kHeavyIon;

// Casts through uint16_t so a literal of 0x8000 or more becomes the negative word a bank holds,
// e.g. 0xC007 becomes -16377.
std::int16_t S(unsigned word) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(word));
}

// Lets a table write its words as unsigned hex literals, each converted by S.
struct Words {
    std::vector<std::int16_t> v;
    Words(std::initializer_list<unsigned> words) {
        for (unsigned x : words) v.push_back(S(x));
    }
};

// The node name "n" matches the one every test here gives the decoder, so expected messages begin
// "n: ".
std::string Skipping(std::size_t index, const std::string& hex) {
    return feratest::Skipping("n", index, hex);
}

// One row of the Decode table: the words and where to start, then the advance Decode must return,
// the hits left in the lists and the whole message text.
struct DecodeCase {
    const char* name;
    Words words;
    std::size_t start;
    Side side;
    std::size_t advance;
    std::string hits; ///< as Hits() writes them
    std::string messages;
};

// Each row gets fresh lists and a fresh decoder. In "the next start word ends the sub-event" the
// advance is 3, the index of the second 0xC007; decoding the same words from 3 returns 2, reaching
// the last word at index 5.
TEST(FeraSubevent, DecodesWordsTable) {
    // P1 and P2 carry the high byte 0x12 and the low byte 0x34 of channel 1, so as a pair they
    // decode to t1=0x1234=4660, the hit of several rows.
    const unsigned P1 = w::TdcWord(1, 0x12), P2 = w::TdcWord(1, 0x34);
    // clang-format off
    const std::vector<DecodeCase> cases = {
        // TDCs
        {"one TDC pair", {0xC007, P1, P2}, 0, GR, 2, "t1=4660", ""},
        {"pair with unequal channels", {0xC007, P1, w::TdcWord(2, 0x34)}, 0, GR, 2, "",
         "n: ERROR - TDC double-word channels unequal\n"},
        {"pair cut by the end of the bank", {0xC007, P1}, 0, GR, 1, "",
         "n: ERROR - second of TDC double-word data missing\n"},
        {"second word of a pair is taken without a bit-15 test",
         {0xC007, w::TdcWord(4, 1), 0x8000u | w::TdcWord(4, 2)}, 0, GR, 2, "t4=258", ""},
        {"several pairs; a high byte of 128 or more is negative",
         {0xC007, w::TdcWord(0, 1), w::TdcWord(0, 2), w::TdcWord(31, 0x80), w::TdcWord(31, 0x01)}, 0, GR, 4,
         "t0=258 t31=-32767", ""},
        {"TDC of ID 8 numbers 32 up; bit 14 clear passes a TDC over quietly",
         {0x8007, 0xC008, w::TdcWord(3, 1), w::TdcWord(3, 2)}, 0, GR, 3, "t35=258", ""},
        {"heavy-ion TDCs of ID 9 and 10 number 64 up",
         {0xC009, w::TdcWord(2, 0), w::TdcWord(2, 5), 0xC00A, w::TdcWord(31, 0), w::TdcWord(31, 6)}, 0, HI, 5,
         "t66=5 t127=6", ""},
        {"TDC announcing data with a header next", {0xC007, 0x8009}, 0, GR, 1, "",
         "n: ERROR - found TDC header-word = 0xc007 but no data\n"
         "n: ERROR - found ADC header-word = 0x8009, but no data\n"},
        {"TDC announcing data at the end of the bank", {0x0001, 0xC807}, 1, GR, 0, "",
         "n: ERROR - found TDC header-word = 0xc807 but no data\n"},

        // Gamma-ray ADCs
        {"falling order, full scale last in arrival order",
         {0x8007, 0x8009, 0x012C, 0x0FFF, 0x11F4, 0x1FFF}, 0, GR, 5, "a2=500 a0=300 a1=2047 a3=2047", ""},
        {"equal values: the later one goes after",
         {0x8007, GH(10, 3), GW(1, 40), GW(2, 40), GW(3, 90)}, 0, GR, 4, "a19=90 a17=40 a18=40", ""},
        {"count 2: the third data word is skipped",
         {0x8007, GH(9, 2), GW(0, 1), GW(1, 2), GW(2, 3)}, 0, GR, 4, "a1=2 a0=1", Skipping(4, "1003")},
        {"a header ends the data before the count; entries of two ADCs sort together",
         {0x8007, GH(11, 5), GW(0, 10), GH(9, 1), GW(7, 20)}, 0, GR, 4, "a7=20 a32=10", ""},
        {"ADC header at the end of the bank", {0x8007, 0x8809}, 0, GR, 1, "",
         "n: ERROR - found ADC header-word = 0x8809, but no data\n"},
        {"the first data word is taken without a bit-15 test",
         {0x8007, GH(9, 1), 0x8807}, 0, GR, 2, "a1=7", ""},

        // Heavy-ion ADCs
        {"one word after the skipped one", {0x8009, 0x8110, 0x0000, 0x2064}, 0, HI, 3, "a98=100", ""},
        {"count 0 reads one word", {0x8009, 0x800C, 0x0000, 0x1005, 0x2006}, 0, HI, 4, "a65=5",
         Skipping(4, "2006")},
        {"ID 7 is an ADC on the heavy-ion side",
         {0x8009, HH(7, 1), 0x7FFF, 0x7FFF}, 0, HI, 3, "a31=4095", ""},
        {"ADC header with one word after it", {0x8009, 0x8110, 0x0001}, 0, HI, 2, "",
         "n: ERROR - found ADC header-word = 0x8110, but no data\n" + Skipping(2, "1")},

        // Finding the start
        {"words before the start word are a gap", {0x0001, 0x0002, 0xC007, P1, P2}, 0, GR, 4, "t1=4660",
         "n: Subevent gap.\n"},
        {"other bits of a start word are ignored", {0x0001, 0xF807, P1, P2}, 0, GR, 3, "t1=4660",
         "n: Subevent gap.\n"},
        {"no start word: data words skipped up to the next header",
         {0x0ABC, 0x7FFF, GH(9, 1), GW(5, 6)}, 0, GR, 3, "a5=6",
         "n: No starting gamma-ray TDC found.\n" + Skipping(0, "abc") + Skipping(1, "7fff")},
        {"no heavy-ion start word", {0x0001}, 0, HI, 0, "",
         "n: No starting heavy-ion TDC found.\n" + Skipping(0, "1")},
        {"the next start word ends the sub-event", {0xC007, P1, P2, 0xC007, P1, P2}, 0, GR, 3, "t1=4660", ""},
        {"decoding from the next start word runs to the last word",
         {0xC007, P1, P2, 0xC007, P1, P2}, 3, GR, 2, "t1=4660", ""},
        {"a start word at the last index ends the sub-event",
         {0xC007, P1, P2, 0x8007}, 0, GR, 3, "t1=4660", ""},
        {"start of the other kind is no start", {0x8009, 0xC007, P1, P2}, 0, GR, 3, "t1=4660",
         "n: Subevent gap.\n"},
        {"a start at the end reads nothing", {0xC007, P1}, 2, GR, 0, "", ""},
        {"an empty bank reads nothing", {}, 0, HI, 0, "", ""},
    };
    // clang-format on
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fera::SubeventLists lists;
        std::ostringstream out;
        const std::string node = "n";
        fera::SubeventDecoder decoder(lists, out, node);
        EXPECT_EQ(decoder.Decode(c.words.v, c.start, c.side), c.advance);
        EXPECT_EQ(Hits(lists), c.hits);
        // No row holds all four MCP anode channels, so no position may be appended.
        EXPECT_TRUE(lists.mcpX.empty());
        EXPECT_EQ(out.str(), c.messages);
        // Writing 255 after decoding shows the hexadecimal words in the messages did not leave the
        // stream in hex.
        out << 255;
        EXPECT_TRUE(out.str().ends_with("255")) << "the stream's base is left decimal";
    }
}

// Reads sixteen data words, indexes 2 to 17, from a header built with count 16. The seventeenth,
// at index 18, is skipped, and "74" is its value 116 in hex. Entries come out falling by value,
// 115 first and 100 last, and the advance is 18, the last index.
TEST(FeraSubevent, GammaAdcCountZeroReadsSixteenWords) {
    std::vector<std::int16_t> words = {S(0x8007), S(GH(9, 16))};
    for (unsigned k = 0; k < 17; ++k) words.push_back(S(GW(k % 16, 100 + k)));
    fera::SubeventLists lists;
    std::ostringstream out;
    const std::string node = "n";
    EXPECT_EQ(fera::SubeventDecoder(lists, out, node).Decode(words, 0, GR), 18u);
    ASSERT_EQ(lists.adcValues.size(), 16u);
    EXPECT_EQ(lists.adcValues.front(), 115);
    EXPECT_EQ(lists.adcValues.back(), 100);
    EXPECT_EQ(out.str(), Skipping(18, "74")) << "the seventeenth word is no longer the ADC's";
}

// Decoding starts at the start word at index 10 and skips the data word at index 11. The index
// must print as "11", not "b", even on a hex stream. The 255 written after decoding shows each
// stream kept its base.
TEST(FeraSubevent, MessagesKeepTheStreamsBase) {
    // Indexes are decimal and words hexadecimal whatever base the stream is set to; it keeps it.
    std::vector<std::int16_t> words(12, S(0x8007));
    words[11] = S(0x0ABC);
    fera::SubeventLists lists;
    const std::string node = "n";
    for (bool hex : {false, true}) {
        std::ostringstream out;
        if (hex) out << std::hex;
        fera::SubeventDecoder(lists, out, node).Decode(words, 10, GR);
        out << 255;
        EXPECT_EQ(out.str(), Skipping(11, "abc") + (hex ? "ff" : "255"));
    }
}

TEST(FeraSubevent, McpPosition) {
    // Heavy-ion ADC of ID 16: channels 2 to 5 are 98 to 101.
    auto mcp = [](std::vector<unsigned> values, std::vector<unsigned> channels = {2, 3, 4, 5}) {
        // Start word, an ADC header of ID 16 with the channel count, then a zero word that the
        // heavy-ion ADC skips after its header.
        std::vector<std::int16_t> words = {S(0x8009), S(HH(16, channels.size())), 0};
        for (std::size_t k = 0; k < values.size(); ++k) words.push_back(S(HW(channels[k], values[k])));
        return words;
    };
    struct Case {
        const char* name;
        std::vector<std::int16_t> words;
        std::vector<double> x, y;
    };
    // In "four anodes" channels 98 to 101 hold 100, 100, 300 and 100. The sum is 600, and x and y
    // are 25 and -25 times a difference of 200 over it. The overwrite row ends with the same
    // values, and 102 in place of 101 leaves one anode missing.
    const std::vector<Case> cases = {
        {"four anodes", mcp({100, 100, 300, 100}), {25.0 * 200 / 600}, {-25.0 * 200 / 600}},
        {"a later entry of a channel overwrites",
         mcp({999, 100, 100, 300, 100}, {2, 2, 3, 4, 5}),
         {25.0 * 200 / 600},
         {-25.0 * 200 / 600}},
        {"three anodes give no position", mcp({100, 100, 300}), {}, {}},
        {"channel 102 is no anode", mcp({100, 100, 300, 100}, {2, 3, 4, 6}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fera::SubeventLists lists;
        std::ostringstream out;
        const std::string node = "n";
        fera::SubeventDecoder(lists, out, node).Decode(c.words, 0, HI);
        // None of these words is skipped or in error, so no message is written.
        EXPECT_EQ(out.str(), "");
        ASSERT_EQ(lists.mcpX.size(), c.x.size());
        ASSERT_EQ(lists.mcpY.size(), c.y.size());
        for (std::size_t k = 0; k < c.x.size(); ++k) {
            EXPECT_DOUBLE_EQ(lists.mcpX[k], c.x[k]);
            EXPECT_DOUBLE_EQ(lists.mcpY[k], c.y[k]);
        }
    }

    fera::SubeventLists lists;
    std::ostringstream out;
    const std::string node = "n";
    fera::SubeventDecoder decoder(lists, out, node);
    // All-zero anodes still yield a position: both coordinates are NaN from 0/0.
    decoder.Decode(mcp({0, 0, 0, 0}), 0, HI);
    ASSERT_EQ(lists.mcpX.size(), 1u);
    EXPECT_TRUE(std::isnan(lists.mcpX[0]) && std::isnan(lists.mcpY[0])) << "0/0";
    // The lists are not emptied between calls: the anodes decoded before count again.
    decoder.Decode(mcp({10, 10, 10, 10}), 0, HI);
    EXPECT_EQ(lists.mcpX.size(), 2u);
    // Four ADC entries from each call.
    EXPECT_EQ(lists.adcChannels.size(), 8u);
}

// The last word of a bank is never examined, so a start word there does not count. A gamma-ray
// start word has bit 15 set and 0x07 in its low byte, whatever bits 14 to 8 hold. In "start words
// of both kinds" 0x8007 and 0xC007 count, 0x0007 lacks bit 15, and 0x8009 is heavy-ion.
TEST(FeraSubevent, CountSubeventsLeavesTheLastWordOut) {
    struct Case {
        const char* name;
        Words words;
        Side side;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"empty", {}, GR, 0},
        {"one start word, the last", {0x8007}, GR, 0},
        {"start words of both kinds", {0x8007, 0x8009, 0xC007, 0x0007, 0x8009}, GR, 2},
        {"heavy-ion, the last one not examined", {0x8009, 0x8009, 0x8009}, HI, 2},
        {"bits 14-8 are ignored", {0xFF07, 0x8107, 0x0000}, GR, 2},
        {"ID 8 starts nothing", {0x8008, 0xC008, 0x0000}, GR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fera::CountSubevents(c.words.v, c.side), c.count);
    }
}

} // namespace

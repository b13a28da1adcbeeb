/*
 * Tests the plain v785 decoder, without module numbering, against lists worked out independently
 * from the bank words. Expected re-derives each bank's result by masking the raw bits itself, so
 * the checks do not rest on the V785Words helpers the decoder uses. Table cases cover sorting,
 * ignored word types and reports. The other tests use a generated run, recorded runs decoded
 * directly or printed through the example graph, and a graph in which the v785 and v1190 decoders
 * fill one shared flow event.
 */
#include "V785Decoder.h"
#include <pulseflow/boards/V785Words.h>
#include <pulseflow/tests/plugins/BoardTestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>

using boardtest::Dwords;
using boardtest::MakeEvent;
namespace v785 = boards::v785;

namespace {

struct Decoded {
    std::vector<long long> channels;
    std::vector<long long> values;
};

/// The expected lists of one bank, worked out independently: the datum words, stably sorted by
/// value, largest first.
Decoded Expected(const std::vector<std::uint32_t>& words) {
    struct Datum {
        long long value, channel;
    };
    std::vector<Datum> data;
    // Type bits 24 to 26 equal to 0 mark a datum; its value is bits 0 to 11 and its channel bits
    // 16 to 20, so a flag bit set on a datum never changes its value. A word of type 6 adds
    // nothing, matching the decoder's "Not valid datum".
    for (std::uint32_t w : words)
        if (((w >> 24) & 7) == 0) data.push_back({w & 0xFFF, (w >> 16) & 0x1F});
    // stable_sort keeps bank order among equal values, as the decoder's StableSort must: values
    // 100 at channels 3 and 1 come out as 3, then 1.
    std::stable_sort(data.begin(), data.end(),
                     [](const Datum& a, const Datum& b) { return a.value > b.value; });
    Decoded d;
    for (const Datum& x : data) {
        d.channels.push_back(x.channel);
        d.values.push_back(x.value);
    }
    return d;
}

using Fixture = boardtest::DecoderFixture<V785Decoder>;

} // namespace

// In the second case, the flags on Datum(5, 17, 4, true, true) leave its value at 17, and the
// header and end-of-block words add nothing. The fourth case shows that types 1, 3, 5 and 7 print
// the whole word in lowercase hex without leading zeros; 0xFD000003 is among them because no
// numbering is set.
TEST(V785Decoder, DecodesSortsAndReportsWords) {
    const std::vector<boardtest::DecodeCase<Decoded>> cases = {
        {"equal values keep bank order, largest first",
         {v785::Datum(3, 100), v785::Datum(7, 400), v785::Datum(1, 100)},
         {{7, 3, 1}, {400, 100, 100}},
         ""},
        {"header, end of block and unused bits ignored",
         {v785::Header(3, 4), v785::Datum(5, 17, 4, true, true), v785::Datum(9, 4095, 4),
          v785::Datum(0, 0, 4), v785::EndOfBlock(77, 4)},
         {{9, 5, 0}, {4095, 17, 0}},
         ""},
        {"not-valid datum is reported and adds nothing",
         {v785::Datum(2, 50), 0x06000000u},
         {{2}, {50}},
         "Not valid datum\n"},
        {"undefined types 1, 3, 5, 7 are reported with the whole word",
         {0x01000000u, v785::Datum(4, 8), 0x03ABCDEFu, 0xFD000003u, 0x07000000u},
         {{4}, {8}},
         "Undefined data: 0x1000000\nUndefined data: 0x3abcdef\nUndefined data: 0xfd000003\n"
         "Undefined data: 0x7000000\n"},
        {"header and end of block only: sent with empty lists",
         {v785::Header(0), v785::EndOfBlock(1)},
         {},
         ""},
    };
    boardtest::ExpectDecodes<V785Decoder>("adc", "ADC0", cases, [](const auto& c, const FlowEvent& e) {
        EXPECT_EQ(boardtest::Values<short>(e, "ADCChannel"), c.expected.channels);
        EXPECT_EQ(boardtest::Values<short>(e, "ADCValue"), c.expected.values);
    });
}

TEST(V785Decoder, GeneratedRunEndToEnd) {
    pftest::TempDir dir;
    const auto file = dir / "v785.mid";
    // The expectations come from the written file's own ADC0 words, so they follow whatever data
    // the board generator produced for its 25 events.
    ASSERT_TRUE(boardtest::WriteBoardFile("v785", file, 25, 11));
    std::vector<Decoded> expected;
    ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
        auto words = boardtest::BankWords(e, "ADC0");
        if (!words.empty()) expected.push_back(Expected(words));
    }));
    ASSERT_EQ(expected.size(), 25u);

    auto r = boardtest::RunExample("v785.yaml", file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto channels = boardtest::PrintedValues(r.out, "ADCChannel");
    auto values = boardtest::PrintedValues(r.out, "ADCValue");
    ASSERT_EQ(values.size(), expected.size()) << r.out;
    ASSERT_EQ(channels.size(), expected.size());
    std::size_t data = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(channels[i], expected[i].channels) << "event " << i;
        EXPECT_EQ(values[i], expected[i].values) << "event " << i;
        data += values[i].size();
    }
    // More than 375 data over 25 events, fifteen per event on average, shows that data from
    // several modules arrived.
    EXPECT_GT(data, 25u * 3 * 5) << "the generator writes data words for several modules";
    EXPECT_EQ(r.out.find("Undefined data"), std::string::npos);
}

// Without numbering, each module's marker word is undefined data, so exactly six report lines are
// expected next to the 192 data.
TEST(V785Decoder, RealRunsFirstEventsMatchTheBankWords) {
    // Every module's marker word is reported, nothing else.
    const auto markers = [](const std::vector<std::uint32_t>& words) {
        std::string out = boardtest::MarkerLines(words, 0xFD000000u, "Undefined data: 0x%x\n");
        EXPECT_EQ(boardtest::Count(out, "Undefined data"), 6u);
        return out;
    };
    const auto check = [](const std::vector<std::uint32_t>& words, const FlowEvent& e) {
        Decoded d = Expected(words);
        EXPECT_EQ(boardtest::Values<short>(e, "ADCValue"), d.values);
        EXPECT_EQ(boardtest::Values<short>(e, "ADCChannel"), d.channels);
        EXPECT_EQ(d.values.size(), 6u * 32u) << "six modules of 32 data words";
    };
    for (const char* run : {"run00575.mid.gz", "run00626.mid.gz"}) {
        SCOPED_TRACE(run);
        PF_REQUIRE_REAL_DATA(run);
        boardtest::ExpectFirstEvents<V785Decoder>(pftest::RealDataDir() / run, "adc", "ADC0", 5, markers,
                                                  check);
    }
}

TEST(V785Decoder, RealRunPrintedEventsMatchTheBankWords) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    const auto file = pftest::RealDataDir() / "run00626.mid.gz";
    std::vector<Decoded> expected;
    std::size_t events = 0;
    ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
        // Expectations come from at most the first 40 events the file yields; events without an
        // ADC0 bank add none.
        if (events++ >= 40) return;
        auto words = boardtest::BankWords(e, "ADC0");
        if (!words.empty()) expected.push_back(Expected(words));
    }));
    ASSERT_FALSE(expected.empty());
    // 40 data events plus the begin-of-run event.
    auto r = boardtest::RunExample("v785.yaml", file, "--set src.steps=41");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto values = boardtest::PrintedValues(r.out, "ADCValue");
    auto channels = boardtest::PrintedValues(r.out, "ADCChannel");
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(values[i], expected[i].values) << "event " << i;
        EXPECT_EQ(channels[i], expected[i].channels) << "event " << i;
    }
}

// Ten events go through a graph in which both decoders write into one flow event. Only events with
// a TDC0 bank are printed, and in those the ADC values must match that same event's ADC0 words.
TEST(V785Decoder, RealRunV785AndV1190FillOneSharedFlowEvent) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    const auto file = pftest::RealDataDir() / "run00626.mid.gz";
    std::vector<std::vector<std::uint32_t>> adc, tdc;
    std::size_t events = 0;
    ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
        if (events++ >= 10) return;
        adc.push_back(boardtest::BankWords(e, "ADC0"));
        tdc.push_back(boardtest::BankWords(e, "TDC0"));
    }));
    pftest::TempDir dir;
    auto r = boardtest::RunGraphOnFile(
        dir.path(),
        boardtest::SharedEventGraph({"adc", "v785-decoder", "ADC0"}, {"tdc", "v1190-decoder", "TDC0"}, 11),
        file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each printed event holds the five properties of both decoders, with this event's values.
    auto adcValues = boardtest::PrintedValues(r.out, "ADCValue");
    auto tdcChannels = boardtest::PrintedValues(r.out, "TDCChannel");
    std::size_t sent = 0;
    for (auto& words : tdc) sent += !words.empty();
    ASSERT_EQ(adcValues.size(), sent);
    ASSERT_EQ(tdcChannels.size(), sent);
    EXPECT_EQ(boardtest::PrintedValues(r.out, "TDCEdge").size(), sent);
    for (std::size_t i = 0, k = 0; i < tdc.size(); ++i) {
        if (tdc[i].empty()) continue;
        EXPECT_EQ(adcValues[k], Expected(adc[i]).values) << "event " << i;
        std::size_t hits = 0;
        // A V1190 word whose top five bits are zero counts as one hit, giving one TDCChannel
        // entry.
        for (std::uint32_t w : tdc[i]) hits += (w >> 27) == 0;
        EXPECT_EQ(tdcChannels[k].size(), hits) << "event " << i;
        ++k;
    }
}

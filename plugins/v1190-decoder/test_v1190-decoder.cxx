/*
 * Tests the decoder's plain reading: decoding, the stable time sort, the 16-bit time reduction and
 * the reporting of unknown words. The inputs are hand-made words, a generated file, recorded runs
 * and a graph shared with a V785 decoder. Expected lists come from Expected, a separate decoding
 * with fixed masks, so the decoder's word helpers are not checked against themselves.
 */
#include "V1190Decoder.h"
#include <pulseflow/boards/V1190Words.h>
#include <pulseflow/tests/plugins/BoardTestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>

using boardtest::Dwords;
using boardtest::MakeEvent;
namespace v1190 = boards::v1190;

namespace {

// Published lists of one bank, widened to long long for comparison.
struct Decoded {
    std::vector<long long> channels;
    std::vector<long long> times;
    std::vector<long long> edges;
};

/// The expected lists of one bank, worked out independently: the hit words, stably sorted by their
/// 18-bit time, earliest first; times published as signed 16-bit numbers.
Decoded Expected(const std::vector<std::uint32_t>& words) {
    struct Hit {
        long long time, channel, edge;
    };
    std::vector<Hit> hits;
    for (std::uint32_t w : words)
        if ((w >> 27) == 0) hits.push_back({w & 0x3FFFF, (w >> 19) & 0x3F, (w >> 26) & 1});
    // Stable, so equal times keep bank order, as the decoder's sort does.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.time < b.time; });
    Decoded d;
    for (const Hit& h : hits) {
        d.channels.push_back(h.channel);
        // Sorting used the full 18-bit time; only now is it reduced to a signed short.
        d.times.push_back(static_cast<short>(static_cast<std::uint16_t>(h.time)));
        d.edges.push_back(h.edge);
    }
    return d;
}

using Fixture = boardtest::DecoderFixture<V1190Decoder>;

} // namespace

TEST(V1190Decoder, DecodesSortsAndReportsWords) {
    // Worked numbers: 262143 keeps its low 16 bits, 65535, and publishes as -1, and 70000 sorts
    // last by its full value but publishes as 4464; without moduleMarker, 0xF8000007 is just an
    // unknown type and is reported.
    const std::vector<boardtest::DecodeCase<Decoded>> cases = {
        {"equal times keep bank order, earliest first",
         {v1190::Hit(5, 300, 0), v1190::Hit(2, 100, 1), v1190::Hit(9, 300, 1)},
         {{2, 5, 9}, {100, 300, 300}, {1, 0, 1}},
         ""},
        {"header, trailer, tag, error and filler words are skipped silently",
         {v1190::GlobalHeader(12, 6), v1190::TdcHeader(1, 12, 77), v1190::Hit(63, 262143, 1), 4u << 27,
          v1190::TdcTrailer(1, 12, 3), v1190::TriggerTimeTag(999), v1190::GlobalTrailer(7, 6),
          v1190::Filler()},
         {{63}, {262143 - 262144}, {1}},
         ""},
        {"bit 25 is not part of the channel", {v1190::Hit(1, 10, 0) | 1u << 25}, {{1}, {10}, {0}}, ""},
        {"unexpected types are reported with the whole word",
         {2u << 27, v1190::Hit(3, 5, 0), 25u << 27 | 0x123, 0xF8000007u},
         {{3}, {5}, {0}},
         "unexpected tdc data 0x10000000\nunexpected tdc data 0xc8000123\nunexpected tdc data 0xf8000007\n"},
        {"a time above 32767 is published reduced to 16 signed bits",
         {v1190::Hit(4, 40000, 0)},
         {{4}, {40000 - 65536}, {0}},
         ""},
        {"times above 32767 sort by their full value",
         {v1190::Hit(1, 40000, 0), v1190::Hit(2, 100, 0), v1190::Hit(3, 70000, 1), v1190::Hit(4, 40001, 1),
          v1190::Hit(5, 32767, 0)},
         {{2, 5, 1, 4, 3}, {100, 32767, 40000 - 65536, 40001 - 65536, 70000 - 65536}, {0, 0, 0, 1, 1}},
         ""},
        {"only headers: sent with empty lists", {v1190::GlobalHeader(1), v1190::GlobalTrailer(2)}, {}, ""},
    };
    // The hand-written times must also agree with Expected, so the two expectations check each
    // other.
    boardtest::ExpectDecodes<V1190Decoder>("tdc", "TDC0", cases, [](const auto& c, const FlowEvent& e) {
        EXPECT_EQ(boardtest::Values<short>(e, "TDCChannel"), c.expected.channels);
        EXPECT_EQ(boardtest::Values<short>(e, "TDCValue"), c.expected.times);
        EXPECT_EQ(boardtest::Values<short>(e, "TDCEdge"), c.expected.edges);
        EXPECT_EQ(Expected(c.words).times, c.expected.times) << "the test's own decoding agrees";
    });
}

TEST(V1190Decoder, GeneratedRunEndToEnd) {
    pftest::TempDir dir;
    const auto file = dir / "v1190.mid";
    ASSERT_TRUE(boardtest::WriteBoardFile("v1190", file, 30, 5));
    std::vector<Decoded> expected;
    std::size_t trailing = 0, wrapped = 0;
    ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
        auto words = boardtest::BankWords(e, "TDC0");
        if (words.empty()) return;
        expected.push_back(Expected(words));
        // These counts ensure the generated data contain trailing edges and never rely on the
        // 16-bit reduction.
        for (long long edge : expected.back().edges) trailing += edge;
        for (long long t : expected.back().times) wrapped += t < 0;
    }));
    ASSERT_EQ(expected.size(), 30u);
    EXPECT_GT(trailing, 0u) << "the generator writes both edges";
    EXPECT_EQ(wrapped, 0u) << "every time fits the 16-bit TDCValue of the plain reading";

    auto r = boardtest::RunExample("v1190.yaml", file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("does not fit"), std::string::npos) << r.err;
    auto channels = boardtest::PrintedValues(r.out, "TDCChannel");
    auto times = boardtest::PrintedValues(r.out, "TDCValue");
    auto edges = boardtest::PrintedValues(r.out, "TDCEdge");
    // One printed list per event, or the comparison below would misalign.
    ASSERT_EQ(times.size(), expected.size()) << r.out.substr(0, 2000);
    ASSERT_EQ(channels.size(), expected.size());
    ASSERT_EQ(edges.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(channels[i], expected[i].channels) << "event " << i;
        EXPECT_EQ(times[i], expected[i].times) << "event " << i;
        EXPECT_EQ(edges[i], expected[i].edges) << "event " << i;
    }
    EXPECT_EQ(r.out.find("unexpected tdc data"), std::string::npos)
        << "the generator writes only known words";
}

TEST(V1190Decoder, RealRunsFirstEventsMatchTheBankWords) {
    // Every module's marker word is reported, nothing else.
    const auto markers = [](const std::vector<std::uint32_t>& words) {
        // Without moduleMarker each marker word is reported, and the recorded events carry eight
        // of them.
        std::string out = boardtest::MarkerLines(words, 0xF8000000u, "unexpected tdc data 0x%08x\n");
        EXPECT_EQ(boardtest::Count(out, "unexpected tdc data"), 8u);
        return out;
    };
    const auto check = [](const std::vector<std::uint32_t>& words, const FlowEvent& e) {
        Decoded d = Expected(words);
        EXPECT_EQ(boardtest::Values<short>(e, "TDCValue"), d.times);
        EXPECT_EQ(boardtest::Values<short>(e, "TDCChannel"), d.channels);
        EXPECT_EQ(boardtest::Values<short>(e, "TDCEdge"), d.edges);
        // An event without hits would make the comparison empty.
        EXPECT_FALSE(d.times.empty());
    };
    for (const char* run : {"run00575.mid.gz", "run00626.mid.gz"}) {
        SCOPED_TRACE(run);
        PF_REQUIRE_REAL_DATA(run);
        boardtest::ExpectFirstEvents<V1190Decoder>(pftest::RealDataDir() / run, "tdc", "TDC0", 5, markers,
                                                   check);
    }
}

// Two decoders fill one shared flow event per MIDAS event, and both parts must match independent
// decodings.
TEST(V1190Decoder, ChainedWithV785OnOneGeneratedFlowEvent) {
    pftest::TempDir dir;
    const auto file = dir / "adc-tdc.mid";
    boardtest::WriteCombinedFile(file, {"v785", "v1190"}, 12, 3);
    std::vector<std::vector<std::uint32_t>> adc;
    std::vector<Decoded> tdc;
    ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
        adc.push_back(boardtest::BankWords(e, "ADC0"));
        tdc.push_back(Expected(boardtest::BankWords(e, "TDC0")));
    }));
    ASSERT_EQ(adc.size(), 12u);

    // The V785 decoder is wired first, so it has filled its part when the V1190 decoder sends.
    auto r = boardtest::RunGraphOnFile(
        dir.path(),
        boardtest::SharedEventGraph({"adc", "v785-decoder", "ADC0"}, {"tdc", "v1190-decoder", "TDC0"}), file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto adcChannels = boardtest::PrintedValues(r.out, "ADCChannel");
    auto adcValues = boardtest::PrintedValues(r.out, "ADCValue");
    auto tdcTimes = boardtest::PrintedValues(r.out, "TDCValue");
    auto tdcEdges = boardtest::PrintedValues(r.out, "TDCEdge");
    ASSERT_EQ(adcValues.size(), 12u) << r.out.substr(0, 2000);
    ASSERT_EQ(adcChannels.size(), 12u);
    ASSERT_EQ(tdcTimes.size(), 12u);
    ASSERT_EQ(tdcEdges.size(), 12u);
    for (std::size_t i = 0; i < adc.size(); ++i) {
        std::vector<std::pair<long long, long long>> data; // (value, channel), sorted as published
        for (std::uint32_t w : adc[i])
            if (((w >> 24) & 7) == 0) data.push_back({w & 0xFFF, (w >> 16) & 0x1F});
        std::stable_sort(data.begin(), data.end(), [](auto& a, auto& b) { return a.first > b.first; });
        std::vector<long long> values, channels;
        for (auto& [v, c] : data) {
            values.push_back(v);
            channels.push_back(c);
        }
        EXPECT_EQ(adcValues[i], values) << "event " << i;
        EXPECT_EQ(adcChannels[i], channels) << "event " << i;
        // The TDC part must be what a lone V1190 decoder gives.
        EXPECT_EQ(tdcTimes[i], tdc[i].times) << "event " << i;
        EXPECT_EQ(tdcEdges[i], tdc[i].edges) << "event " << i;
    }
}

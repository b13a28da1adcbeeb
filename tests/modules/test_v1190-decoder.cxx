/*
 * Tests for V1190Decoder, each checked against Expected, a reference decoder written in the test
 * itself: its three vector-of-short properties, how it decodes and sorts a TDC0 bank, what it
 * prints for unknown words, and how it handles missing or badly sized banks and adopted
 * FlowEvents. Direct tests build a fresh Fixture per case, decode a hand-made event and read both
 * the decoder's lists and the events the catcher received. The end-to-end tests instead write or
 * read a run file and compare the values a pipeline run prints, event by event, with Expected on
 * the same bank words.
 */
#include "BoardTestSupport.h"
#include "V1190Decoder.h"
#include "V1190Words.h"

#include <gtest/gtest.h>

#include <algorithm>

using boardtest::Catcher;
using boardtest::Dwords;
using boardtest::MakeEvent;
namespace v1190 = boards::v1190;

namespace {

// Parallel lists: index i of each list belongs to the same hit, in the order the decoder publishes
// them.
struct Decoded {
    std::vector<long long> channels;
    std::vector<long long> times;
    std::vector<long long> edges;
};

/// The expected lists of one bank, worked out independently: the hit words, stably sorted by their
/// 18-bit time, earliest first; times published as signed 16-bit numbers.
Decoded Expected(const std::vector<std::uint32_t>& words) {
    // Time comes first because it alone is the sort key.
    struct Hit {
        long long time, channel, edge;
    };
    std::vector<Hit> hits;
    for (std::uint32_t w : words)
        if ((w >> 27) == 0) hits.push_back({w & 0x3FFFF, (w >> 19) & 0x3F, (w >> 26) & 1});
    // A stable sort keeps bank order among equal times. In the first case, channels 5 and 9 both
    // at time 300 stay 5 before 9.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.time < b.time; });
    Decoded d;
    for (const Hit& h : hits) {
        d.channels.push_back(h.channel);
        // Only the low 16 bits survive, read as signed. 40000 becomes 40000-65536 = -25536, 262143
        // becomes -1, and 70000 becomes 4464, which stays positive.
        d.times.push_back(static_cast<short>(static_cast<std::uint16_t>(h.time)));
        d.edges.push_back(h.edge);
    }
    return d;
}

// Each Fixture holds a decoder named "tdc" reading bank "TDC0", plus a catcher that records what
// the decoder sends.
struct Fixture : boardtest::DecoderFixture<V1190Decoder> {
    Fixture() : DecoderFixture("tdc", "TDC0") {}
};

} // namespace

// The printed output shows that the decoder announces its construction and destruction. Each
// property's data must point at the decoder's own list, not a copy.
TEST(V1190Decoder, RegistersInputsOutputsAndProperties) {
    std::string out = pftest::StdoutOf([] {
        V1190Decoder d("tdc");
        boardtest::ExpectPlainDecoderPorts(d, "Decode Midas events from V1190 modules",
                                           "Decoded V1190 FlowEvent");
        d.Init();
        FlowEvent& e = *d.CurrentFlowEvent();
        ASSERT_EQ(e.properties.size(), 3u);
        struct Expect {
            const char* name;
            double max;
            int bins;
            const void* data;
        };
        // The channel and time binnings give one bin per value (128 channels, 2^18 times); the
        // edge property has no binning range.
        for (const Expect& x :
             {Expect{"TDCChannel", 128, 128, &d.Channels()}, Expect{"TDCValue", 262144, 262144, &d.Times()},
              Expect{"TDCEdge", 0, 0, &d.Edges()}}) {
            const FlowProperty& p = e.properties.at(x.name);
            EXPECT_EQ(p.type, pf::kVectorShort) << x.name;
            EXPECT_EQ(p.binning.min, 0) << x.name;
            EXPECT_EQ(p.binning.max, x.max) << x.name;
            EXPECT_EQ(p.binning.bins, x.bins) << x.name;
            EXPECT_EQ(p.data, x.data) << x.name;
        }
    });
    EXPECT_EQ(out, "tdc instantiated\ntdc deleted\n");
}

// messages is the exact stdout expected from decode. sent tells whether the catcher must receive
// exactly one event or none.
struct DecodeCase {
    const char* name;
    std::vector<std::uint32_t> words;
    Decoded expected;
    std::string messages;
    bool sent;
};

TEST(V1190Decoder, DecodesSortsAndReportsWords) {
    // Cases cover ordering, silently skipped word types, reported word types, signed truncation,
    // sorting on the full 18-bit time, and banks with no hits or no words at all.
    const std::vector<DecodeCase> cases = {
        {"equal times keep bank order, earliest first",
         {v1190::Hit(5, 300, 0), v1190::Hit(2, 100, 1), v1190::Hit(9, 300, 1)},
         {{2, 5, 9}, {100, 300, 300}, {1, 0, 1}},
         "",
         true},
        {"header, trailer, tag, error and filler words are skipped silently",
         {v1190::GlobalHeader(12, 6), v1190::TdcHeader(1, 12, 77), v1190::Hit(63, 262143, 1), 4u << 27,
          v1190::TdcTrailer(1, 12, 3), v1190::TriggerTimeTag(999), v1190::GlobalTrailer(7, 6),
          v1190::Filler()},
         {{63}, {262143 - 262144}, {1}},
         "",
         true},
        {"bit 25 is not part of the channel", {v1190::Hit(1, 10, 0) | 1u << 25}, {{1}, {10}, {0}}, "", true},
        {"unexpected types are reported with the whole word",
         {2u << 27, v1190::Hit(3, 5, 0), 25u << 27 | 0x123, 0xF8000007u},
         {{3}, {5}, {0}},
         "unexpected tdc data 0x10000000\nunexpected tdc data 0xc8000123\nunexpected tdc data 0xf8000007\n",
         true},
        {"a time above 32767 is published reduced to 16 signed bits",
         {v1190::Hit(4, 40000, 0)},
         {{4}, {40000 - 65536}, {0}},
         "",
         true},
        {"times above 32767 sort by their full value",
         {v1190::Hit(1, 40000, 0), v1190::Hit(2, 100, 0), v1190::Hit(3, 70000, 1), v1190::Hit(4, 40001, 1),
          v1190::Hit(5, 32767, 0)},
         {{2, 5, 1, 4, 3}, {100, 32767, 40000 - 65536, 40001 - 65536, 70000 - 65536}, {0, 0, 0, 1, 1}},
         "",
         true},
        {"only headers: sent with empty lists",
         {v1190::GlobalHeader(1), v1190::GlobalTrailer(2)},
         {},
         "",
         true},
        {"empty bank sends nothing", {}, {}, "", false},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        TMidasEvent event = MakeEvent({Dwords("TDC0", c.words)});
        std::string out = pftest::StdoutOf([&] { f.decoder.decode(&event); });
        EXPECT_EQ(out, c.messages);
        // This is an ASSERT so that a case sending the wrong number of events stops before its
        // lists are compared.
        ASSERT_EQ(f.catcher.events.size(), c.sent ? 1u : 0u);
        const FlowEvent& e = *f.decoder.CurrentFlowEvent();
        EXPECT_EQ(boardtest::Values<short>(e, "TDCChannel"), c.expected.channels);
        EXPECT_EQ(boardtest::Values<short>(e, "TDCValue"), c.expected.times);
        EXPECT_EQ(boardtest::Values<short>(e, "TDCEdge"), c.expected.edges);
        // This guards the reference decoder itself: its times must match the hand-written
        // expectations of every case.
        EXPECT_EQ(Expected(c.words).times, c.expected.times) << "the test's own decoding agrees";
    }
}

// An event lacking the bank must send nothing and empty all three lists, so values from the
// previous event do not linger. An empty bank name set through SetInput must also match no bank.
TEST(V1190Decoder, EventWithoutTheBankSendsNothingAndClears) {
    Fixture f;
    TMidasEvent full = MakeEvent({Dwords("TDC0", {v1190::Hit(1, 10, 0)})});
    f.decoder.decode(&full);
    ASSERT_EQ(f.catcher.events.size(), 1u);
    TMidasEvent other = MakeEvent({Dwords("ADC0", {v1190::Hit(1, 10, 0)})});
    f.decoder.decode(&other);
    EXPECT_EQ(f.catcher.events.size(), 1u);
    EXPECT_TRUE(f.decoder.Times().empty());
    EXPECT_TRUE(f.decoder.Channels().empty());
    EXPECT_TRUE(f.decoder.Edges().empty());
    ASSERT_TRUE(f.decoder.SetInput("bank", ""));
    f.decoder.decode(&full);
    EXPECT_EQ(f.catcher.events.size(), 1u) << "an empty bank name finds nothing";
}

TEST(V1190Decoder, NeverReadsPastABankWhateverItsType) {
    Fixture f;
    const std::uint32_t hit = v1190::Hit(7, 1234, 1);
    // The buffer is ten bytes: two copies of a hit word, then two 0xFF bytes that must never be
    // decoded as a third word.
    std::vector<std::uint8_t> bytes(10, 0xFF);
    std::memcpy(bytes.data(), &hit, 4);
    std::memcpy(bytes.data() + 4, &hit, 4);
    for (bool bank32 : {false, true}) {
        SCOPED_TRACE(bank32);
        // The bank is declared TID_SHORT, so its ten bytes count as five 2-byte elements. The
        // decoder still takes only the two whole 32-bit words it can read. Both 16-bit and 32-bit
        // bank headers must give the same result.
        TMidasEvent event = MakeEvent({boardtest::Bytes("TDC0", TID_SHORT, bytes)}, bank32);
        std::string out = pftest::StdoutOf([&] { f.decoder.decode(&event); });
        EXPECT_EQ(out, "tdc: bank TDC0 declares 5 elements in 10 bytes; only 2 whole 32-bit words decoded\n");
        EXPECT_EQ(f.decoder.Times(), (std::vector<short>{1234, 1234}));
    }
}

// Adopting a FlowEvent adds the decoder's properties to it and makes it the current event. The
// second event already holds "Other", so it ends with four properties. A later decode sends the
// last adopted event, and its printed text lists all properties by name.
TEST(V1190Decoder, AdoptsEachGivenFlowEventInTurn) {
    Fixture f;
    FlowEvent first, second;
    int other = 3;
    second["Other"] = FlowProperty(pf::kInt, FlowBinning(), &other);
    for (FlowEvent* shared : {&first, &second}) {
        EXPECT_EQ(f.Adopt(*shared), "");
        EXPECT_EQ(f.decoder.CurrentFlowEvent(), shared);
        EXPECT_EQ(shared->properties.at("TDCValue").data, &f.decoder.Times()) << "made at adoption";
    }
    EXPECT_EQ(second.properties.size(), 4u);
    EXPECT_TRUE(f.catcher.events.empty()) << "adopting sends nothing";
    TMidasEvent event = MakeEvent({Dwords("TDC0", {v1190::Hit(6, 60, 1)})});
    f.decoder.decode(&event);
    ASSERT_EQ(f.catcher.events.size(), 1u);
    EXPECT_EQ(f.catcher.events[0], &second);
    EXPECT_EQ(f.catcher.texts[0], "Other:\t3\nTDCChannel:\t   6 \nTDCEdge:\t   1 \nTDCValue:\t  60 \n");
    // Delivering a null FlowEvent must leave the current event unchanged.
    PFBase::Deliver(&f.decoder, 0, nullptr);
    EXPECT_EQ(f.decoder.CurrentFlowEvent(), &second) << "a null event is not adopted";
}

// The file is written by the generator, and Expected is computed from the same bank words before
// the example pipeline prints its decoded values.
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
        // These counters confirm the generated data actually exercises trailing edges and the
        // signed truncation. Without them, the comparisons below could pass on data too plain to
        // catch errors.
        for (long long edge : expected.back().edges) trailing += edge;
        // A published time is negative exactly when bit 15 of its low 16 bits is set, so this
        // counts the truncated times that come out negative.
        for (long long t : expected.back().times) wrapped += t < 0;
    }));
    ASSERT_EQ(expected.size(), 30u);
    EXPECT_GT(trailing, 0u) << "the generator writes both edges";
    EXPECT_GT(wrapped, 0u) << "and some times above 32767";

    auto r = boardtest::RunExample("v1190.yaml", file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto channels = boardtest::PrintedValues(r.out, "TDCChannel");
    auto times = boardtest::PrintedValues(r.out, "TDCValue");
    auto edges = boardtest::PrintedValues(r.out, "TDCEdge");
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

// The description output must name the decoder's purpose, both inputs and the output.
TEST(V1190Decoder, DescribeListsInputsAndOutputs) {
    boardtest::ExpectDescribed("v1190-decoder", {"Decode Midas events from V1190 modules", "FlowEvent",
                                                 "event", "bank", "Midas event from MidasOnline or -File",
                                                 "fevent", "Decoded V1190 FlowEvent"});
}

// For real runs, only the first five events carrying a TDC0 bank are checked. Each must print one
// message per marker word and nothing else, and each such event holds eight of them.
TEST(V1190Decoder, RealRunsFirstEventsMatchTheBankWords) {
    for (const char* run : {"run00575.mid.gz", "run00626.mid.gz"}) {
        SCOPED_TRACE(run);
        PF_REQUIRE_REAL_DATA(run);
        Fixture f;
        std::size_t checked = 0;
        ASSERT_TRUE(boardtest::ForEachFileEvent(pftest::RealDataDir() / run, [&](TMidasEvent& e) {
            if (checked >= 5) return;
            auto words = boardtest::BankWords(e, "TDC0");
            if (words.empty()) return;
            std::string markers;
            char line[40];
            for (std::uint32_t w : words)
                if ((w & 0xFFFFFF00u) == 0xF8000000u) {
                    std::snprintf(line, sizeof line, "unexpected tdc data 0x%08x\n", w);
                    markers += line;
                }
            std::string out = pftest::StdoutOf([&] { f.decoder.decode(&e); });
            EXPECT_EQ(out, markers) << "every module's marker word is reported, nothing else";
            EXPECT_EQ(boardtest::Count(out, "unexpected tdc data"), 8u);
            Decoded d = Expected(words);
            const FlowEvent& fe = *f.decoder.CurrentFlowEvent();
            EXPECT_EQ(boardtest::Values<short>(fe, "TDCValue"), d.times);
            EXPECT_EQ(boardtest::Values<short>(fe, "TDCChannel"), d.channels);
            EXPECT_EQ(boardtest::Values<short>(fe, "TDCEdge"), d.edges);
            EXPECT_FALSE(d.times.empty());
            ++checked;
        }));
        EXPECT_EQ(checked, 5u);
    }
}

TEST(V1190Decoder, RealRunsWholeFileThroughThePipeline) {
    for (const char* run : {"run00575.mid.gz", "run00626.mid.gz"}) {
        SCOPED_TRACE(run);
        PF_REQUIRE_REAL_DATA(run);
        const auto file = pftest::RealDataDir() / run;
        std::size_t withBank = 0, unexpected = 0;
        ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
            auto words = boardtest::BankWords(e, "TDC0");
            if (words.empty()) return;
            ++withBank;
            // A word is expected to be reported only when its type field (the top five bits) is
            // nonzero and not one of the known non-hit types. The total over the whole file must
            // equal the number of messages printed by the full pipeline run.
            for (std::uint32_t w : words) unexpected += (w >> 27) != 0 && !v1190::IsKnownNonHit(w >> 27);
        }));
        ASSERT_GT(withBank, 1000u);
        const std::string out = boardtest::RunWholeFile(file, "v1190-decoder", "TDC0", withBank);
        EXPECT_EQ(boardtest::Count(out, "unexpected tdc data 0x"), unexpected);
    }
}

// The V785 and V1190 decoders share one FlowEvent, so each printed event carries both ADC and TDC
// lists.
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
        // The ADC lists are published largest value first, with equal values kept in bank order,
        // unlike the TDC's earliest-first order.
        std::stable_sort(data.begin(), data.end(), [](auto& a, auto& b) { return a.first > b.first; });
        std::vector<long long> values, channels;
        for (auto& [v, c] : data) {
            values.push_back(v);
            channels.push_back(c);
        }
        EXPECT_EQ(adcValues[i], values) << "event " << i;
        EXPECT_EQ(adcChannels[i], channels) << "event " << i;
        EXPECT_EQ(tdcTimes[i], tdc[i].times) << "event " << i;
        EXPECT_EQ(tdcEdges[i], tdc[i].edges) << "event " << i;
    }
}

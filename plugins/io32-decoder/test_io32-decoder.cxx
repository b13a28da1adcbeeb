/*
 * Checks the io32 decoder against banks built word by word, against short banks it must ignore,
 * and against generated MIDAS files run through graphs. Expected decodes a bank independently from
 * its layout, and Published reads the same values back from a flow event into a Decoded record, so
 * tests compare like with like. The end-to-end tests first read expected values from the written
 * file, then run the graph and compare printed properties event by event.
 */
#include "IO32Decoder.h"
#include <pulseflow/boards/IO32Words.h>
#include <pulseflow/tests/plugins/BoardTestSupport.h>

#include <gtest/gtest.h>

#include <array>

using boardtest::Dwords;
using boardtest::MakeEvent;
namespace io32 = boards::io32;

namespace {

// Values are held as long long so signed scalers, 28-bit stamps and the unsigned scaler time stamp
// all fit without sign or width loss.
struct Decoded {
    std::vector<long long> scalers;
    std::array<std::vector<long long>, 4> stamps;
    long long scalerTimestamp = 0;
};

/// The expected values of one bank, worked out independently from the layout.
Decoded Expected(const std::vector<std::uint32_t>& words) {
    Decoded d;
    // Fewer than three words yields empty lists and a zero scaler time stamp.
    if (words.size() < 3) return d;
    d.scalerTimestamp = words[1];
    // Word 2 is read as signed and widened, so n + 3 cannot overflow: for 0x7FFFFFFF every later
    // word is a scaler, and for 0x80000000 n + 3 is negative so every later word is a time stamp.
    const long long n = static_cast<std::int32_t>(words[2]);
    for (long long j = 3; j < static_cast<long long>(words.size()); ++j) {
        // Index n + 3 is the separator and matches neither branch; for {0, 777, 2, 100, 200, any,
        // ...} indices 3 and 4 give scalers 100 and 200, index 5 is skipped and indices from 6 are
        // time stamps.
        if (j < n + 3) d.scalers.push_back(static_cast<std::int32_t>(words[j]));
        // The top four bits pick the channel and the low 28 bits the clock; channels 4 to 15 are
        // dropped, as the decoder skips them.
        if (j > n + 3 && (words[j] >> 28) < 4) d.stamps[words[j] >> 28].push_back(words[j] & 0x0FFFFFFF);
    }
    return d;
}

Decoded Published(const FlowEvent& e) {
    Decoded d;
    d.scalers = boardtest::Values<int>(e, "Scaler");
    for (int c = 0; c < 4; ++c) d.stamps[c] = boardtest::Values<int>(e, "Timestamp" + std::to_string(c));
    // ScTimestamp is a scalar property, so its data pointer is read directly as the bound uint32.
    d.scalerTimestamp = *static_cast<const std::uint32_t*>(e.properties.at("ScTimestamp").data);
    return d;
}

using Fixture = boardtest::DecoderFixture<IO32Decoder>;

} // namespace

TEST(IO32Decoder, ClassifiesWordsByIndex) {
    const std::uint32_t any = 0xDEADBEEF;
    // Each case gives a name, the bank words, the expected values and the report text expected for
    // that bank.
    const std::vector<boardtest::DecodeCase<Decoded>> cases = {
        {"scalers, separator, time stamps of channels 1 and 3",
         {0, 777, 2, 100, 200, any, io32::Timestamp(1, 16), io32::Timestamp(3, 5000)},
         {{100, 200}, {{{}, {16}, {}, {5000}}}, 777},
         ""},
        {"N = 0: index 3 is the separator, time stamps from index 4",
         {0, 5, 0, io32::Timestamp(0, 9), io32::Timestamp(0, 1), io32::Timestamp(2, 2),
          io32::Timestamp(0, 3)},
         {{}, {{{1, 3}, {}, {2}, {}}}, 5},
         ""},
        {"N larger than the bank: every word from index 3 is a scaler",
         {0, 5, 10, 1, io32::Timestamp(2, 2), 3},
         {{1, static_cast<std::int32_t>(io32::Timestamp(2, 2)), 3}, {}, 5},
         ""},
        {"N = 2^31 - 1 does not overflow the comparison", {0, 5, 0x7FFFFFFF, 8}, {{8}, {}, 5}, ""},
        {"N negative: every word from index 3 is a time stamp",
         {0, 6, 0x80000000u, io32::Timestamp(0, 7), io32::Timestamp(1, 8), io32::Timestamp(2, 0x0FFFFFFF)},
         {{}, {{{7}, {8}, {0x0FFFFFFF}, {}}}, 6},
         ""},
        {"N = -1: the separator would be index 2, so index 3 is a time stamp",
         {0, 6, 0xFFFFFFFFu, io32::Timestamp(3, 1)},
         {{}, {{{}, {}, {}, {1}}}, 6},
         ""},
        {"exactly three words: sent with the scaler time stamp and nothing else",
         {1, 99, 0},
         {{}, {}, 99},
         ""},
        {"a scaler with bit 31 set reads as negative",
         {0, 0xFFFFFFFFu, 1, 0xFFFFFFFEu},
         {{-2}, {}, 0xFFFFFFFFu},
         ""},
        {"time stamps of channels 4 to 15 are reported and skipped",
         {0, 1, 0, any, io32::Timestamp(4, 1), io32::Timestamp(15, 2), io32::Timestamp(3, 3)},
         {{}, {{{}, {}, {}, {3}}}, 1},
         "io32: time stamp of channel 4 at word 4 skipped (channels 0 to 3)\n"
         "io32: time stamp of channel 15 at word 5 skipped (channels 0 to 3)\n"},
    };
    boardtest::ExpectDecodes<IO32Decoder>("io32", "IO32", cases, [](const auto& c, const FlowEvent& e) {
        Decoded got = Published(e);
        EXPECT_EQ(got.scalers, c.expected.scalers);
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(got.stamps[ch], c.expected.stamps[ch]) << "channel " << ch;
        EXPECT_EQ(got.scalerTimestamp, c.expected.scalerTimestamp);
        // Expected is checked against the hand-written scalers too, so a case whose listed scalers
        // disagree with the layout is caught.
        Decoded own = Expected(c.words);
        EXPECT_EQ(own.scalers, c.expected.scalers) << "the test's own decoding agrees";
    });
}

TEST(IO32Decoder, BankOfFewerThanThreeWordsLeavesTheLastValues) {
    Fixture f("io32", "IO32");
    TMidasEvent full = MakeEvent({Dwords("IO32", {0, 42, 1, 500, 0, io32::Timestamp(1, 7)})});
    f.decoder.decode(&full);
    // The full bank yields exactly one flow event, whose printed form is kept as the reference.
    ASSERT_EQ(f.catcher.events.size(), 1u);
    const std::string before = f.decoder.CurrentFlowEvent()->str();

    struct Miss {
        const char* name;
        std::string bank;
        TMidasEvent event;
    };
    std::vector<Miss> misses;
    misses.push_back({"two words", "IO32", MakeEvent({Dwords("IO32", {0, 1})})});
    // Ten bytes hold only two whole 32-bit words, so this bank is too short for the same reason as
    // the first.
    misses.push_back({"WORD bank of 5 elements holds two 32-bit words", "IO32",
                      MakeEvent({boardtest::Bytes("IO32", TID_WORD, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0})})});
    for (Miss& m : misses) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(f.decoder.SetInput("bank", m.bank));
        f.decoder.decode(&m.event);
        // A rejected bank emits no new flow event and leaves the published text and the decoder's
        // fields unchanged.
        EXPECT_EQ(f.catcher.events.size(), 1u);
        EXPECT_EQ(f.decoder.CurrentFlowEvent()->str(), before);
    }
    EXPECT_EQ(f.decoder.Scalers(), std::vector<std::int32_t>{500});
    EXPECT_EQ(f.decoder.ScalerTimestamp(), 42u);
}

TEST(IO32Decoder, GeneratedRunEndToEnd) {
    pftest::TempDir dir;
    const auto file = dir / "io32.mid";
    // 24 events are written; the generator puts scalers in every fourth event and exactly one
    // channel-0 time stamp in each.
    ASSERT_TRUE(boardtest::WriteBoardFile("io32", file, 24, 9));
    std::vector<Decoded> expected;
    std::size_t withScalers = 0, stamps[4] = {0, 0, 0, 0};
    ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
        // Expected values come from the file's own banks, so the comparison does not depend on the
        // generator's random draws.
        expected.push_back(Expected(boardtest::BankWords(e, "IO32")));
        withScalers += !expected.back().scalers.empty();
        for (int c = 0; c < 4; ++c) stamps[c] += expected.back().stamps[c].size();
    }));
    ASSERT_EQ(expected.size(), 24u);
    EXPECT_EQ(withScalers, 6u) << "scalers every fourth event";
    EXPECT_EQ(stamps[0], 24u) << "one trigger time stamp per event";
    EXPECT_GT(stamps[1], 0u);

    auto r = boardtest::RunExample("io32.yaml", file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto scalers = boardtest::PrintedValues(r.out, "Scaler");
    auto sc = boardtest::PrintedValues(r.out, "ScTimestamp");
    // One printed list per event is needed before comparing index by index.
    ASSERT_EQ(scalers.size(), expected.size()) << r.out.substr(0, 2000);
    ASSERT_EQ(sc.size(), expected.size());
    for (int c = 0; c < 4; ++c) {
        auto printed = boardtest::PrintedValues(r.out, "Timestamp" + std::to_string(c));
        ASSERT_EQ(printed.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(printed[i], expected[i].stamps[c]) << "event " << i << " channel " << c;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(scalers[i], expected[i].scalers) << "event " << i;
        EXPECT_EQ(sc[i], std::vector<long long>{expected[i].scalerTimestamp}) << "event " << i;
    }
}

TEST(IO32Decoder, ChainedWithMDI2OnOneGeneratedFlowEvent) {
    pftest::TempDir dir;
    const auto file = dir / "io32-madc.mid";
    boardtest::WriteCombinedFile(file, {"io32", "madc"}, 10, 4);
    std::vector<Decoded> io;
    std::vector<std::vector<long long>> madcChannels;
    ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
        io.push_back(Expected(boardtest::BankWords(e, "IO32")));
        std::vector<long long> channels;
        // The words passing these bit tests are the ones the test treats as ADC data; the
        // extracted field is compared with ADCSampleNo below.
        for (std::uint32_t w : boardtest::BankWords(e, "MADC"))
            if ((w >> 30) == 0 && ((w >> 26) & 0xF) == 1) channels.push_back((w >> 16) & 0x3FF);
        madcChannels.push_back(channels);
    }));
    ASSERT_EQ(io.size(), 10u);

    // Both decoders fill one shared flow event, so each printed event must carry the MADC and IO32
    // properties together.
    auto r = boardtest::RunGraphOnFile(
        dir.path(),
        boardtest::SharedEventGraph({"madc", "mdi2-decoder", "MADC"}, {"io32", "io32-decoder", "IO32"}),
        file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto samples = boardtest::PrintedValues(r.out, "ADCSampleNo");
    auto stamps1 = boardtest::PrintedValues(r.out, "Timestamp1");
    auto sc = boardtest::PrintedValues(r.out, "ScTimestamp");
    ASSERT_EQ(samples.size(), 10u) << r.out.substr(0, 2000);
    ASSERT_EQ(stamps1.size(), 10u);
    ASSERT_EQ(sc.size(), 10u);
    EXPECT_EQ(boardtest::PrintedValues(r.out, "MTimestamp").size(), 10u);
    for (std::size_t i = 0; i < io.size(); ++i) {
        EXPECT_EQ(samples[i], madcChannels[i]) << "event " << i;
        EXPECT_EQ(stamps1[i], io[i].stamps[1]) << "event " << i;
        EXPECT_EQ(sc[i], std::vector<long long>{io[i].scalerTimestamp}) << "event " << i;
    }
}

/*
 * Tests the MDI2 decoder node by checking its published properties against a reference decoder
 * built from the MADC word layout. Published reads the seven properties back from a flow event,
 * Expect decodes the same words independently, and ExpectSame compares the two field by field.
 * Expect keeps overflow counts and the time stamp in the caller's state, so calling it once per
 * event, in order, gives the node's expected state after each event. The end-to-end test writes a
 * generated run, runs it through an example graph and compares the printed values event by event.
 */
#include "MDI2Decoder.h"
#include <pulseflow/boards/MadcWords.h>
#include <pulseflow/tests/plugins/BoardTestSupport.h>

#include <gtest/gtest.h>

using boardtest::Dwords;
using boardtest::MakeEvent;
namespace madc = boards::madc;

namespace {

// Every list is long long, so the node's short values, the reference values and the printed values
// all compare directly with EXPECT_EQ.
struct Decoded {
    std::vector<long long> adcBus, adcChannels, adcValues, tdcBus, tdcValues, overflow;
    long long timestamp = 0;
};

// Reads the six short lists by property name and the time stamp as an int32 from "MTimestamp";
// properties.at throws if a property was never created, which fails the test.
Decoded Published(const FlowEvent& e) {
    Decoded d;
    d.adcBus = boardtest::Values<short>(e, "ADCBusNo");
    d.adcChannels = boardtest::Values<short>(e, "ADCSampleNo");
    d.adcValues = boardtest::Values<short>(e, "ADCValue");
    d.tdcBus = boardtest::Values<short>(e, "TDCBusNo");
    d.tdcValues = boardtest::Values<short>(e, "TDCValue");
    d.overflow = boardtest::Values<short>(e, "Overflow");
    d.timestamp = *static_cast<const std::int32_t*>(e.properties.at("MTimestamp").data);
    return d;
}

/// Decodes the MADC words of one event on top of `state` (the overflow counts and the time stamp
/// carry over), worked out independently from the layout.
void Expect(Decoded& state, const std::vector<std::uint32_t>& words) {
    // Only the per-event lists are cleared; the overflow counts and the time stamp are left as
    // they are, because they carry over from one event to the next.
    state.adcBus.clear();
    state.adcChannels.clear();
    state.adcValues.clear();
    state.tdcBus.clear();
    state.tdcValues.clear();
    for (std::uint32_t w : words) {
        // Top bits 3 mark an end-of-event word, whose low 30 bits are the time stamp; a later one
        // overwrites an earlier one, so EndOfEvent(0x1234) followed by EndOfEvent(0x3FFFFFFF)
        // leaves 0x3FFFFFFF.
        if ((w >> 30) == 3) state.timestamp = w & 0x3FFFFFFF;
        // Only words whose top two bits are 0 are data; headers (top bits 1) and anything else add
        // nothing.
        if ((w >> 30) != 0) continue;
        // The kind is bits 26 to 29: 1 is ADC, 2 is TDC; kinds 0 and 3, the all-zero filler and 15
        // are skipped.
        const std::uint32_t kind = (w >> 26) & 0xF;
        const bool over = (w >> 14) & 1;
        if (kind == 1) {
            // The channel is the 10 bits from bit 16 up, so at most 1023; AdcDatum(1023, 7, 1) | 3
            // << 12 still decodes as channel 1023 and value 7, because bits 12 and 13 are outside
            // both the value mask and the overflow bit.
            const std::size_t channel = (w >> 16) & 0x3FF;
            state.adcChannels.push_back(static_cast<long long>(channel));
            state.adcBus.push_back((w >> 15) & 1);
            // An overflowed ADC datum is published as -1, whatever its 12 value bits hold.
            state.adcValues.push_back(over ? -1LL : static_cast<long long>(w & 0xFFF));
            if (over) {
                // The counts grow to the highest overflowing channel plus one, zero-filled; one
                // overflow on channel 5 gives {0, 0, 0, 0, 0, 1}.
                if (state.overflow.size() <= channel) state.overflow.resize(channel + 1, 0);
                ++state.overflow[channel];
            }
        } else if (kind == 2) {
            // A TDC datum has no channel, and its value is kept even with the overflow bit set
            // (4095 stays 4095); channel bits set by 0x3FF << 16 are ignored.
            state.tdcBus.push_back((w >> 15) & 1);
            state.tdcValues.push_back(w & 0xFFF);
        }
    }
}

// One EXPECT per field, so a failure names the list that differs.
void ExpectSame(const Decoded& got, const Decoded& want) {
    EXPECT_EQ(got.adcBus, want.adcBus);
    EXPECT_EQ(got.adcChannels, want.adcChannels);
    EXPECT_EQ(got.adcValues, want.adcValues);
    EXPECT_EQ(got.tdcBus, want.tdcBus);
    EXPECT_EQ(got.tdcValues, want.tdcValues);
    EXPECT_EQ(got.overflow, want.overflow);
    EXPECT_EQ(got.timestamp, want.timestamp);
}

using Fixture = boardtest::DecoderFixture<MDI2Decoder>;

} // namespace

// Each case lists its words, the expected decoded values and the exact text the node must print; a
// header word with the buffer-overflow flag only prints its message and adds no data.
TEST(MDI2Decoder, DispatchesWordKinds) {
    const std::vector<boardtest::DecodeCase<Decoded>> cases = {
        {"ADC datum: channel, bus and value",
         {madc::AdcDatum(21, 0xABC, 0), madc::AdcDatum(1023, 7, 1) | 3u << 12},
         {{0, 1}, {21, 1023}, {2748, 7}, {}, {}, {}, 0},
         ""},
        {"ADC overflow: -1 and a count for the channel",
         {madc::AdcDatum(5, 4095, 1, true)},
         {{1}, {5}, {-1}, {}, {}, {0, 0, 0, 0, 0, 1}, 0},
         ""},
        {"TDC data: bus and value, no channel; an overflow is reported and kept",
         {madc::TdcDatum(1800, 1) | 0x3FFu << 16, madc::TdcDatum(4095, 0, true)},
         {{}, {}, {}, {1, 0}, {1800, 4095}, {}, 0},
         "TDC overflow!\n"},
        {"header with buffer overflow is reported",
         {madc::Header(3, 5, true), madc::AdcDatum(0, 1), madc::Header(4, 2, false)},
         {{0}, {0}, {1}, {}, {}, {}, 0},
         "mdi2: HEADER: Mod 3, 5 entries: BUFFER OVERFLOW!\n"},
        {"end of event stores its time stamp",
         {madc::AdcDatum(2, 3), madc::EndOfEvent(0x1234), madc::EndOfEvent(0x3FFFFFFF)},
         {{0}, {2}, {3}, {}, {}, {}, 0x3FFFFFFF},
         ""},
        {"kind 10, data kinds 0 and 3 and filler words change nothing",
         {0x80000000u | 0x12345u, 0u, 3u << 26 | 0x123u, 15u << 26, madc::AdcDatum(7, 70)},
         {{0}, {7}, {70}, {}, {}, {}, 0},
         ""},
    };
    // Each case is checked twice: against the node's published properties, and against the
    // reference decoder started from an empty state. This also checks the hand-written
    // expectations against the layout.
    boardtest::ExpectDecodes<MDI2Decoder>("mdi2", "MADC", cases, [](const auto& c, const FlowEvent& e) {
        ExpectSame(Published(e), c.expected);
        Decoded own;
        Expect(own, c.words);
        ExpectSame(own, c.expected);
    });
}

// One decoder runs through several events, so the counts and the time stamp must survive between
// them, including an event that lacks the bank.
TEST(MDI2Decoder, OverflowCountsAndTimestampCarryAcrossEvents) {
    Fixture f("mdi2", "MADC");
    struct Step {
        const char* name;
        std::vector<std::uint32_t> words; ///< empty: an event without the bank
        std::vector<long long> overflow;
        long long timestamp;
        bool sent;
    };
    const std::vector<Step> steps = {
        {"first overflow on channel 5",
         {madc::AdcDatum(5, 0, 0, true), madc::EndOfEvent(0x1234)},
         {0, 0, 0, 0, 0, 1},
         4660,
         true},
        {"again on 5 and once on 2, no end of event",
         {madc::AdcDatum(5, 0, 1, true), madc::AdcDatum(2, 0, 0, true), madc::AdcDatum(9, 10)},
         {0, 0, 1, 0, 0, 2},
         4660,
         true},
        {"event without the bank", {}, {0, 0, 1, 0, 0, 2}, 4660, false},
        {"a higher channel grows the counts",
         {madc::AdcDatum(8, 0, 0, true)},
         {0, 0, 1, 0, 0, 2, 0, 0, 1},
         4660,
         true},
    };
    // The number of events that should have reached the catcher so far; a step without the MADC
    // bank adds none.
    std::size_t sent = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        TMidasEvent event =
            s.words.empty() ? MakeEvent({Dwords("ADC0", {1, 2})}) : MakeEvent({Dwords("MADC", s.words)});
        f.decoder.decode(&event);
        sent += s.sent;
        EXPECT_EQ(f.catcher.events.size(), sent);
        // The short counts are copied to long long to compare with the expected list.
        std::vector<long long> overflow(f.decoder.Overflows().begin(), f.decoder.Overflows().end());
        EXPECT_EQ(overflow, s.overflow);
        EXPECT_EQ(f.decoder.Timestamp(), s.timestamp);
        if (!s.sent) {
            EXPECT_TRUE(f.decoder.AdcValues().empty())
                << "per-event lists are emptied even when nothing is sent";
            EXPECT_TRUE(f.decoder.AdcChannels().empty());
        }
    }
}

// 40000 overflows on channel 0 run past the short maximum of 32767, so the count must stop there.
TEST(MDI2Decoder, OverflowCountSaturatesInsteadOfTurningNegative) {
    Fixture f("mdi2", "MADC");
    const std::vector<std::uint32_t> words(40000, madc::AdcDatum(0, 0, 0, true));
    // 40000 words are 160000 bytes, more than a 16-bit MIDAS bank size can hold, so a 32-bit bank
    // is needed.
    TMidasEvent event = MakeEvent({Dwords("MADC", words)}, /*bank32=*/true);
    f.decoder.decode(&event);
    ASSERT_EQ(f.decoder.Overflows().size(), 1u);
    EXPECT_EQ(f.decoder.Overflows()[0], 32767);
    // The count saturates, but every one of the 40000 values is still published.
    EXPECT_EQ(f.decoder.AdcValues().size(), 40000u);
}

// Seed 21 and 260 events, so the generator's buffer-overflow flag (module 1, event index 249)
// occurs exactly once.
TEST(MDI2Decoder, GeneratedRunEndToEnd) {
    pftest::TempDir dir;
    const auto file = dir / "madc.mid";
    const int events = 260;
    ASSERT_TRUE(boardtest::WriteBoardFile("madc", file, events, 21));
    std::vector<Decoded> expected;
    Decoded state;
    std::size_t overflows = 0, tdcOverflows = 0, bufferOverflows = 0;
    // Each file event is decoded by the reference on the shared state, and a snapshot is kept per
    // event.
    ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
        auto words = boardtest::BankWords(e, "MADC");
        Expect(state, words);
        expected.push_back(state);
        for (std::uint32_t w : words) {
            // Counts the overflow bit (14) of ADC and TDC data words, and the buffer-overflow bit
            // (11) of header words (top bits 1).
            overflows += (w >> 30) == 0 && ((w >> 26) & 0xF) == 1 && ((w >> 14) & 1);
            tdcOverflows += (w >> 30) == 0 && ((w >> 26) & 0xF) == 2 && ((w >> 14) & 1);
            bufferOverflows += (w >> 30) == 1 && ((w >> 11) & 1);
        }
    }));
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(events));
    // Holds for seed 21, where about a few per cent of the pulses exceed 4095.
    EXPECT_GT(overflows, 10u) << "the generator writes occasional overflows";
    EXPECT_EQ(bufferOverflows, 1u);

    // Runs the example graph on the file; its standard output is parsed into one list per event
    // for each property.
    auto r = boardtest::RunExample("madc.yaml", file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto adcBus = boardtest::PrintedValues(r.out, "ADCBusNo");
    auto adcChannels = boardtest::PrintedValues(r.out, "ADCSampleNo");
    auto adcValues = boardtest::PrintedValues(r.out, "ADCValue");
    auto tdcBus = boardtest::PrintedValues(r.out, "TDCBusNo");
    auto tdcValues = boardtest::PrintedValues(r.out, "TDCValue");
    auto overflow = boardtest::PrintedValues(r.out, "Overflow");
    auto stamp = boardtest::PrintedValues(r.out, "MTimestamp");
    // A count mismatch would misalign every later event, so it stops the test before the per-event
    // comparison.
    ASSERT_EQ(adcValues.size(), expected.size()) << r.out.substr(0, 2000);
    for (auto* printed : {&adcBus, &adcChannels, &tdcBus, &tdcValues, &overflow, &stamp})
        ASSERT_EQ(printed->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(adcBus[i], expected[i].adcBus);
        EXPECT_EQ(adcChannels[i], expected[i].adcChannels);
        EXPECT_EQ(adcValues[i], expected[i].adcValues);
        EXPECT_EQ(tdcBus[i], expected[i].tdcBus);
        EXPECT_EQ(tdcValues[i], expected[i].tdcValues);
        EXPECT_EQ(overflow[i], expected[i].overflow);
        EXPECT_EQ(stamp[i], std::vector<long long>{expected[i].timestamp});
    }
    // The node prints one line for each overflowed TDC datum.
    EXPECT_EQ(boardtest::Count(r.out, "TDC overflow!\n"), tdcOverflows);
    // The flagged header belongs to module 1, numbered 8 + 1 = 9 by the generator.
    EXPECT_EQ(boardtest::Count(r.out, "decoder: HEADER: Mod 9, "), 1u);
}

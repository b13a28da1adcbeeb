/*
 * Checks V785Decoder against expectations worked out without the decoder. Each test builds MIDAS
 * events whose ADC0 bank holds V785 words, calls decode, and compares three things: the exact
 * stdout, the events handed to a Catcher, and the ADCChannel/ADCValue lists. Expected is the
 * reference. It keeps only words whose type field (bits 24 to 26) is zero and orders them by
 * value, largest first, with equal values left in bank order. The later tests apply the same
 * reference to a generated file and to real runs, both in process and through the example
 * pipeline, whose printed lists are parsed back.
 */
#include "BoardTestSupport.h"
#include "V785Decoder.h"
#include "V785Words.h"

#include <gtest/gtest.h>

#include <algorithm>

using boardtest::Catcher;
using boardtest::Dwords;
using boardtest::MakeEvent;
namespace v785 = boards::v785;

namespace {

// Channel and value lists of one event; entry i of each belongs to the same datum, in the order
// the decoder must emit them.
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
    // Type 0 marks a datum: value is the low 12 bits, channel bits 16 to 20; e.g. 0x00070190 gives
    // channel 7, value 400.
    for (std::uint32_t w : words)
        if (((w >> 24) & 7) == 0) data.push_back({w & 0xFFF, (w >> 16) & 0x1F});
    // A stable sort with strict greater-than keeps equal values in bank order: values 100, 400,
    // 100 on channels 3, 7, 1 become 400, 100, 100 on 7, 3, 1.
    std::stable_sort(data.begin(), data.end(),
                     [](const Datum& a, const Datum& b) { return a.value > b.value; });
    Decoded d;
    for (const Datum& x : data) {
        d.channels.push_back(x.channel);
        d.values.push_back(x.value);
    }
    return d;
}

// A decoder named adc reading bank ADC0; the tests reach it and its receiver as f.decoder and
// f.catcher.
struct Fixture : boardtest::DecoderFixture<V785Decoder> {
    Fixture() : DecoderFixture("adc", "ADC0") {}
};

} // namespace

TEST(V785Decoder, RegistersInputsOutputsAndProperties) {
    // The decoder is built and destroyed inside the captured lambda, so the output holds exactly
    // its construction and destruction lines, and Init prints nothing.
    std::string out = pftest::StdoutOf([] {
        V785Decoder d("adc");
        boardtest::ExpectPlainDecoderPorts(d, "Decode Midas events from V785 modules",
                                           "Decoded V785 FlowEvent");
        d.Init();
        FlowEvent& e = *d.CurrentFlowEvent();
        // Init makes exactly two properties, both vectors of shorts.
        ASSERT_EQ(e.properties.size(), 2u);
        const FlowProperty& ch = e.properties.at("ADCChannel");
        const FlowProperty& val = e.properties.at("ADCValue");
        EXPECT_EQ(ch.type, pf::kVectorShort);
        EXPECT_EQ(val.type, pf::kVectorShort);
        // 0 to 32 in 32 bins is one bin per channel 0 to 31, the range of the five channel bits.
        EXPECT_EQ(ch.binning.min, 0);
        EXPECT_EQ(ch.binning.max, 32);
        EXPECT_EQ(ch.binning.bins, 32);
        // 4096 bins up to 4096 cover every 12-bit value.
        EXPECT_EQ(val.binning.max, 4096);
        EXPECT_EQ(val.binning.bins, 4096);
        // The properties point at the decoder's own vectors, so what decode writes there is what
        // the FlowEvent exposes.
        EXPECT_EQ(ch.data, &d.Channels());
        EXPECT_EQ(val.data, &d.Values());
    });
    EXPECT_EQ(out, "adc instantiated\nadc deleted\n");
}

// One table row: the bank words, the expected lists, the exact stdout, and whether one event
// reaches the catcher.
struct DecodeCase {
    const char* name;
    std::vector<std::uint32_t> words;
    std::vector<long long> channels;
    std::vector<long long> values;
    std::string messages;
    bool sent;
};

TEST(V785Decoder, DecodesSortsAndReportsWords) {
    // Type fields of the raw words: 0x06000000 is 6, 0x01000000 is 1, 0x03ABCDEF is 3, 0xFD000003
    // is 5 (0xFD & 7), 0x07000000 is 7. Undefined words are printed whole in lowercase hex without
    // leading zeros.
    const std::vector<DecodeCase> cases = {
        {"equal values keep bank order, largest first",
         {v785::Datum(3, 100), v785::Datum(7, 400), v785::Datum(1, 100)},
         {7, 3, 1},
         {400, 100, 100},
         "",
         true},
        {"header, end of block and unused bits ignored",
         {v785::Header(3, 4), v785::Datum(5, 17, 4, true, true), v785::Datum(9, 4095, 4),
          v785::Datum(0, 0, 4), v785::EndOfBlock(77, 4)},
         {9, 5, 0},
         {4095, 17, 0},
         "",
         true},
        {"not-valid datum is reported and adds nothing",
         {v785::Datum(2, 50), 0x06000000u},
         {2},
         {50},
         "Not valid datum\n",
         true},
        {"undefined types 1, 3, 5, 7 are reported with the whole word",
         {0x01000000u, v785::Datum(4, 8), 0x03ABCDEFu, 0xFD000003u, 0x07000000u},
         {4},
         {8},
         "Undefined data: 0x1000000\nUndefined data: 0x3abcdef\nUndefined data: 0xfd000003\n"
         "Undefined data: 0x7000000\n",
         true},
        {"header and end of block only: sent with empty lists",
         {v785::Header(0), v785::EndOfBlock(1)},
         {},
         {},
         "",
         true},
        {"empty bank sends nothing", {}, {}, {}, "", false},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so no event or list carries over from the previous case.
        Fixture f;
        TMidasEvent event = MakeEvent({Dwords("ADC0", c.words)});
        std::string out = pftest::StdoutOf([&] { f.decoder.decode(&event); });
        EXPECT_EQ(out, c.messages);
        // Asserted, so a wrong count ends the test before the lists are compared.
        ASSERT_EQ(f.catcher.events.size(), c.sent ? 1u : 0u);
        const FlowEvent& e = *f.decoder.CurrentFlowEvent();
        // Lists are read even when nothing was sent; the empty-bank case expects them empty.
        EXPECT_EQ(boardtest::Values<short>(e, "ADCChannel"), c.channels);
        EXPECT_EQ(boardtest::Values<short>(e, "ADCValue"), c.values);
        if (c.sent) {
            // What is sent is the decoder's own current FlowEvent, compared by address.
            EXPECT_EQ(f.catcher.events[0], f.decoder.CurrentFlowEvent());
        }
    }
}

TEST(V785Decoder, EventWithoutTheBankSendsNothingAndClears) {
    Fixture f;
    // This first decode fills the lists and sends one event, so each miss below can show that no
    // further event is sent and that the lists are emptied.
    TMidasEvent full = MakeEvent({Dwords("ADC0", {v785::Datum(1, 10)})});
    f.decoder.decode(&full);
    ASSERT_EQ(f.catcher.events.size(), 1u);

    struct Miss {
        const char* name;
        std::string bank;
        TMidasEvent event;
    };
    std::vector<Miss> misses;
    misses.push_back({"other bank only", "ADC0", MakeEvent({Dwords("TDC0", {v785::Datum(1, 10)})})});
    misses.push_back({"no banks", "ADC0", MakeEvent({})});
    // An empty name finds no bank even though ADC0 is present.
    misses.push_back({"empty bank name", "", MakeEvent({Dwords("ADC0", {v785::Datum(1, 10)})})});
    // Four characters are compared in full, so ADC1 does not find ADC0.
    misses.push_back(
        {"name differs in the fourth character", "ADC1", MakeEvent({Dwords("ADC0", {v785::Datum(1, 10)})})});
    for (Miss& m : misses) {
        SCOPED_TRACE(m.name);
        // The bank input can be changed between decodes, and SetInput reports success.
        ASSERT_TRUE(f.decoder.SetInput("bank", m.bank));
        f.decoder.decode(&m.event);
        EXPECT_EQ(f.catcher.events.size(), 1u);
        EXPECT_TRUE(f.decoder.Values().empty());
        EXPECT_TRUE(f.decoder.Channels().empty());
    }
    // Only the first four characters of the name are looked up.
    f.decoder.SetInput("bank", "ADC0-module-block");
    f.decoder.decode(&full);
    EXPECT_EQ(f.catcher.events.size(), 2u);
}

TEST(V785Decoder, NeverReadsPastABankWhateverItsType) {
    // A WORD bank of 6 bytes declares 3 elements but holds one whole 32-bit word; a BYTE bank of
    // 3 bytes holds none. The event buffer ends with the bank, so an over-read is caught.
    Fixture f;
    const std::uint32_t datum = v785::Datum(6, 321);
    std::vector<std::uint8_t> bytes(6, 0);
    // The datum fills the first four bytes in host byte order; bytes 4 and 5 form a partial word
    // that must not be read.
    std::memcpy(bytes.data(), &datum, 4);
    bytes[4] = 0x44;
    bytes[5] = 0x01;
    TMidasEvent words = MakeEvent({boardtest::Bytes("ADC0", TID_WORD, bytes)});
    std::string out = pftest::StdoutOf([&] { f.decoder.decode(&words); });
    // Whole words are bytes / 4 rounded down: 6 / 4 = 1, and only that datum is decoded.
    EXPECT_EQ(out, "adc: bank ADC0 declares 3 elements in 6 bytes; only 1 whole 32-bit words decoded\n");
    EXPECT_EQ(f.decoder.Values(), std::vector<short>{321});
    EXPECT_EQ(f.catcher.events.size(), 1u);

    // Built with 32-bit bank headers; 3 / 4 = 0 whole words.
    TMidasEvent three = MakeEvent({boardtest::Bytes("ADC0", TID_BYTE, {1, 2, 3})}, /*bank32=*/true);
    out = pftest::StdoutOf([&] { f.decoder.decode(&three); });
    EXPECT_NE(out.find("only 0 whole 32-bit words"), std::string::npos);
    EXPECT_TRUE(f.decoder.Values().empty());
    // No data word means nothing is sent, so the count stays 1 while the lists are still cleared.
    EXPECT_EQ(f.catcher.events.size(), 1u);
}

TEST(V785Decoder, AdoptedFlowEventKeepsOtherProperties) {
    Fixture f;
    FlowEvent shared;
    int other = 42;
    // A property owned by another producer, pointing at a local int.
    shared["Other"] = FlowProperty(pf::kInt, FlowBinning(), &other);
    shared.definitionPass = true;
    // An empty string from Adopt means adoption succeeded; definitionPass is set only around this
    // call.
    EXPECT_EQ(f.Adopt(shared), "");
    shared.definitionPass = false;
    EXPECT_TRUE(f.catcher.events.empty()) << "adopting sends nothing";
    EXPECT_EQ(f.decoder.CurrentFlowEvent(), &shared);
    // Adoption adds the two ADC properties beside Other.
    ASSERT_EQ(shared.properties.size(), 3u);

    TMidasEvent event = MakeEvent({Dwords("ADC0", {v785::Datum(2, 99), v785::Datum(8, 700)})});
    f.decoder.decode(&event);
    ASSERT_EQ(f.catcher.events.size(), 1u);
    EXPECT_EQ(f.catcher.events[0], &shared);
    // The text shows the sorted lists, 8/700 ahead of 2/99, printed together with the untouched
    // Other value.
    EXPECT_EQ(f.catcher.texts[0], "ADCChannel:\t   8    2 \nADCValue:\t 700   99 \nOther:\t42\n");
}

// Without Init, decode still creates the two properties before filling and sending them.
TEST(V785Decoder, DecodeWithoutInitMakesThePropertiesFirst) {
    V785Decoder decoder("adc");
    Catcher catcher;
    decoder.SetInput("bank", "ADC0");
    decoder.AddReceiver(0, &catcher, 0);
    TMidasEvent event = MakeEvent({Dwords("ADC0", {v785::Datum(3, 30)})});
    decoder.decode(&event);
    ASSERT_EQ(catcher.texts.size(), 1u);
    EXPECT_EQ(catcher.texts[0], "ADCChannel:\t   3 \nADCValue:\t  30 \n");
}

TEST(V785Decoder, GeneratedRunEndToEnd) {
    pftest::TempDir dir;
    const auto file = dir / "v785.mid";
    // Writes a generated v785 file of 25 events.
    ASSERT_TRUE(boardtest::WriteBoardFile("v785", file, 25, 11));
    std::vector<Decoded> expected;
    // Expectations come from the bank words read straight from the file, not through the decoder.
    ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
        auto words = boardtest::BankWords(e, "ADC0");
        if (!words.empty()) expected.push_back(Expected(words));
    }));
    ASSERT_EQ(expected.size(), 25u);

    // Runs the v785.yaml pipeline; its printed lists are parsed back per event, in output order.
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
    // More than 25 × 3 × 5 = 375 data words in 25 events shows the comparison covered well-filled
    // banks.
    EXPECT_GT(data, 25u * 3 * 5) << "the generator writes data words for several modules";
    EXPECT_EQ(r.out.find("Undefined data"), std::string::npos);
}

TEST(V785Decoder, DescribeListsInputsAndOutputs) {
    // The describe output must contain each of these strings: the description, the port names and
    // types, and the bank input's help.
    boardtest::ExpectDescribed("v785-decoder",
                               {"Decode Midas events from V785 modules", "FlowEvent", "event", "bank",
                                "Four-characters MIDAS bank name.", "fevent", "Decoded V785 FlowEvent"});
}

namespace {

/// Decodes the first `count` events with an ADC0 bank of a real run in process and compares with
/// the words read independently; returns the number of marker words seen.
void CheckRealEvents(const std::filesystem::path& file, std::size_t count) {
    Fixture f;
    std::size_t checked = 0;
    ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
        // Once count events with a bank have been checked, the remaining events are passed over.
        if (checked >= count) return;
        auto words = boardtest::BankWords(e, "ADC0");
        if (words.empty()) return;
        std::string markers;
        char line[40];
        for (std::uint32_t w : words)
            if ((w & 0xFFFFFF00u) == 0xFD000000u) {
                std::snprintf(line, sizeof line, "Undefined data: 0x%x\n", w);
                markers += line;
            }
        std::string out = pftest::StdoutOf([&] { f.decoder.decode(&e); });
        EXPECT_EQ(out, markers) << "every module's marker word is reported, nothing else";
        // Six markers per real event, one per module.
        EXPECT_EQ(boardtest::Count(out, "Undefined data"), 6u);
        Decoded d = Expected(words);
        EXPECT_EQ(boardtest::Values<short>(*f.decoder.CurrentFlowEvent(), "ADCValue"), d.values);
        EXPECT_EQ(boardtest::Values<short>(*f.decoder.CurrentFlowEvent(), "ADCChannel"), d.channels);
        // 6 × 32 = 192 data words per event.
        EXPECT_EQ(d.values.size(), 6u * 32u) << "six modules of 32 data words";
        ++checked;
    }));
    EXPECT_EQ(checked, count);
    // Decode ran only on checked events, and each one sent exactly one event.
    EXPECT_EQ(f.catcher.events.size(), count);
}

} // namespace

TEST(V785Decoder, RealRunsFirstEventsMatchTheBankWords) {
    for (const char* run : {"run00575.mid.gz", "run00626.mid.gz"}) {
        SCOPED_TRACE(run);
        PF_REQUIRE_REAL_DATA(run);
        CheckRealEvents(pftest::RealDataDir() / run, 5);
    }
}

TEST(V785Decoder, RealRunsWholeFileThroughThePipeline) {
    for (const char* run : {"run00575.mid.gz", "run00626.mid.gz"}) {
        SCOPED_TRACE(run);
        PF_REQUIRE_REAL_DATA(run);
        const auto file = pftest::RealDataDir() / run;
        std::size_t withBank = 0, markers = 0;
        ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
            auto words = boardtest::BankWords(e, "ADC0");
            if (words.empty()) return;
            ++withBank;
            // An odd type field (1, 3, 5, 7) is an undefined word that the decoder reports, so
            // this count is the number of messages the pipeline must print.
            for (std::uint32_t w : words) markers += ((w >> 24) & 7) % 2 == 1;
        }));
        ASSERT_GT(withBank, 1000u);
        const std::string out = boardtest::RunWholeFile(file, "v785-decoder", "ADC0", withBank);
        EXPECT_EQ(boardtest::Count(out, "Undefined data: 0x"), markers);
    }
}

TEST(V785Decoder, RealRunPrintedEventsMatchTheBankWords) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    const auto file = pftest::RealDataDir() / "run00626.mid.gz";
    std::vector<Decoded> expected;
    std::size_t events = 0;
    ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
        // events++ counts every event, so only the file's first 40 events are looked at, with or
        // without a bank.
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
    // One printed list per event that has a bank.
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(values[i], expected[i].values) << "event " << i;
        EXPECT_EQ(channels[i], expected[i].channels) << "event " << i;
    }
}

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
    // The test expects one printed event for each event whose TDC0 bank is not empty.
    for (auto& words : tdc) sent += !words.empty();
    ASSERT_EQ(adcValues.size(), sent);
    ASSERT_EQ(tdcChannels.size(), sent);
    EXPECT_EQ(boardtest::PrintedValues(r.out, "TDCEdge").size(), sent);
    // k advances only over printed events, mapping printed index k back to file event i.
    for (std::size_t i = 0, k = 0; i < tdc.size(); ++i) {
        if (tdc[i].empty()) continue;
        EXPECT_EQ(adcValues[k], Expected(adc[i]).values) << "event " << i;
        std::size_t hits = 0;
        // TDC words whose top five bits are zero count as hits; each must give one TDCChannel
        // entry.
        for (std::uint32_t w : tdc[i]) hits += (w >> 27) == 0;
        EXPECT_EQ(tdcChannels[k].size(), hits) << "event " << i;
        ++k;
    }
}

// The v785-decoder's options beyond the plain reading: module numbering by marker words or GEO.
#include "V785Decoder.h"
#include <pulseflow/boards/V785Words.h>
#include <pulseflow/tests/plugins/BoardTestSupport.h>

#include <gtest/gtest.h>

#include <set>

using boardtest::Dwords;
using boardtest::MakeEvent;
namespace v785 = boards::v785;

namespace {

// VALUE then MASK: a word is a marker when word & 0xffffff00 equals 0xfd000000, and its module is
// the eight low bits left outside the mask.
const std::string kMarkers = "0xfd000000 0xffffff00";
// Builds a marker word for kMarkers; Marker(0x2A) is 0xFD00002A, which the decoder reads back as
// module 42.
constexpr std::uint32_t Marker(std::uint32_t module) {
    return 0xFD000000u | module;
}

struct Fixture : boardtest::DecoderFixture<V785Decoder> {
    // An empty text leaves the decoder unnumbered, as by default; any other text must be accepted.
    explicit Fixture(const std::string& modules = "") : DecoderFixture("adc", "ADC0") {
        if (!modules.empty()) {
            EXPECT_TRUE(decoder.SetInput("moduleMarker", modules));
        }
    }
    // Decodes one event holding only an ADC0 bank and captures what the decoder wrote to standard
    // output and standard error.
    boardtest::Written Decode(const std::vector<std::uint32_t>& words) {
        TMidasEvent event = MakeEvent({Dwords("ADC0", words)});
        return boardtest::WrittenBy([&] { decoder.decode(&event); });
    }
};

} // namespace

TEST(V785DecoderOptions, ModuleMarkerInputComesAfterTheUsualThree) {
    V785Decoder d("adc");
    ASSERT_EQ(d.inputs.size(), 4u);
    EXPECT_EQ(d.inputs[3].name, "moduleMarker");
    EXPECT_EQ(d.inputs[3].pf_type, pf::kString);
    boardtest::ExpectDescribed("v785-decoder", {"moduleMarker", "ADCModule", "VALUE MASK", "geo",
                                                "GEO field (bits 27-31)", "empty (default): no ADCModule"});
}

struct ModuleCase {
    const char* name;
    std::string modules;
    std::vector<std::uint32_t> words;
    std::vector<long long> channels, values, moduleList;
    std::string out, err;
};

// In case two, 0xFD010005 masked with 0xffffff00 gives 0xFD010000, not VALUE, so it is reported as
// undefined; the first datum keeps -1. Case four writes the keyword as "GEO", which is accepted in
// capitals too.
TEST(V785DecoderOptions, NumbersModulesByMarkerOrGeo) {
    const std::vector<ModuleCase> cases = {
        {"markers set the module and are not reported; entries stay sorted by value",
         kMarkers,
         {Marker(0), v785::Header(1), v785::Datum(3, 100), v785::EndOfBlock(1), Marker(1), v785::Header(2),
          v785::Datum(3, 400), v785::Datum(1, 100), v785::EndOfBlock(1)},
         {3, 3, 1},
         {400, 100, 100},
         {1, 0, 1},
         "",
         ""},
        {"data before the first marker have no module (-1); other undefined words are still reported",
         kMarkers,
         {v785::Datum(2, 7), 0xFD010005u, Marker(0x2A), v785::Datum(4, 9)},
         {4, 2},
         {9, 7},
         {42, -1},
         "Undefined data: 0xfd010005\n",
         ""},
        {"geo: each datum's GEO is its module; marker words stay undefined data",
         "geo",
         {Marker(0), v785::Header(1, 4), v785::Datum(0, 50, 4), v785::EndOfBlock(1, 4), Marker(1),
          v785::Header(1, 9), v785::Datum(0, 60, 9), v785::EndOfBlock(1, 9)},
         {0, 0},
         {60, 50},
         {9, 4},
         "Undefined data: 0xfd000000\nUndefined data: 0xfd000001\n",
         ""},
        {"geo: modules that share a GEO are noted on standard error",
         "GEO",
         {v785::Header(1, 31), v785::Datum(5, 50, 31), v785::Header(1, 31), v785::Datum(6, 60, 31)},
         {6, 5},
         {60, 50},
         {31, 31},
         "",
         "adc: modules of bank ADC0 share GEO 31, which cannot number them; set moduleMarker to the VALUE "
         "MASK of their marker words\n"},
    };
    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.modules);
        const boardtest::Written w = f.Decode(c.words);
        EXPECT_EQ(w.out, c.out);
        EXPECT_EQ(w.err, c.err);
        ASSERT_EQ(f.catcher.events.size(), 1u);
        const FlowEvent& e = *f.decoder.CurrentFlowEvent();
        EXPECT_EQ(boardtest::Values<short>(e, "ADCChannel"), c.channels);
        EXPECT_EQ(boardtest::Values<short>(e, "ADCValue"), c.values);
        // Modules are checked in sorted order: each module travels with its datum through the
        // value sort.
        EXPECT_EQ(boardtest::Values<short>(e, "ADCModule"), c.moduleList);
    }
}

// The shared-GEO note is given once per run: the second decode is silent, Init rearms it, and
// distinct GEOs 3 and 4 raise nothing.
TEST(V785DecoderOptions, SharedGeoIsNotedOncePerRun) {
    Fixture f("geo");
    const std::vector<std::uint32_t> words = {v785::Header(1, 31), v785::Header(1, 31)};
    EXPECT_NE(f.Decode(words).err, "");
    EXPECT_EQ(f.Decode(words).err, "") << "once per run";
    f.decoder.Init();
    EXPECT_NE(f.Decode(words).err, "") << "a new run notes it again";
    EXPECT_EQ(f.Decode({v785::Header(1, 3), v785::Header(1, 4)}).err, "");
}

// ADCModule is added to and removed from an already adopted event as moduleMarker changes, while
// the other properties of that event stay.
TEST(V785DecoderOptions, ModulePropertyComesAndGoesWithTheOption) {
    Fixture f;
    FlowEvent shared;
    int other = 1;
    shared["Other"] = FlowProperty(pf::kInt, FlowBinning(), &other);
    f.Adopt(shared);
    EXPECT_EQ(shared.properties.count("ADCModule"), 0u) << "no module property by default";

    // Parameters may arrive after the event was adopted (the host wires before it configures).
    ASSERT_TRUE(f.decoder.SetInput("moduleMarker", kMarkers));
    ASSERT_EQ(shared.properties.count("ADCModule"), 1u);
    const FlowProperty& p = shared.properties.at("ADCModule");
    EXPECT_EQ(p.type, pf::kVectorShort);
    EXPECT_EQ(p.data, &f.decoder.ModuleList());
    // With kMarkers the module bins run from 0 to 256 in 256 bins; switching to geo gives 32 bins,
    // one per value of the five-bit GEO field.
    EXPECT_EQ(p.binning.min, 0);
    EXPECT_EQ(p.binning.max, 256);
    EXPECT_EQ(p.binning.bins, 256);
    ASSERT_TRUE(f.decoder.SetInput("moduleMarker", "geo"));
    EXPECT_EQ(shared.properties.at("ADCModule").binning.bins, 32);

    TMidasEvent event = MakeEvent({Dwords("ADC0", {v785::Datum(2, 99, 7)})});
    f.decoder.decode(&event);
    ASSERT_EQ(f.catcher.texts.size(), 1u);
    // Properties print in name order here, so ADCModule falls between ADCChannel and ADCValue, and
    // Other shows the whole shared event is printed.
    EXPECT_EQ(f.catcher.texts[0], "ADCChannel:\t   2 \nADCModule:\t   7 \nADCValue:\t  99 \nOther:\t1\n");

    ASSERT_TRUE(f.decoder.SetInput("moduleMarker", ""));
    EXPECT_EQ(shared.properties.count("ADCModule"), 0u);
    EXPECT_EQ(shared.properties.count("Other"), 1u);
    f.decoder.decode(&event);
    EXPECT_EQ(f.catcher.texts[1], "ADCChannel:\t   2 \nADCValue:\t  99 \nOther:\t1\n");
    // After the option is cleared, ModuleList stays empty even though a decode ran.
    EXPECT_TRUE(f.decoder.ModuleList().empty());
}

// Each rejected text prints exactly one line naming it and a reason, and the markers set before
// stay in force. 0x1fd000000 exceeds 32 bits, 0xfd000001 has a bit outside the mask, and the mask
// 0xff000000 leaves module bits above bit 14.
TEST(V785DecoderOptions, UnusableMarkerTextsAreRejectedAndTheNumberingKept) {
    struct Bad {
        const char* text;
        const char* why;
    };
    const std::vector<Bad> bad = {
        {"0xfd000000", "write geo, or the marker word's VALUE and MASK"},
        {"0xfd000000 0xffffff00 1", "write geo"},
        {"markers please", "write geo"},
        {"0x1fd000000 0xffffff00", "write geo"},
        {"-3 0xffffff00", "write geo"},
        {"0 0", "a zero MASK makes every word a marker"},
        {"0xfd000001 0xffffff00", "VALUE has bits outside MASK"},
        {"0xfd000000 0xff000000", "must lie in bits 0-14"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        Fixture f(kMarkers);
        std::string out = pftest::StdoutOf([&] { f.decoder.SetInput("moduleMarker", b.text); });
        EXPECT_EQ(out.rfind("adc: moduleMarker \"" + std::string(b.text) + "\" ignored: ", 0), 0u) << out;
        EXPECT_NE(out.find(b.why), std::string::npos) << out;
        EXPECT_EQ(boardtest::Count(out, "\n"), 1u) << out;
        f.Decode({Marker(3), v785::Datum(1, 5)});
        EXPECT_EQ(f.decoder.ModuleList(), std::vector<short>{3}) << "the markers stay in force";
    }
    // 4244635648 and 4294967040 are 0xfd000000 and 0xffffff00, the kMarkers pair written in
    // decimal.
    Fixture decimal("4244635648 4294967040");
    decimal.Decode({Marker(5), v785::Datum(1, 5)});
    EXPECT_EQ(decimal.decoder.ModuleList(), std::vector<short>{5}) << "decimal numbers work too";
}

// Every event with an ADC0 bank in the recorded run must yield six modules of 32 channels. Each
// (module, channel) pair must appear exactly once, so the set checks uniqueness and its first and
// last elements check the range 0 to 5.
TEST(V785DecoderOptions, RealRunHasSixModulesOfThirtyTwoChannels) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    Fixture f(kMarkers);
    std::size_t events = 0;
    std::string out;
    ASSERT_TRUE(boardtest::ForEachFileEvent(pftest::RealDataDir() / "run00626.mid.gz", [&](TMidasEvent& e) {
        if (boardtest::BankWords(e, "ADC0").empty()) return;
        out += pftest::StdoutOf([&] { f.decoder.decode(&e); });
        const std::vector<short>& modules = f.decoder.ModuleList();
        const std::vector<short>& channels = f.decoder.Channels();
        ASSERT_EQ(modules.size(), channels.size());
        std::set<std::pair<short, short>> cells;
        for (std::size_t i = 0; i < modules.size(); ++i) cells.insert({modules[i], channels[i]});
        ASSERT_EQ(modules.size(), 6u * 32u) << "event " << events;
        ASSERT_EQ(cells.size(), 6u * 32u) << "every module's channels once, event " << events;
        EXPECT_EQ(*cells.begin(), (std::pair<short, short>{0, 0}));
        EXPECT_EQ(*cells.rbegin(), (std::pair<short, short>{5, 31}));
        ++events;
    }));
    EXPECT_EQ(events, 3423u);
    // Numbered by markers, no recorded marker word reaches the undefined-data report.
    EXPECT_EQ(out, "") << "no marker word is reported";
}

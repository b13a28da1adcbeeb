// The v1190-decoder's options beyond the plain reading: full-width hits, module numbering by marker
// words or GEO, and times relative to a reference channel.
#include "V1190Decoder.h"
#include <pulseflow/boards/V1190Words.h>
#include <pulseflow/tests/plugins/BoardTestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

using boardtest::Dwords;
using boardtest::MakeEvent;
namespace v1190 = boards::v1190;

namespace {

// VALUE MASK for moduleMarker: a word whose top 24 bits equal 0xf8000000 is a marker, and its low
// 8 bits give the module.
const std::string kMarkers = "0xf8000000 0xffffff00";
// Builds the marker kMarkers recognises; module must fit the low 8 bits, or the word stops
// matching, as 0xF8010002 does below.
constexpr std::uint32_t Marker(std::uint32_t module) {
    return 0xF8000000u | module;
}

using Options = std::vector<std::pair<std::string, std::string>>;

// Tail shared by every misfit note, including the newline that standard error receives.
const std::string kFitAdvice = "; the option fullWidth reads channels 0-127 and 19-bit times into 32-bit "
                               "TDCValue (noted once per run)\n";

struct Fixture : boardtest::DecoderFixture<V1190Decoder> {
    // Each option must be accepted; a refused one fails the test, named by its input.
    explicit Fixture(const Options& options = {}) : DecoderFixture("tdc", "TDC0") {
        for (const auto& [input, text] : options) EXPECT_TRUE(decoder.SetInput(input, text)) << input;
    }
    boardtest::Written Decode(const std::vector<std::uint32_t>& words) {
        TMidasEvent event = MakeEvent({Dwords("TDC0", words)});
        // Captures what decode writes to standard output and standard error.
        return boardtest::WrittenBy([&] { decoder.decode(&event); });
    }
    /// The published times, of whichever type TDCValue has.
    std::vector<long long> Times() const {
        const FlowEvent& e = *decoder.CurrentFlowEvent();
        // Reads TDCValue as int or short by its declared type, so one helper serves both widths.
        return e.properties.at("TDCValue").type == pf::kVectorInt ? boardtest::Values<int>(e, "TDCValue")
                                                                  : boardtest::Values<short>(e, "TDCValue");
    }
};

} // namespace

// Six inputs: the base three, then the three options in the order the constructor declares them.
TEST(V1190DecoderOptions, InputsComeAfterTheUsualThree) {
    V1190Decoder d("tdc");
    EXPECT_EQ(boardtest::Ports(d.inputs).size(), 6u);
    const std::vector<std::pair<std::string, int>> extra = {
        {"fullWidth", pf::kBool}, {"moduleMarker", pf::kString}, {"referenceChannel", pf::kInt}};
    // The bound on 3 + i keeps a short input list from indexing past the end; the size check above
    // already fails then.
    for (std::size_t i = 0; i < extra.size() && 3 + i < d.inputs.size(); ++i) {
        EXPECT_EQ(d.inputs[3 + i].name, extra[i].first);
        EXPECT_EQ(d.inputs[3 + i].pf_type, extra[i].second);
    }
    boardtest::ExpectDescribed("v1190-decoder",
                               {"fullWidth", "channel bits 19-25, time bits 0-18", "moduleMarker",
                                "TDCModule", "GEO field (bits 0-4) of each module's global header",
                                "referenceChannel", "modulo the TDC's time range"});
}

TEST(V1190DecoderOptions, TimePropertyFollowsTheOptions) {
    struct Case {
        Options options;
        int type;
        double min, max;
        int bins;
    };
    // Plain 2^18 = 262144 bins and full width 2^19 = 524288, centred on zero with a reference
    // channel; the last case sets and then unsets both options and must end plain.
    const std::vector<Case> cases = {
        {{}, pf::kVectorShort, 0, 262144, 262144},
        {{{"fullWidth", "true"}}, pf::kVectorInt, 0, 524288, 524288},
        {{{"referenceChannel", "0"}}, pf::kVectorShort, -131072, 131072, 262144},
        {{{"fullWidth", "true"}, {"referenceChannel", "3"}}, pf::kVectorInt, -262144, 262144, 524288},
        {{{"fullWidth", "true"},
          {"referenceChannel", "3"},
          {"fullWidth", "false"},
          {"referenceChannel", "-1"}},
         pf::kVectorShort,
         0,
         262144,
         262144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.size());
        Fixture f(c.options); // set after Init(): the properties are made again
        const FlowEvent& e = *f.decoder.CurrentFlowEvent();
        const FlowProperty& p = e.properties.at("TDCValue");
        EXPECT_EQ(p.type, c.type);
        EXPECT_EQ(p.binning.min, c.min);
        EXPECT_EQ(p.binning.max, c.max);
        EXPECT_EQ(p.binning.bins, c.bins);
        // The property must point at whichever vector Publish fills for that width.
        EXPECT_EQ(p.data, c.type == pf::kVectorInt ? static_cast<const void*>(&f.decoder.WideTimes())
                                                   : static_cast<const void*>(&f.decoder.Times()));
        EXPECT_EQ(e.properties.size(), 3u) << "TDCModule only with moduleMarker";
    }
    // Only with moduleMarker does TDCModule appear, backed by ModuleList and with 256 bins.
    Fixture numbered(Options{{"moduleMarker", kMarkers}});
    const FlowProperty& m = numbered.decoder.CurrentFlowEvent()->properties.at("TDCModule");
    EXPECT_EQ(m.type, pf::kVectorShort);
    EXPECT_EQ(m.data, &numbered.decoder.ModuleList());
    EXPECT_EQ(m.binning.bins, 256);
}

// One decode: options, bank words, the expected lists in published time order, and the expected
// standard output and error.
struct OptionCase {
    const char* name;
    Options options;
    std::vector<std::uint32_t> words;
    std::vector<long long> channels, times, edges, modules;
    std::string out, err;
};

TEST(V1190DecoderOptions, DecodesWithOptions) {
    // Worked numbers: plain reading keeps the low six channel bits, 100 to 36, and the low 18 time
    // bits, 300000 to 37856, published as 37856 - 65536, and only the first misfit is noted. In
    // the marker case, module 0's reference at 1000 turns 1500 into 500 and module 1's at 5000
    // turns 4000 into -1000, with the two zeros in bank order. In the rollover case, reference
    // 524000 and hit 200 give 488 modulo 2^19.
    const std::vector<OptionCase> cases = {
        {"fullWidth reads channels 64-127 and times up to 524287, published as 32-bit numbers",
         {{"fullWidth", "true"}},
         {v1190::WideHit(100, 300000, 0), v1190::WideHit(5, 40000, 1), v1190::Hit(63, 262143, 1)},
         {5, 63, 100},
         {40000, 262143, 300000},
         {1, 1, 0},
         {},
         "",
         ""},
        {"the plain reading notes the first hit that does not fit, on standard error only",
         {},
         {v1190::Hit(1, 10, 0), v1190::WideHit(100, 300000, 0), v1190::WideHit(101, 300001, 0)},
         {1, 36, 37},
         {10, 37856 - 65536, 37857 - 65536},
         {0, 0, 0},
         {},
         "",
         "tdc: hit 0x032493e0 does not fit: channel 100 (bits 19-25) is read as 36, time 300000 (bits 0-18) "
         "is "
         "read as 37856, time 37856 is published as -27680" +
             kFitAdvice},
        {"a time above 32767 is noted as published",
         {},
         {v1190::Hit(4, 40000, 0)},
         {4},
         {40000 - 65536},
         {0},
         {},
         "",
         "tdc: hit 0x00209c40 does not fit: time 40000 is published as -25536" + kFitAdvice},
        {"markers number the modules; each module's times become relative to its reference",
         {{"moduleMarker", kMarkers}, {"referenceChannel", "0"}},
         {Marker(0), v1190::GlobalHeader(1, 31), v1190::Hit(0, 1000, 0), v1190::Hit(3, 1500, 0),
          v1190::GlobalTrailer(4, 31), Marker(1), v1190::GlobalHeader(1, 31), v1190::Hit(3, 4000, 1),
          v1190::Hit(0, 5000, 0), v1190::GlobalTrailer(4, 31)},
         {3, 0, 0, 3},
         {-1000, 0, 0, 500},
         {1, 0, 0, 0},
         {1, 0, 1, 0},
         "",
         ""},
        {"full width: a difference across the clock's rollover is taken modulo 2^19",
         {{"fullWidth", "true"}, {"referenceChannel", "0"}},
         {v1190::WideHit(0, 524000, 0), v1190::WideHit(7, 200, 0), v1190::WideHit(8, 523000, 0)},
         {8, 0, 7},
         {-1000, 0, 488},
         {0, 0, 0},
         {},
         "",
         ""},
        {"plain width: modulo 2^18",
         {{"referenceChannel", "0"}},
         {v1190::Hit(0, 262000, 0), v1190::Hit(7, 100, 0)},
         {0, 7},
         {0, 244},
         {0, 0},
         {},
         "",
         ""},
        {"without numbering the bank is one module; its first reference hit counts",
         {{"referenceChannel", "5"}},
         {v1190::Hit(5, 2000, 0), v1190::Hit(1, 2500, 0), v1190::Hit(5, 3000, 1)},
         {5, 1, 5},
         {0, 500, 1000},
         {0, 0, 1},
         {},
         "",
         ""},
        {"a module without the reference keeps its times and is noted",
         {{"moduleMarker", kMarkers}, {"referenceChannel", "0"}},
         {Marker(0), v1190::Hit(0, 1000, 0), v1190::Hit(2, 1100, 0), Marker(1), v1190::Hit(2, 3000, 0),
          v1190::Hit(3, 2000, 0)},
         {0, 2, 3, 2},
         {0, 100, 2000, 3000},
         {0, 0, 0, 0},
         {0, 0, 1, 1},
         "",
         "tdc: module 1 has no hit on reference channel 0; its times are left as they are (noted once per "
         "run)\n"},
        {"an event without the reference is noted",
         {{"referenceChannel", "5"}},
         {v1190::Hit(1, 10, 0)},
         {1},
         {10},
         {0},
         {},
         "",
         "tdc: an event has no hit on reference channel 5; its times are left as they are (noted once per "
         "run)\n"},
        {"geo: the global header's GEO numbers the hits after it; marker words stay unexpected",
         {{"moduleMarker", "geo"}},
         {Marker(0), v1190::GlobalHeader(1, 6), v1190::Hit(1, 50, 0), v1190::GlobalTrailer(3, 6), Marker(1),
          v1190::GlobalHeader(1, 7), v1190::Hit(1, 40, 0), v1190::GlobalTrailer(3, 7)},
         {1, 1},
         {40, 50},
         {0, 0},
         {7, 6},
         "unexpected tdc data 0xf8000000\nunexpected tdc data 0xf8000001\n",
         ""},
        {"geo: modules sharing a GEO are noted",
         {{"moduleMarker", "geo"}},
         {v1190::GlobalHeader(1, 31), v1190::Hit(1, 50, 0), v1190::GlobalHeader(2, 31), v1190::Hit(2, 40, 0)},
         {2, 1},
         {40, 50},
         {0, 0},
         {31, 31},
         "",
         "tdc: modules of bank TDC0 share GEO 31, which cannot number them; set moduleMarker to the VALUE "
         "MASK of their marker words\n"},
        {"markers are not reported, other unexpected words are; hits before the first marker have module -1",
         {{"moduleMarker", kMarkers}},
         {v1190::Hit(3, 7, 0), Marker(2), v1190::Hit(1, 5, 0), 2u << 27, 0xF8010002u},
         {1, 3},
         {5, 7},
         {0, 0},
         {2, -1},
         "unexpected tdc data 0x10000000\nunexpected tdc data 0xf8010002\n",
         ""},
    };
    // A fresh fixture per case, so one case's once-per-run note cannot hide another's.
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.options);
        const boardtest::Written w = f.Decode(c.words);
        EXPECT_EQ(w.out, c.out);
        EXPECT_EQ(w.err, c.err);
        // Exactly one flow event must be sent per decoded bank.
        ASSERT_EQ(f.catcher.events.size(), 1u);
        const FlowEvent& e = *f.decoder.CurrentFlowEvent();
        EXPECT_EQ(boardtest::Values<short>(e, "TDCChannel"), c.channels);
        EXPECT_EQ(f.Times(), c.times);
        EXPECT_EQ(boardtest::Values<short>(e, "TDCEdge"), c.edges);
        // Cases without moduleMarker expect no TDCModule values.
        EXPECT_EQ(boardtest::Values<short>(e, "TDCModule"), c.modules);
    }
}

// Each note must appear on the first decode, not on the second, again after Reset, and again after
// Init, which calls Reset.
TEST(V1190DecoderOptions, NotesAreWrittenOncePerRun) {
    struct Case {
        const char* name;
        Options options;
        std::vector<std::uint32_t> words;
    };
    const std::vector<Case> cases = {
        {"misfit", {}, {v1190::Hit(4, 40000, 0)}},
        {"missing reference", {{"referenceChannel", "9"}}, {v1190::Hit(4, 40, 0)}},
        {"shared GEO", {{"moduleMarker", "geo"}}, {v1190::GlobalHeader(1, 3), v1190::GlobalHeader(2, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.options);
        EXPECT_NE(f.Decode(c.words).err, "");
        EXPECT_EQ(f.Decode(c.words).err, "");
        f.decoder.Reset();
        EXPECT_NE(f.Decode(c.words).err, "") << "after Reset()";
        f.decoder.Init();
        EXPECT_NE(f.Decode(c.words).err, "") << "after Init()";
        EXPECT_EQ(f.Decode(c.words).err, "");
    }
}

// A refused referenceChannel is both printed and returned as the error and leaves channel 2 in
// force; any negative value turns the reference off.
TEST(V1190DecoderOptions, ReferenceChannelOutOfRangeIsRejected) {
    Fixture f(Options{{"referenceChannel", "2"}});
    std::string error;
    std::string out =
        pftest::StdoutOf([&] { EXPECT_FALSE(f.decoder.SetInput("referenceChannel", "128", &error)); });
    EXPECT_EQ(out, "tdc: referenceChannel \"128\" ignored: channels are 0 to 127; negative: none\n");
    EXPECT_EQ(error, "referenceChannel \"128\" ignored: channels are 0 to 127; negative: none") << "refused";
    // Channel 2 at 100 is the reference, so channel 1 at 150 becomes 50.
    f.Decode({v1190::Hit(2, 100, 0), v1190::Hit(1, 150, 0)});
    EXPECT_EQ(f.Times(), (std::vector<long long>{0, 50})) << "channel 2 stays the reference";
    ASSERT_TRUE(f.decoder.SetInput("referenceChannel", "-7"));
    f.Decode({v1190::Hit(2, 100, 0), v1190::Hit(1, 150, 0)});
    EXPECT_EQ(f.Times(), (std::vector<long long>{100, 150})) << "negative: none";
}

namespace {

/// The hits of the real run's TDC0 banks decoded independently at full width: per event, per
/// module (its marker's number), the (channel, time) pairs.
using ModuleHits = std::map<short, std::multiset<std::pair<long long, long long>>>;
// Reads hits at full width with fixed masks, channel bits 19-25 and time bits 0-18, grouped by the
// last marker's module; a multiset because time order is not compared here.
ModuleHits ExpectedHits(const std::vector<std::uint32_t>& words) {
    ModuleHits hits;
    short module = -1;
    for (std::uint32_t w : words) {
        if ((w & 0xFFFFFF00u) == 0xF8000000u)
            module = static_cast<short>(w & 0xFF);
        else if ((w >> 27) == 0)
            hits[module].insert({(w >> 19) & 0x7F, w & 0x7FFFF});
    }
    return hits;
}

} // namespace

// Compares the full-width, marker-numbered decoding of every TDC0 bank with ExpectedHits, and
// checks the zeros and spread of the relative decoding.
TEST(V1190DecoderOptions, RealRunHasEightModulesAndNoTimeWraps) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    Fixture wide(Options{{"fullWidth", "true"}, {"moduleMarker", kMarkers}});
    Fixture relative(Options{{"fullWidth", "true"}, {"moduleMarker", kMarkers}, {"referenceChannel", "0"}});
    std::size_t events = 0, hits = 0, above = 0, highChannels = 0;
    std::string written;
    ASSERT_TRUE(boardtest::ForEachFileEvent(pftest::RealDataDir() / "run00626.mid.gz", [&](TMidasEvent& e) {
        const std::vector<std::uint32_t> words = boardtest::BankWords(e, "TDC0");
        // Events without a TDC0 bank are skipped and not counted.
        if (words.empty()) return;
        const ModuleHits expected = ExpectedHits(words);
        const boardtest::Written w = wide.Decode(words);
        written += w.out + w.err;
        const boardtest::Written r = relative.Decode(words);
        written += r.out + r.err;

        const std::vector<short>& modules = wide.decoder.ModuleList();
        const std::vector<short>& channels = wide.decoder.Channels();
        const std::vector<int>& times = wide.decoder.WideTimes();
        ASSERT_EQ(modules.size(), times.size());
        ModuleHits got;
        // Rebuilds the per-module hits from the index-aligned published vectors, which needs a
        // module for every hit.
        for (std::size_t i = 0; i < times.size(); ++i) got[modules[i]].insert({channels[i], times[i]});
        ASSERT_EQ(got, expected) << "event " << events;
        // Each event must hold modules 0 to 7, numbered by their markers.
        ASSERT_EQ(got.size(), 8u) << "event " << events;
        EXPECT_EQ(got.begin()->first, 0);
        EXPECT_EQ(got.rbegin()->first, 7);
        // Published order follows the stable time sort.
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
        hits += times.size();
        // Counts times the plain 16-bit TDCValue could not hold, and channels only the wide
        // reading gives.
        above += std::count_if(times.begin(), times.end(), [](int t) { return t > 32767; });
        highChannels += std::count_if(channels.begin(), channels.end(), [](short c) { return c >= 64; });

        // Relative to each module's channel 0: one hit of it per module, at 0; the rest near it.
        const std::vector<int>& rel = relative.decoder.WideTimes();
        const std::vector<short>& relChannels = relative.decoder.Channels();
        ASSERT_EQ(rel.size(), times.size());
        std::size_t zeros = 0;
        for (std::size_t i = 0; i < rel.size(); ++i) {
            // Each module's reference hit becomes exactly 0, so eight zeros per event, one per
            // module.
            zeros += relChannels[i] == 0 && rel[i] == 0;
            // Every relative time must stay within 20000 of its module's reference.
            EXPECT_LT(std::abs(rel[i]), 20000) << "event " << events;
        }
        EXPECT_EQ(zeros, 8u) << "event " << events;
        ++events;
    }));
    EXPECT_EQ(events, 3423u);
    EXPECT_EQ(hits, 52172u);
    EXPECT_EQ(above, 48960u) << "times above 32767 are kept whole";
    EXPECT_GT(highChannels, 0u) << "channels 64-127 are read";
    // Nothing may be written: the markers are consumed, and every module has its reference hit.
    EXPECT_EQ(written, "") << "no marker word reported, no module without its reference";
}

// Runs the k600 example on the same recorded run and checks its messages and histograms.
TEST(V1190DecoderOptions, K600ExampleOnTheRealRun) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    pftest::TempDir dir;
    const auto folder = dir / "histograms";
    auto r = boardtest::RunExample("k600.yaml", pftest::RealDataDir() / "run00626.mid.gz",
                                   "--set " + pftest::ShellQuote("histo.folder=" + folder.string()) +
                                       " --set histo.pictures=false");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Neither unknown words nor misfit or missing-reference notes may appear.
    EXPECT_EQ(r.out.find("Undefined data"), std::string::npos);
    EXPECT_EQ(r.out.find("unexpected tdc data"), std::string::npos);
    EXPECT_EQ(r.err.find("does not fit"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("reference channel"), std::string::npos) << r.err;
    const std::string json = pftest::ReadFile(folder / "histograms.json");
    for (const char* name : {"ADCModule:ADCChannel", "ADCValue:ADCModule", "TDCModule:TDCChannel",
                             "TDCValue:TDCModule", "TDCValue:TDCChannel"})
        EXPECT_NE(json.find("\"name\": \"" + std::string(name) + "\""), std::string::npos) << name;
    const std::size_t tdc = json.find("{\"name\": \"TDCValue\"");
    ASSERT_NE(tdc, std::string::npos);
    const std::size_t entries = json.find("\"entries\": ", tdc);
    ASSERT_NE(entries, std::string::npos);
    // Skips the 11 characters of "entries": and its space to read the count, which must equal the
    // 52172 hits the previous test counts, so every hit reaches the TDCValue histogram.
    EXPECT_EQ(std::stoll(json.substr(entries + 11)), 52172);
}

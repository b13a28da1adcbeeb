// vf48-clock-sync: ports and lines, the pair histograms with the count-of-4 and tie rules, the
// chaining of pair offsets into a table, what is not noted, the binding to a decoder wired before
// its Init(), the table and histogram files, and the round trip from a written run through the
// measurement back into the decoder.
#include "BoardTestSupport.h"
#include "VF48TestSupport.h"
#include <pulseflow/plugins/vf48-clock-sync/OffsetMeasurement.h>
#include <pulseflow/plugins/vf48-clock-sync/RelativeTimes.h>
#include <pulseflow/plugins/vf48-clock-sync/SyncFiles.h>
#include <pulseflow/plugins/vf48-clock-sync/VFTimes.h>
#include <pulseflow/plugins/vf48-decoder/VFDecoder.h>
#include <pulseflow/runtime/NodeReports.h>
#include <pulseflow/vf48/ClockCorrection.h>

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <sstream>

using vf48sync::PairMap;
using vf48test::WrittenRun;
namespace fs = std::filesystem;

namespace {

/// Sends coincidence groups as a VF48 decoder does: one flow event whose "Channel" and
/// "Timerange" point at members refilled for every group.
class GroupSource : public PFBase {
public:
    GroupSource() : PFBase(nullptr, "source") {
        outputs.emplace_back("fevent", pf::kFlowEvent, "groups");
        event["Channel"] = FlowProperty(pf::kVectorShort, FlowBinning(), &channels);
        event["Timerange"] = FlowProperty(pf::kVectorUInt64, FlowBinning(), &range);
    }
    /// A group of one hit on `channel` starting at `start`.
    void Send(short channel, std::uint64_t start) {
        channels = {channel};
        range = {start, start};
        SendOutput(0u, &event);
    }

    FlowEvent event;
    std::vector<short> channels;
    std::vector<std::uint64_t> range;
};

/// A VFTimes node "ts" after Init(), fed by a GroupSource, in a working directory of its own
/// (where the files land) that is removed afterwards.
struct Times {
    pftest::TempDir dir;
    fs::path previous = fs::current_path();
    std::unique_ptr<VFTimes> node;
    GroupSource source;
    pfhost::NodeReports log;

    Times() {
        fs::current_path(dir.path());
        pftest::StdoutOf([&] {
            node = std::make_unique<VFTimes>("ts");
            node->Init();
        });
        node->SetManager(&log);
        source.AddReceiver(0, node.get(), 0);
    }
    ~Times() {
        pftest::StdoutOf([&] { node.reset(); });
        fs::current_path(previous);
    }
    /// Sends groups (channel, start) in order; returns what the node wrote.
    std::string Send(const std::vector<std::pair<short, std::uint64_t>>& groups) {
        return pftest::StdoutOf([&] {
            for (const auto& [channel, start] : groups) source.Send(channel, start);
        });
    }
    std::string Eor(const std::string& prefix) {
        return pftest::StdoutOf([&] { EXPECT_TRUE(node->SetInput("eor", prefix)); });
    }
};

/// The events of the alternating example: modules 0 and 1 (channels 0 and 48), module 0 first, at
/// 1000, 1010, 2000, 2010, ... 5000, 5010.
std::vector<std::pair<short, std::uint64_t>> Alternating() {
    std::vector<std::pair<short, std::uint64_t>> groups;
    for (std::uint64_t k = 1; k <= 5; ++k) {
        groups.emplace_back(0, 1000 * k);
        groups.emplace_back(48, 1000 * k + 10);
    }
    return groups;
}

std::vector<std::string> Files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(VFTimes, PortsAndLifecycleLines) {
    std::unique_ptr<VFTimes> node;
    EXPECT_EQ(pftest::StdoutOf([&] { node = std::make_unique<VFTimes>("ts"); }), "ts instantiated\n");
    EXPECT_EQ(node->GetDescription(), "Compare times (timestamp or one maximum time) from different modules");
    EXPECT_EQ(boardtest::Ports(node->inputs),
              (std::vector<std::string>{
                  "fevent|100|From VFDecoder", "bor|18|bor for clearing data",
                  "eor|19|Prefix for file names, input triggers writing (meant to be fed by MidasODBValue)",
                  "modules|20|modules to look at (default 0 to 15)",
                  "write_debug|7|Write full difference files, not just synching table"}));
    EXPECT_TRUE(node->outputs.empty());
    EXPECT_TRUE(node->modules().empty());

    // Init() adds the default modules to those already there.
    EXPECT_TRUE(node->SetInput("modules", "20 3"));
    EXPECT_EQ(pftest::StdoutOf([&] { node->Init(); }), "ts initialized.\n");
    std::set<short> expected{20};
    for (short m = 0; m < 16; ++m) expected.insert(m);
    EXPECT_EQ(node->modules(), expected);

    // The write-debug flag keeps the low 16 bits of the int.
    for (const auto& [text, flag] :
         std::vector<std::pair<std::string, short>>{{"1", 1}, {"65536", 0}, {"65537", 1}}) {
        EXPECT_TRUE(node->SetInput("write_debug", text));
        EXPECT_EQ(node->writeDebug(), flag) << text;
    }
    EXPECT_EQ(pftest::StdoutOf([&] { node.reset(); }), "ts deleted\n");
    boardtest::ExpectDescribed("vf48-clock-sync", {"Compare times", "write_debug"});
}

TEST(OffsetMeasurement, MostFrequentDifferenceSeenFourTimes) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> differences; ///< start(1) - latest start(0), in order
        bool hasOffset;
        std::int32_t offset;
        vf48sync::Count count;
    };
    const Case cases[] = {
        {"three sightings give no offset", {5, 5, 5}, false, 0, 0},
        {"the fourth sets it", {5, 5, 5, 5}, true, 5, 4},
        {"it follows its own count", {5, 5, 5, 5, 5, 5}, true, 5, 6},
        {"a tie keeps the first to reach the count", {5, 5, 5, 5, 7, 7, 7, 7}, true, 5, 4},
        {"interleaved: the first to reach four wins the tie", {7, 5, 7, 5, 7, 5, 5, 7}, true, 5, 4},
        {"a greater count takes over", {5, 5, 5, 5, 7, 7, 7, 7, 7}, true, 7, 5},
        {"many rare differences never count", {1, 2, 3, 1, 2, 3, 1, 2, 3}, false, 0, 0},
        {"negative differences", {-10, -10, -10, -10}, true, -10, 4},
    };
    // Above 2^32, so that only the low 32 bits of the starts make the difference.
    const std::uint64_t base = 5'000'000'000ull;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vf48sync::OffsetMeasurement m;
        m.Note(0, base);
        for (std::int32_t d : c.differences) m.Note(1, base + static_cast<std::uint64_t>(std::int64_t{d}));
        EXPECT_EQ(m.offsets().contains(0), false); // module 0 saw no later module
        ASSERT_EQ(m.offsets().contains(1), c.hasOffset);
        if (c.hasOffset) {
            EXPECT_EQ(m.offsets().at(1).at(0), c.offset);
            EXPECT_EQ(m.bestCounts().at(1).at(0), c.count);
        }
        vf48sync::Count total = 0;
        for (const auto& [d, n] : m.histograms().at(1).at(0)) total += n;
        EXPECT_EQ(total, static_cast<vf48sync::Count>(c.differences.size()));
    }

    // Starts that wrap the low 32 bits: 2^32 + 5 after 2^32 - 5 is 10 ticks later.
    vf48sync::OffsetMeasurement wrap;
    wrap.Note(0, (1ull << 32) - 5);
    wrap.Note(1, (1ull << 32) + 5);
    EXPECT_EQ(wrap.histograms().at(1).at(0), (vf48sync::Histogram{{10, 1}}));
}

TEST(VFTimes, AlternatingModulesTableAndHistogramFiles) {
    Times t;
    const auto groups = Alternating();
    // The pair (1, 0) sees 10 at every event of module 1 and has its offset at the fourth.
    t.Send({groups.begin(), groups.begin() + 7});
    EXPECT_FALSE(t.node->measurement().offsets().contains(1));
    t.Send({groups[7]});
    EXPECT_EQ(t.node->measurement().offsets().at(1).at(0), 10);
    EXPECT_FALSE(t.node->measurement().offsets().contains(0));
    // (0, 1) sees 990 from the second event of module 0 on: four times by 5000.
    t.Send({groups[8], groups[9]});
    EXPECT_EQ(t.node->measurement().offsets().at(0).at(1), 990);
    EXPECT_EQ(t.node->measurement().bestCounts().at(0).at(1), 4);
    EXPECT_EQ(t.node->measurement().bestCounts().at(1).at(0), 5);

    EXPECT_TRUE(t.node->SetInput("write_debug", "1"));
    // Both modules have one partner: the lower is the reference.
    EXPECT_EQ(t.Eor("12"), "Most connections (1) for module 0\n");
    EXPECT_EQ(Files(t.dir.path()), (std::vector<std::string>{"00012_diff_00_01.dat", "00012_diff_01_00.dat",
                                                             "00012_reltimes.dat"}));
    EXPECT_EQ(pftest::ReadFile(t.dir / "00012_reltimes.dat"),
              "# Synchronized to module 0\n# Module\ttime\n0\t0\n1\t990\n");
    EXPECT_EQ(pftest::ReadFile(t.dir / "00012_diff_00_01.dat"), "990\t4\n");
    EXPECT_EQ(pftest::ReadFile(t.dir / "00012_diff_01_00.dat"), "10\t5\n");
    EXPECT_TRUE(t.log.failures.empty());

    // The data are gone; the latest starts stay for the next run.
    EXPECT_TRUE(t.node->measurement().offsets().empty());
    EXPECT_TRUE(t.node->measurement().histograms().empty());
    EXPECT_EQ(t.node->measurement().lastTimes(), (std::map<short, std::uint64_t>{{0, 5000}, {1, 5010}}));
    EXPECT_EQ(t.Eor("12"), "ts: found no coincidences.\n");
}

TEST(VFTimes, TableReadsBackThroughTheDecoder) {
    Times t;
    // Only module 1 sees module 0 at a repeated difference: module 1 is the reference.
    t.Send({{0, 1000}, {48, 1010}, {0, 2500}, {48, 2510}, {0, 4700}, {48, 4710}, {0, 7100}, {48, 7110}});
    EXPECT_EQ(t.Eor("run123456"), "Most connections (1) for module 1\n");
    const std::string table = pftest::ReadFile(t.dir / "run123456_reltimes.dat");
    EXPECT_EQ(table, "# Synchronized to module 1\n# Module\ttime\n0\t10\n1\t0\n");

    VFDecoder decoder("dec");
    const std::string read =
        pftest::StdoutOf([&] { decoder.SetInput("syncFile", "run123456_reltimes.dat"); });
    EXPECT_EQ(read, "0 ===> 10\n1 ===> 0\ndec: Sync map read.\n");
    EXPECT_EQ(decoder.clocks().offsets(), (std::map<short, std::int32_t>{{0, 10}, {1, 0}}));
}

TEST(VFTimes, NoCoincidencesKeepsTheData) {
    Times t;
    t.Send({{0, 100}, {48, 110}, {0, 200}, {48, 210}, {0, 300}, {48, 310}});
    EXPECT_EQ(t.Eor("12"), "ts: found no coincidences.\n");
    EXPECT_TRUE(Files(t.dir.path()).empty());
    // The fourth sighting after that end of run counts with the three before it.
    t.Send({{0, 400}, {48, 410}});
    EXPECT_EQ(t.node->measurement().offsets().at(1).at(0), 10);
    EXPECT_EQ(t.Eor("12"), "Most connections (1) for module 1\n");
    EXPECT_EQ(pftest::ReadFile(t.dir / "00012_reltimes.dat"),
              "# Synchronized to module 1\n# Module\ttime\n0\t10\n1\t0\n");
}

TEST(VFTimes, BorAndModulesClearWhatTheySay) {
    Times t;
    t.Send(Alternating());
    EXPECT_TRUE(t.node->SetInput("modules", "0 1"));
    EXPECT_EQ(t.node->modules(), (std::set<short>{0, 1}));
    EXPECT_TRUE(t.node->measurement().histograms().empty());
    EXPECT_FALSE(t.node->measurement().offsets().empty());                // only the histograms go
    pftest::StdoutOf([&] { PFBase::Deliver(t.node.get(), 1, nullptr); }); // "bor"
    EXPECT_TRUE(t.node->measurement().offsets().empty());
    EXPECT_TRUE(t.node->measurement().bestCounts().empty());
    EXPECT_EQ(t.node->measurement().lastTimes().size(), 2u);
}

TEST(VFTimes, WhatIsNotNoted) {
    struct Case {
        const char* name;
        int channelType; ///< of the "Channel" property; 0: none
        bool channelData;
        bool hasRange;
        std::vector<short> channels;
        std::vector<std::uint64_t> range;
        bool definitionPass;
        std::string out;
    };
    const short ch = 48; // module 1
    const Case cases[] = {
        {"no properties", 0, false, false, {ch}, {700, 700}, false, ""},
        {"no Timerange", pf::kVectorShort, true, false, {ch}, {700, 700}, false, ""},
        {"no Channel", 0, false, true, {ch}, {700, 700}, false, ""},
        {"Channel of another type", pf::kVectorInt, true, true, {ch}, {700, 700}, false, ""},
        {"Channel without data", pf::kVectorShort, false, true, {ch}, {700, 700}, false, ""},
        {"no hits", pf::kVectorShort, true, true, {}, {700, 700}, false, ""},
        {"empty Timerange", pf::kVectorShort, true, true, {ch}, {}, false, ""},
        {"a layout announced in a definition pass", pf::kVectorShort, true, true, {ch}, {700, 700}, true, ""},
        {"a module outside the set (channel 100: module 2)",
         pf::kVectorShort,
         true,
         true,
         {100},
         {700, 700},
         false,
         "I don't like module  2\n"},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        Times t;
        EXPECT_TRUE(t.node->SetInput("modules", "0 1"));
        FlowEvent event;
        if (c.channelType)
            event["Channel"] =
                FlowProperty(c.channelType, FlowBinning(), c.channelData ? &c.channels : nullptr);
        if (c.hasRange) event["Timerange"] = FlowProperty(pf::kVectorUInt64, FlowBinning(), &c.range);
        event.definitionPass = c.definitionPass;
        const std::size_t properties = event.properties.size();
        EXPECT_EQ(pftest::StdoutOf([&] { PFBase::Deliver(t.node.get(), 0, &event); }), c.out);
        EXPECT_TRUE(t.node->measurement().lastTimes().empty());
        EXPECT_EQ(event.properties.size(), properties); // the sender's event is left as it was
    }
}

// The host wires before Init(): the decoder announces an event without properties, and its data
// appear only with its Init(). The node binds to them once they are there.
TEST(VFTimes, BindsToADecoderWiredBeforeItsInit) {
    pftest::TempDir dir;
    WrittenRun run(dir / "run.mid", 20, 4);
    std::string out = pftest::StdoutOf([&] {
        VFDecoder decoder("dec");
        VFTimes times("ts");
        ASSERT_TRUE(decoder.AddReceiver(0, &times, 0));
        EXPECT_TRUE(decoder.flowEvent()->properties.empty()); // nothing inserted into its event
        ASSERT_TRUE(decoder.SetInput("bank", "WF%2d"));
        decoder.Init();
        times.Init();
        boardtest::ForEachFileEvent(dir / "run.mid",
                                    [&](TMidasEvent& e) { PFBase::Deliver(&decoder, 1, &e); });
        decoder.Stop();
        // Every module's latest group is its last trigger with hits, at that module's own stamp.
        std::map<short, std::uint64_t> expected;
        for (const auto& trigger : run.triggers)
            for (const auto& h : trigger.hits)
                expected[static_cast<short>(h.module)] = trigger.stamps[static_cast<std::size_t>(h.module)];
        EXPECT_EQ(expected.size(), 4u);
        EXPECT_EQ(times.measurement().lastTimes(), expected);
        EXPECT_FALSE(times.measurement().histograms().empty());
    });
    EXPECT_EQ(out.find("I don't like"), std::string::npos);
}

TEST(RelativeTimes, ChainsPairOffsetsIntoOneTable) {
    struct Case {
        const char* name;
        PairMap<std::int32_t> offsets;
        std::set<short> modules;
        short reference;
        std::size_t partners;
        boards::vf48::SyncOffsets expected;
    };
    std::set<short> all;
    for (short m = 0; m < 16; ++m) all.insert(m);
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {"one pair: its first module is the reference", {{1, {{0, 10}}}}, all, 1, 1, {{0, 10}, {1, 0}}},
        {"equal partners: the lowest module",
         {{1, {{0, 10}}}, {0, {{1, 990}}}},
         all,
         0,
         1,
         {{0, 0}, {1, 990}}},
        {"a second path is averaged",
         {{0, {{1, 100}, {2, 200}}}, {1, {{2, 110}}}},
         all,
         0,
         2,
         {{0, 0}, {1, 100}, {2, 205}}},
        {"the average truncates toward zero",
         {{0, {{1, 0}, {2, 0}}}, {1, {{2, -3}}}},
         all,
         0,
         2,
         {{0, 0}, {1, 0}, {2, -1}}},
        {"a partner reached later is passed on when its number is greater",
         {{0, {{1, 5}}}, {1, {{3, 7}}}},
         all,
         0,
         1,
         {{0, 0}, {1, 5}, {3, 12}}},
        {"modules reached late get the last path in ascending order, and pass it on",
         {{9, {{7, 100}, {8, 200}}},
          {7, {{1, 1}}},
          {8, {{2, 2}}},
          {1, {{6, 10}}},
          {2, {{6, 20}}},
          {6, {{11, 3}}},
          {3, {{20, 5}}}},
         all,
         9,
         2,
         {{1, 101}, {2, 202}, {6, 222}, {7, 100}, {8, 200}, {9, 0}, {11, 225}}},
        {"late modules only from the module set",
         {{9, {{7, 100}, {8, 200}}}, {7, {{1, 1}}}, {1, {{6, 10}}}},
         {1, 7, 8, 9},
         9,
         2,
         {{1, 101}, {7, 100}, {8, 200}, {9, 0}}},
        {"sums wrap to 32 bits",
         {{0, {{1, kMax}}}, {1, {{2, 10}}}},
         all,
         0,
         1,
         {{0, 0}, {1, kMax}, {2, -kMax + 8}}},
        {"no offsets: no table", {}, all, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vf48sync::SyncTable table = vf48sync::RelativeTimes(c.offsets, c.modules);
        EXPECT_EQ(table.reference, c.reference);
        EXPECT_EQ(table.partners, c.partners);
        EXPECT_EQ(table.offsets, c.expected);
    }
}

TEST(SyncFiles, Names) {
    const std::pair<std::string, std::string> tables[] = {
        {"12", "00012_reltimes.dat"},        {"run123456", "run123456_reltimes.dat"},
        {"12345", "12345_reltimes.dat"},     {"", "00000_reltimes.dat"},
        {"out/626", "out/626_reltimes.dat"},
    };
    for (const auto& [prefix, name] : tables) EXPECT_EQ(vf48sync::TableFileName(prefix), name);
    EXPECT_EQ(vf48sync::HistogramFileName("12", 1, 0), "00012_diff_01_00.dat");
    EXPECT_EQ(vf48sync::HistogramFileName("626", 10, 3), "00626_diff_10_03.dat");
    EXPECT_EQ(vf48sync::HistogramFileName("626", 123, -1), "00626_diff_123_-1.dat");
}

TEST(VFTimes, FilesThatCannotBeWrittenAreReported) {
    Times t;
    t.Send(Alternating());
    EXPECT_TRUE(t.node->SetInput("write_debug", "1"));
    const std::string out = t.Eor("missing/12");
    const std::string reason = ": No such file or directory";
    EXPECT_EQ(out, "Most connections (1) for module 0\n"
                   "ts: cannot write missing/12_diff_00_01.dat" +
                       reason +
                       "\n"
                       "ts: cannot write missing/12_diff_01_00.dat" +
                       reason +
                       "\n"
                       "ts: cannot write missing/12_reltimes.dat" +
                       reason + "\n");
    EXPECT_EQ(t.log.failures, (std::vector<std::string>{"cannot write missing/12_diff_00_01.dat" + reason,
                                                        "cannot write missing/12_diff_01_00.dat" + reason,
                                                        "cannot write missing/12_reltimes.dat" + reason}));
    EXPECT_TRUE(Files(t.dir.path()).empty());
}

TEST(VFTimes, TableCutShortByAFullDiskIsRemoved) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Times t;
    t.Send(Alternating());
    // The table's name leads to a device on which every write fails for want of space.
    fs::create_directory(t.dir / "full");
    fs::create_symlink("/dev/full", t.dir / "full" / "12_reltimes.dat");
    const std::string out = t.Eor("full/12");
    EXPECT_NE(out.find("ts: cannot write full/12_reltimes.dat: No space left on device\n"), std::string::npos)
        << out;
    EXPECT_EQ(t.log.failures.size(), 1u);
    EXPECT_FALSE(fs::is_symlink(t.dir / "full" / "12_reltimes.dat"));
    EXPECT_TRUE(fs::exists("/dev/full"));
}

// ---- The round trip ----

namespace {

/// The offsets that a set-up's table must hold with module `reference` as the reference.
boards::vf48::SyncOffsets OffsetsFrom(const midaswriter::boards::VF48Setup& setup, short reference) {
    boards::vf48::SyncOffsets offsets;
    for (std::size_t m = 0; m < setup.offsets.size(); ++m)
        offsets[static_cast<short>(m)] =
            setup.offsets[m] - setup.offsets[static_cast<std::size_t>(reference)];
    return offsets;
}

/// The reference module named by a table text, or -1.
short ReferenceOf(const std::string& table) {
    const std::string head = "# Synchronized to module ";
    if (table.rfind(head, 0) != 0) return -1;
    return static_cast<short>(std::stoi(table.substr(head.size())));
}

/// Checks that every printed group of a second decoder run is one trigger: all its hits, in all
/// modules, with a time range no wider than `window` ticks.
void ExpectTriggersAligned(const std::string& printed, const WrittenRun& run, std::uint64_t window) {
    const auto channels = boardtest::PrintedValues(printed, "Channel");
    const auto ranges = boardtest::PrintedValues(printed, "Timerange");
    ASSERT_EQ(channels.size(), run.triggers.size());
    ASSERT_EQ(ranges.size(), run.triggers.size());
    std::size_t acrossAll = 0;
    for (std::size_t k = 0; k < run.triggers.size(); ++k) {
        std::vector<long long> expected;
        std::set<int> modules;
        for (const auto& h : run.triggers[k].hits) {
            expected.push_back(h.module * 48 + h.channel);
            modules.insert(h.module);
        }
        EXPECT_EQ(channels[k], expected) << "trigger " << k;
        ASSERT_EQ(ranges[k].size(), 2u);
        EXPECT_LE(static_cast<std::uint64_t>(ranges[k][1] - ranges[k][0]), window) << "trigger " << k;
        acrossAll += modules.size() == run.triggers[k].stamps.size();
    }
    EXPECT_GT(acrossAll, run.triggers.size() * 9 / 10);
}

} // namespace

// The example: a run whose module clocks are off by known offsets and frequencies, measured by
// examples/vf48-clock-sync.yaml (the run number from the end-of-run ODB names the table), then
// decoded by examples/vf48.yaml with the measured table.
TEST(VFTimesRun, ExampleRoundTrip) {
    pftest::TempDir dir;
    const midaswriter::boards::VF48Setup setup;
    WrittenRun run(dir / "vf48.mid", 300, 21, setup, 12);
    const auto measure = pftest::RunCommand(
        "cd " + pftest::ShellQuote(dir.path().string()) + " && " +
        pftest::ShellQuote(pftest::PfhostPath().string()) + " run " +
        pftest::ShellQuote((pftest::SourceDir() / "examples" / "vf48-clock-sync.yaml").string()));
    ASSERT_EQ(measure.exitCode, 0) << measure.err;
    ASSERT_TRUE(fs::exists(dir / "00012_reltimes.dat")) << measure.out;
    const std::string table = pftest::ReadFile(dir / "00012_reltimes.dat");
    const short reference = ReferenceOf(table);
    ASSERT_GE(reference, 0) << table;
    EXPECT_NE(measure.out.find(") for module " + std::to_string(reference) + "\n"), std::string::npos);

    vf48::ClockCorrection clocks;
    pftest::StdoutOf([&] { EXPECT_TRUE(clocks.ReadSyncFile((dir / "00012_reltimes.dat").string(), "dec")); });
    EXPECT_EQ(clocks.offsets(), OffsetsFrom(setup, reference)) << table;

    const auto decode = pftest::RunCommand(
        "cd " + pftest::ShellQuote(pftest::SourceDir().string()) + " && " +
        pftest::ShellQuote(pftest::PfhostPath().string()) + " run examples/vf48.yaml --set " +
        pftest::ShellQuote("src.file=" + (dir / "vf48.mid").string()) + " --set " +
        pftest::ShellQuote("dec.syncFile=" + (dir / "00012_reltimes.dat").string()));
    ASSERT_EQ(decode.exitCode, 0) << decode.err;
    ExpectTriggersAligned(decode.out, run, 39);
}

// Clocks at the nominal frequency: the offsets come back exactly, whichever module becomes the
// reference, and the second run stamps each trigger's hits in all modules with one time.
TEST(VFTimesRun, ExactOffsetsWithoutFrequencyDeviations) {
    pftest::TempDir dir;
    midaswriter::boards::VF48Setup setup;
    setup.serials = {30, 30, 30, 30, 30};
    setup.deviations = {0, 0, 0, 0, 0};
    setup.offsets = {0, -7000, 150, 4321, -12};
    WrittenRun run(dir / "run.mid", 200, 8, setup);
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    pftest::StdoutOf([&] {
        VFDecoder decoder("dec");
        VFTimes times("ts");
        decoder.AddReceiver(0, &times, 0);
        decoder.SetInput("bank", "WF%2d");
        decoder.Init();
        times.Init();
        boardtest::ForEachFileEvent(dir / "run.mid",
                                    [&](TMidasEvent& e) { PFBase::Deliver(&decoder, 1, &e); });
        times.SetInput("eor", "7");
    });
    fs::current_path(previous);
    const std::string table = pftest::ReadFile(dir / "00007_reltimes.dat");
    const short reference = ReferenceOf(table);
    ASSERT_GE(reference, 0) << table;
    std::map<short, std::int32_t> read;
    std::istringstream in(table);
    vf48::ClockCorrection::ReadSyncTable(in, read);
    EXPECT_EQ(read, OffsetsFrom(setup, reference)) << table;

    const auto decode = pftest::RunCommand(
        "cd " + pftest::ShellQuote(pftest::SourceDir().string()) + " && " +
        pftest::ShellQuote(pftest::PfhostPath().string()) + " run examples/vf48.yaml --set " +
        pftest::ShellQuote("src.file=" + (dir / "run.mid").string()) + " --set " +
        pftest::ShellQuote("dec.syncFile=" + (dir / "00007_reltimes.dat").string()) + " --set " +
        pftest::ShellQuote("dec.modules=" + run.modules));
    ASSERT_EQ(decode.exitCode, 0) << decode.err;
    ExpectTriggersAligned(decode.out, run, 0);
}

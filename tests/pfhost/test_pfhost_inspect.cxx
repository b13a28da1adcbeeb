// pfhost odb (the tree, values by path, the nearest keys of a path that finds nothing, --table over
// runs) and pfhost dump --summary (text and JSON; damaged, corrupt, empty and missing files), run as
// processes on written runs and on the real runs; odb-file-source in a graph.
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/Board.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/testing/OdbTestData.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace mw = midaswriter;

namespace {

constexpr std::uint32_t kEvents = 25; // generic board: ids 1 (23 events) and 2 (events 9 and 19)

// bank32 selects the wider bank headers whose sizes ListsRunEventsBanksAndTheEnd compares.
void WriteRun(const fs::path& path, std::uint32_t run, std::uint32_t events = kEvents, bool bank32 = false) {
    mw::FileWriter file(path.string());
    mw::RunSettings settings;
    settings.run = run;
    settings.events = events;
    settings.bank32 = bank32;
    mw::WriteRun(file, *mw::MakeBoard("generic"), settings);
    file.close();
}

// Runs pfhost with any subcommand; paths in args must already be quoted, as Q does.
pftest::CommandResult Pfhost(const std::string& args) {
    return pftest::RunCommand(pftest::ShellQuote(pftest::PfhostPath().string()) + " " + args);
}

std::string Q(const fs::path& p) {
    return pftest::ShellQuote(p.string());
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

/// Writes `from` without its last `bytes` bytes to `to`.
void WriteCut(const fs::path& from, const fs::path& to, std::size_t bytes) {
    const std::string whole = pftest::ReadFile(from);
    // bytes must not exceed the size of the file.
    pftest::WriteFile(to, whole.substr(0, whole.size() - bytes));
}

} // namespace

// ---- pfhost odb ----

struct OdbCase {
    std::string args; ///< after "pfhost odb"; {run} is the written run, {xml} and {json} the ODB files
    // Standard output is compared in full.
    std::string out;
    int exitCode;
    std::string err; ///< a part of standard error
    // Lets gtest name a failing case by its arguments.
    friend void PrintTo(const OdbCase& c, std::ostream* os) { *os << c.args; }
};

TEST(PfhostOdb, PrintsValuesListsDirectoriesAndNamesTheNearestKeys) {
    pftest::TempDir dir;
    WriteRun(dir / "run.mid.gz", 17);
    pftest::WriteFile(dir / "odb.xml", odbtest::kXml);
    pftest::WriteFile(dir / "odb.json", odbtest::kJson);
    // Paths match regardless of case; --eor reads the end-of-run ODB, where State is 1 rather than
    // the begin-of-run's 3; [*] prints every element and [2] the third of 1.5, 2.5, -3.5; a
    // directory prints its keys and -L 1 limits the depth; a path that finds nothing names the
    // nearest keys or lists what the directory holds, cut off with "and 17 more"; index 3 of three
    // values fails.
    const std::vector<OdbCase> cases = {
        {"{run} '/runinfo/run number'", "17\n", 0, ""},
        {"{run} --eor /Runinfo/State", "1\n", 0, ""},
        {"{run} /Runinfo/State", "3\n", 0, ""},
        {"{xml} /Det/Gains", "1.5\n2.5\n-3.5\n", 0, ""},
        {"{json} '/det/gains[*]' '/Det/Gains[2]' /Det/Flag", "1.5\n2.5\n-3.5\n-3.5\ny\n", 0, ""},
        {"{json} /Det/Link '\"/Det/Name\"'", "1234\nK600 & test\n", 0, ""},
        {"{xml} /Runinfo", "Run number              INT  1234\n", 0, ""},
        {"{xml} -L 1", "Runinfo                 DIR\nDet                     DIR\n", 0, ""},
        {"{xml} '/runinfo/run numbr'", "", 1,
         "pfhost odb: /runinfo/run numbr: no key \"run numbr\" in /Runinfo; did you mean /Runinfo/Run "
         "number?\n"},
        {"{xml} /Det/Coun", "", 1, "did you mean /Det/Count, /Det/Counts[*] or /Det/NoCount[*]?\n"},
        {"{xml} /Runinfo/Zzzzzz", "", 1, "no key \"Zzzzzz\" in /Runinfo; /Runinfo holds Run number\n"},
        {"{xml} /Det/Zzzzzz", "", 1,
         "/Det holds Run, Empty, Count, Word, Short, Float, Double, Flag and 17 more\n"},
        {"{xml} '/Det/Gains[3]'", "", 1, "/Det/Gains[3]: /Det/Gains has 3 values: no element 3\n"},
        // The paths that find something are printed all the same.
        {"{xml} /Det/Nope /Det/Run", "1234\n", 1, "/Det/Nope: no key \"Nope\" in /Det"},
    };
    for (const OdbCase& c : cases) {
        SCOPED_TRACE(c.args);
        std::string args = c.args;
        // Each placeholder is replaced at its first occurrence only, enough since every case names
        // one file.
        for (const auto& [name, file] : {std::pair{"{run}", "run.mid.gz"}, std::pair{"{xml}", "odb.xml"},
                                         std::pair{"{json}", "odb.json"}})
            if (const auto at = args.find(name); at != std::string::npos)
                args.replace(at, std::string(name).size(), Q(dir / file));
        const auto r = Pfhost("odb " + args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
        // Contains always holds for an empty part, so cases that expect no error must also leave
        // standard error empty.
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(PfhostOdb, ListsTheWholeTreeOfARun) {
    pftest::TempDir dir;
    WriteRun(dir / "run.mid", 17);
    const auto r = Pfhost("odb " + Q(dir / "run.mid"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Nested keys are indented by two spaces per level, with the type and value columns aligned.
    EXPECT_TRUE(Contains(r.out, "Runinfo                   DIR\n  State                   INT     3\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "  Run number              INT     17\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  Start time binary       DWORD   1700000000\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "    0                     DIR\n      Settings            DIR\n")) << r.out;
}

TEST(PfhostOdb, SourcesWithoutAnOdbFailClearly) {
    pftest::TempDir dir;
    // A run whose first event is a data event; a run cut before its end-of-run record.
    mw::EventBuilder event;
    // The file holds only this data event, whose id 0x0001 the error names, so there is no begin-
    // or end-of-run record.
    event.addBank("DATA", TID_DWORD, std::vector<std::uint32_t>{1, 2});
    {
        mw::FileWriter file((dir / "no-bor.mid").string());
        file.write(event, 1, 1, 0, 1700000000);
        file.close();
    }
    // Run number 3 with 25 data events; cutting 100 bytes damages only the end-of-run record, so
    // 26 events (begin-of-run plus 25) are read before the error.
    WriteRun(dir / "whole.mid", 3);
    WriteCut(dir / "whole.mid", dir / "cut.mid", 100);
    // The dir element is never closed before the end of the document.
    pftest::WriteFile(dir / "broken.xml", "<odb>\n<dir name=\"A\">\n</odb>\n");
    pftest::WriteFile(dir / "empty.json", "");

    // Each pair is the arguments and a part of the expected error, which names the file and the
    // reason; every case exits 1 with nothing on standard output.
    const std::pair<std::string, std::string> cases[] = {
        {Q(dir / "missing.mid"), "missing.mid: No such file or directory\n"},
        {Q(dir / "no-bor.mid"), "no-bor.mid: has no begin-of-run record: its first event has id 0x0001\n"},
        {"--eor " + Q(dir / "cut.mid"),
         "cut.mid: ends on error after 26 events, before an end-of-run record: Truncated event\n"},
        {"--eor " + Q(dir / "no-bor.mid"), "no-bor.mid: has no end-of-run record (1 events)\n"},
        {Q(dir / "broken.xml"), "broken.xml: not an ODB: line 4: "},
        {Q(dir / "empty.json"), "empty.json: an empty file\n"},
    };
    for (const auto& [args, err] : cases) {
        SCOPED_TRACE(args);
        const auto r = Pfhost("odb " + args + " /Runinfo");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contains(r.err, err)) << r.err;
    }
    // The begin-of-run ODB of the cut run is whole: only the first event is read.
    EXPECT_EQ(Pfhost("odb " + Q(dir / "cut.mid") + " '/Runinfo/Run number'").out, "3\n");

    // odb without a file is a usage error.
    const auto none = Pfhost("odb");
    EXPECT_NE(none.exitCode, 0);
    EXPECT_TRUE(Contains(none.err, "a run file or an ODB file is required")) << none.err;
}

TEST(PfhostOdb, TableHasOneRowPerRun) {
    pftest::TempDir dir;
    WriteRun(dir / "run5.mid", 5);
    WriteRun(dir / "run6.mid.gz", 6);
    WriteRun(dir / "run7.mid.lz4", 7);
    // A run whose data end in damage still has its whole begin-of-run record.
    WriteCut(dir / "run5.mid", dir / "run5-cut.mid", 100);
    pftest::WriteFile(dir / "odb.json", odbtest::kJson);
    {
        mw::FileWriter file((dir / "comma.mid").string());
        // A value holding a comma and quotes, to check the CSV quoting.
        file.writeBeginRun(8, 1700000000,
                           mw::OdbXml(8, 1700000000, {{"/Experiment/Name", "STRING", {"a, \"b\""}}}));
        file.close();
    }
    const std::string runs = Q(dir / "run5.mid") + " " + Q(dir / "run6.mid.gz") + " " +
                             Q(dir / "run7.mid.lz4") + " " + Q(dir / "run5-cut.mid") + " " +
                             Q(dir / "comma.mid");

    // Columns follow the paths as written, and a value holding a comma or quote is put in quotes
    // with its inner quotes doubled, so a, "b" becomes "a, ""b""". The cut run still gives run 5's
    // row from its whole begin-of-run record.
    auto r = Pfhost("odb --table '/runinfo/start time binary' /Experiment/Name -- " + runs);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "run,/runinfo/start time binary,/Experiment/Name\n"
                     "5,1700000000,synthetic\n"
                     "6,1700000000,synthetic\n"
                     "7,1700000000,synthetic\n"
                     "5,1700000000,synthetic\n"
                     "8,1700000000,\"a, \"\"b\"\"\"\n");

    // The aligned table names the ODB file's row by its run number 1234; a path that finds nothing
    // leaves its cell blank and is reported on standard error, the missing file gives no row, and
    // any failure makes the exit code 1.
    r = Pfhost("odb --format table --table /Runinfo/State '/Det/Gains' -- " + Q(dir / "odb.json") + " " +
               Q(dir / "run6.mid.gz") + " " + Q(dir / "missing.mid"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "run   /Runinfo/State  /Det/Gains\n"
                     "1234                  1.5, 2.5, -3.5\n"
                     "6     3\n");
    EXPECT_TRUE(Contains(
        r.err, "odb.json: /Runinfo/State: no key \"State\" in /Runinfo; /Runinfo holds Run number\n"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "run6.mid.gz: /Det/Gains: no key \"Det\" in /")) << r.err;
    EXPECT_TRUE(Contains(r.err, "missing.mid: No such file or directory\n")) << r.err;

    // Without "--" before the runs, --table is refused.
    r = Pfhost("odb --table /Runinfo " + Q(dir / "run5.mid"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(Contains(r.err, "the runs follow \"--\"")) << r.err;
}

// ---- pfhost dump --summary ----

TEST(PfhostDumpSummary, ListsRunEventsBanksAndTheEnd) {
    pftest::TempDir dir;
    WriteRun(dir / "run.mid.lz4", 17);
    WriteRun(dir / "run32.mid", 17, kEvents, true);
    // Event sizes differ by the bank headers (8 or 12 bytes); the banks do not.
    for (const auto& [name, means] :
         {std::pair{"run.mid.lz4", std::pair{"136", "48"}}, std::pair{"run32.mid", std::pair{"152", "52"}}}) {
        SCOPED_TRACE(name);
        const auto r = Pfhost("dump --summary " + Q(dir / name));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The head of the summary is compared exactly: run 17, a stop 3 s after the start, and
        // both run records with their XML ODB sizes.
        const std::string expected = (dir / name).string() +
                                     "\n"
                                     "  run             17 (begin-of-run ODB)\n"
                                     "  start           2023-11-14 22:13:20 UTC (begin-of-run record); ODB "
                                     "Start time: Tue Nov 14 22:13:20 2023\n"
                                     "  stop            2023-11-14 22:13:23 UTC (end-of-run record); ODB "
                                     "Stop time: Tue Nov 14 22:13:23 2023\n"
                                     "  duration        3 s\n"
                                     "  begin of run    present, XML ODB of 1816 bytes\n"
                                     "  end of run      present, XML ODB of 1825 bytes\n";
        EXPECT_EQ(r.out.substr(0, expected.size()), expected);
        // Id 1 holds 23 events and id 2 the other 2, so with the two run records the file holds 27
        // events.
        for (const std::string& line : {
                 "    id 1          23 events, mean " + std::string(means.first) +
                     " bytes\n"
                     "      DATA        23 banks      DWORD   mean 32 bytes\n"
                     "      WRD0        23 banks      WORD    mean 10 bytes\n"
                     "      FLT0        23 banks      FLOAT   mean 12 bytes\n"
                     "      DBL0        23 banks      DOUBLE  mean 16 bytes\n"
                     "    id 2          2 events, mean " +
                     std::string(means.second) +
                     " bytes\n"
                     "      SCLR        2 banks       DWORD   mean 16 bytes\n",
                 std::string("  events          27 events in "),
                 std::string("  end             clean, after 27 events and "),
             })
            EXPECT_TRUE(Contains(r.out, line)) << line << "\nin\n" << r.out;
    }
}

TEST(PfhostDumpSummary, CountsBanksInTheOtherByteOrder) {
    pftest::TempDir dir;
    mw::EventBuilder event;
    // Three WORD values make 6 bytes and one DWORD value 4 bytes, the bank means expected below.
    event.addBank("ADC0", TID_WORD, std::vector<std::uint16_t>{1, 2, 3});
    event.addBank("TDC0", TID_DWORD, std::vector<std::uint32_t>{4});
    {
        mw::FileWriter file((dir / "foreign.mid").string());
        for (std::uint32_t i = 0; i < 3; ++i)
            file.write(mw::MakeEvent(5, 1, i, 1700000000 + i, event.buildData(mw::ByteOrder::Big)));
        file.close();
    }
    const auto r = Pfhost("dump --summary " + Q(dir / "foreign.mid"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Without run records the run is unknown and the times come from the first and last events, 2
    // s apart; 3 events of 56 bytes make 168 bytes.
    EXPECT_TRUE(Contains(r.out, "  run             unknown\n"
                                "  start           2023-11-14 22:13:20 UTC (first event)\n"
                                "  stop            2023-11-14 22:13:22 UTC (last event)\n"
                                "  duration        2 s (from first event to last event)\n"
                                "  begin of run    absent\n"
                                "  end of run      absent\n"
                                "  events          3 events in 168 bytes (run records included)\n"
                                "    id 5          3 events, mean 56 bytes\n"
                                "      ADC0        3 banks       WORD    mean 6 bytes\n"
                                "      TDC0        3 banks       DWORD   mean 4 bytes\n"))
        << r.out;
}

TEST(PfhostDumpSummary, JsonForScripts) {
    pftest::TempDir dir;
    WriteRun(dir / "a.mid", 17);
    WriteRun(dir / "b.mid.gz", 18, 5);
    // --json prints one array with an object per file, in the order the files were given.
    const auto r = Pfhost("dump --summary --json " + Q(dir / "a.mid") + " " + Q(dir / "b.mid.gz"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc.size(), 2u);
    const auto& a = doc[0];
    EXPECT_EQ(a["file"], (dir / "a.mid").string());
    EXPECT_EQ(a["run"], 17);
    EXPECT_EQ(a["start"]["utc"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(a["duration_s"], 3);
    EXPECT_EQ(a["begin_of_run"]["present"], true);
    EXPECT_EQ(a["begin_of_run"]["odb_format"], "xml");
    // 25 data events plus the two run records.
    EXPECT_EQ(a["events"], 27);
    ASSERT_EQ(a["event_ids"].size(), 2u);
    EXPECT_EQ(a["event_ids"][0]["id"], 1);
    EXPECT_EQ(a["event_ids"][0]["events"], 23);
    EXPECT_EQ(a["event_ids"][0]["banks"][1]["name"], "WRD0");
    EXPECT_EQ(a["event_ids"][0]["banks"][1]["types"], nlohmann::json::array({"WORD"}));
    EXPECT_EQ(a["event_ids"][0]["banks"][1]["mean_bytes"], 10.0);
    EXPECT_EQ(a["end"]["clean"], true);
    EXPECT_EQ(doc[1]["run"], 18);
    // Run 18 was written with 5 data events, so 5 + 2 = 7.
    EXPECT_EQ(doc[1]["events"], 7);
}

TEST(PfhostDumpSummary, SaysWhereAFileIsDamagedAndGoesOn) {
    pftest::TempDir dir;
    WriteRun(dir / "run.mid", 17);
    // The cut run reads 26 events (begin-of-run plus 25 data events) before the damage in its
    // end-of-run record.
    WriteCut(dir / "run.mid", dir / "cut.mid", 100);
    // One data event whose bank claims more bytes than its event holds, between whole events.
    {
        mw::FileWriter file((dir / "corrupt.mid").string());
        file.writeBeginRun(4, 1700000000, mw::OdbXml(4, 1700000000));
        const std::vector<std::uint8_t> data = {16, 0, 0,    0, 1, 0, 0, 0, 'B', 'A', 'D', '0',
                                                6,  0, 0x90, 1, 0, 0, 0, 0, 0,   0,   0,   0};
        file.write(mw::MakeEvent(1, 1, 0, 1700000000, data));
        mw::EventBuilder event;
        event.addBank("GOOD", TID_DWORD, std::vector<std::uint32_t>{1});
        file.write(event, 1, 1, 1, 1700000001);
        file.close();
    }
    pftest::WriteFile(dir / "empty.mid", "");
    // The files are summarized in order and a failure of one does not stop the rest, so the whole
    // run.mid at the end still gets its clean summary.
    const auto r = Pfhost("dump --summary " + Q(dir / "cut.mid") + " " + Q(dir / "corrupt.mid") + " " +
                          Q(dir / "missing.mid") + " " + Q(dir / "empty.mid") + " " + Q(dir / "run.mid"));
    // The exit code is 1 because some files failed, although run.mid is whole.
    EXPECT_EQ(r.exitCode, 1);
    for (const std::string& part : std::vector<std::string>{
             "  end             damaged after 26 events and ",
             " bytes: Truncated event\n",
             "  end of run      absent\n",
             "    id 1          2 events, mean 40 bytes, 1 with damaged banks\n"
             "      GOOD        1 bank        DWORD   mean 4 bytes\n",
             (dir / "missing.mid").string() + "\n  error           cannot open: No such file or directory\n",
             "  run             unknown\n",
             "  end             clean, after 27 events and ",
         })
        EXPECT_TRUE(Contains(r.out, part)) << part << "\nin\n" << r.out;
    for (const std::string& err : std::vector<std::string>{
             "pfhost dump: " + (dir / "cut.mid").string() + ": damaged after 26 events: Truncated event\n",
             "pfhost dump: " + (dir / "corrupt.mid").string() + ": 1 event with damaged banks\n",
             "pfhost dump: " + (dir / "missing.mid").string() + ": cannot open: No such file or directory\n",
             "pfhost dump: " + (dir / "empty.mid").string() + ": no events\n",
         })
        EXPECT_TRUE(Contains(r.err, err)) << err << "\nin\n" << r.err;
    // A file that reads cleanly adds nothing to standard error.
    EXPECT_FALSE(Contains(r.err, (dir / "run.mid").string() + ":")) << r.err;
}

TEST(PfhostDumpSummary, OptionsThatDoNotGoTogether) {
    pftest::TempDir dir;
    WriteRun(dir / "a.mid", 1);
    // --json without --summary, two files without --summary, and --summary with --all.
    for (const std::string& args : {"--json " + Q(dir / "a.mid"), Q(dir / "a.mid") + " " + Q(dir / "a.mid"),
                                    "--summary --all " + Q(dir / "a.mid")}) {
        SCOPED_TRACE(args);
        const auto r = Pfhost("dump " + args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
}

// ---- The real runs ----

TEST(PfhostInspectReal, RunNumbersOfTheXmlAndJsonOdbs) {
    PF_REQUIRE_REAL_DATA("run00626_BOR_odb.xml");
    PF_REQUIRE_REAL_DATA("run00407sub0000.mid.lz4");
    const fs::path real = pftest::RealDataDir();
    // An XML ODB file and the begin-of-run ODB inside an lz4 run both answer the same path.
    auto r = Pfhost("odb " + Q(real / "run00626_BOR_odb.xml") + " '/runinfo/run number'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "626\n");
    r = Pfhost("odb " + Q(real / "run00407sub0000.mid.lz4") + " '/runinfo/run number'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "407\n");
}

TEST(PfhostInspectReal, SummaryOfRun626) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    const auto r = Pfhost("dump --summary " + Q(pftest::RealDataDir() / "run00626.mid.gz"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* part : {
             "  run             626 (begin-of-run ODB)\n",
             "  duration        408 s (6 min 48 s)\n",
             "    id 1          3423 events",
             "      QDC0        3423 banks    DWORD   mean 136 bytes\n"
             "      ADC0        3423 banks    DWORD   mean 840 bytes\n"
             "      TDC0        3423 banks    DWORD   mean 157 bytes\n"
             "      SIS0        3423 banks    DWORD   mean 11.9 bytes\n",
             "    id 2          377 events",
             "      SCLR        377 banks     DWORD   mean 159.2 bytes\n"
             "      SCLD        377 banks     INT     mean 2000 bytes\n",
             "  end             clean, after 3802 events and 5499886 bytes\n",
         })
        EXPECT_TRUE(Contains(r.out, part)) << part << "\nin\n" << r.out;
}

TEST(PfhostInspectReal, TableOfTheFourRuns) {
    for (const char* f :
         {"run00626.mid.gz", "run00575.mid.gz", "run00407sub0000.mid.lz4", "run00410sub0000.mid.lz4"})
        PF_REQUIRE_REAL_DATA(f);
    const fs::path real = pftest::RealDataDir();
    // One CSV row per run, in the order given, with start times and experiment names as stored in
    // each begin-of-run ODB.
    const auto r = Pfhost("odb --table '/Runinfo/Start time' /Experiment/Name -- " +
                          Q(real / "run00626.mid.gz") + " " + Q(real / "run00575.mid.gz") + " " +
                          Q(real / "run00407sub0000.mid.lz4") + " " + Q(real / "run00410sub0000.mid.lz4"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "run,/Runinfo/Start time,/Experiment/Name\n"
                     "626,Thu Nov 12 23:05:23 2015,k600pr238\n"
                     "575,Thu Nov 12 15:14:13 2015,k600pr238\n"
                     "407,Mon Mar  7 09:54:45 2022,hk\n"
                     "410,Mon Mar  7 15:01:07 2022,hk\n");
}

TEST(PfhostInspectReal, OdbFileSourceFeedsOdbValue) {
    PF_REQUIRE_REAL_DATA("run00626_BOR_odb.xml");
    pftest::TempDir dir;
    // The example graph is used as it stands, except that --set points src.file at the XML ODB of
    // run 626.
    const auto r =
        pftest::RunGraph(dir.path(), pftest::ReadFile(pftest::SourceDir() / "examples/odb-file.yaml"),
                         "--set src.file=" + Q(pftest::RealDataDir() / "run00626_BOR_odb.xml"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "626\n")) << r.out;
}

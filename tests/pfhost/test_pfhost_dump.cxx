// pfhost dump end to end on every way of reading a file, on damaged files and on the real runs;
// the run monitor's counts, progress and summary lines.
#include <pulseflow/runtime/RunMonitor.h>

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/Board.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace mw = midaswriter;

namespace {

// Each written run therefore holds kEvents + 2 = 27 events in all, the count the summary line
// reports, while only the 25 data events print an "Event start:" block.
constexpr std::uint32_t kEvents = 25; // data events; the run adds begin- and end-of-run events

// Writes run 17 of the generic board with the given number of data events; ReadsEveryKindOfStream
// calls it once per variant, and only the path's extension differs between them.
void WriteSample(const fs::path& path, std::uint32_t events = kEvents) {
    mw::FileWriter file(path.string());
    mw::RunSettings settings;
    settings.run = 17;
    settings.events = events;
    // Closed here, before any pfhost process opens the path, so the whole run is on disk when it
    // is read.
    mw::WriteRun(file, *mw::MakeBoard("generic"), settings);
    file.close();
}

// Arguments are pasted into the shell command as given, so callers quote file names with
// ShellQuote themselves.
pftest::CommandResult Dump(const std::string& args) {
    return pftest::RunCommand(pftest::ShellQuote(pftest::PfhostPath().string()) + " dump " + args);
}

// Counts non-overlapping occurrences by resuming the search just past each match, so "aaaa" holds
// "aa" twice, not three times; part must not be empty, since the search steps by its size.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

/// The summary line's event count, or -1 when standard error holds no single summary line.
long SummaryEvents(const std::string& err) {
    // The pattern must match a whole line, so a line starting with "\r" or an erase sequence, as
    // progress output does, is not taken for the summary.
    static const std::regex line(
        R"(^pfhost: (\d+) events, [0-9.]+ (bytes|kB|MB|GB) in [0-9.]+ s, [0-9.]+ MB/s$)");
    long events = -1;
    int found = 0;
    size_t start = 0;
    // Walks the text one line at a time; text after the last newline counts as a line too, and an
    // empty err gives -1.
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        std::smatch m;
        const std::string l = err.substr(start, end - start);
        if (std::regex_match(l, m, line)) {
            events = std::stol(m[1]);
            ++found;
        }
        start = end + 1;
    }
    // No match and two or more matches both give -1, so a test fails whether the summary is absent
    // or written twice.
    return found == 1 ? events : -1;
}

std::vector<std::uint8_t> Bytes(const fs::path& p) {
    const std::string s = pftest::ReadFile(p);
    return {s.begin(), s.end()};
}

void Write(const fs::path& p, const std::vector<std::uint8_t>& b) {
    pftest::WriteFile(p, std::string(b.begin(), b.end()));
}

} // namespace

TEST(PfhostDump, ReadsEveryKindOfStream) {
    pftest::TempDir dir;
    for (const char* name : {"run.mid", "run.mid.gz", "run.mid.bz2", "run.mid.lz4"}) WriteSample(dir / name);
    const std::string plain = (dir / "run.mid").string();
    const std::vector<std::string> args = {
        pftest::ShellQuote(plain),
        pftest::ShellQuote(plain + ".gz"),
        pftest::ShellQuote(plain + ".bz2"),
        pftest::ShellQuote(plain + ".lz4"),
        pftest::ShellQuote("pipein://cat " + plain),
    };
    for (const std::string& a : args) {
        SCOPED_TRACE(a);
        const auto r = Dump(a);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Data events are printed with their bank list; the run events go to the source's other outputs.
        EXPECT_EQ(Count(r.out, "Event start:\n"), kEvents);
        EXPECT_EQ(Count(r.out, "Banks: "), kEvents);
        EXPECT_TRUE(Contains(r.out, "Bank DATA, length      8, type  6\n")) << r.out;
        // Without --all the bank list is printed but not the words inside it, so event 0's
        // 0xc0de0000 word must not appear anywhere.
        EXPECT_FALSE(Contains(r.out, " 0xc0de0000 ")) << "bank values without --all";
        EXPECT_FALSE(Contains(r.out, "ended on error")) << r.out;
        // 25 data events plus the begin- and end-of-run events make 27.
        EXPECT_EQ(SummaryEvents(r.err), kEvents + 2) << r.err;
        EXPECT_FALSE(Contains(r.out, "pfhost: ")) << "summary on standard output";
        // Standard error is captured here rather than a terminal, so no carriage-return progress
        // line may appear.
        EXPECT_FALSE(Contains(r.err, "\r")) << "progress line without a terminal";
    }
}

TEST(PfhostDump, AllPrintsTheBankContents) {
    pftest::TempDir dir;
    WriteSample(dir / "run.mid");
    const auto r = Dump("--all " + pftest::ShellQuote((dir / "run.mid").string()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Count(r.out, "Event start:\n"), kEvents);
    // Event 0 of the generic board: its DATA bank starts with the index and 0xC0DE0000 | index.
    EXPECT_TRUE(Contains(r.out, "Bank DATA, length      8, type  6\n0x00000000 0xc0de0000 ")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Bank SCLR, length      4, type  6\n")) << r.out;
}

TEST(PfhostDump, DamagedFilesStopClearlyAfterTheirWholeEvents) {
    pftest::TempDir dir;
    WriteSample(dir / "run.mid");
    const std::vector<std::uint8_t> whole = Bytes(dir / "run.mid");

    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string error;
        int events; // data events printed; -1: some, not all
    };
    std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - 100); // inside the end-of-run ODB
    std::vector<std::uint8_t> garbage = whole;
    for (int i = 0; i < 64; ++i) garbage.push_back(static_cast<std::uint8_t>(0x5A ^ (i * 37)));
    std::vector<std::uint8_t> headerOnly = whole;
    headerOnly.insert(headerOnly.end(), {0x01, 0x00, 0x01, 0x00, 0x05});

    // In every case all 25 data events come before the damage, which lies in the end-of-run record
    // or after it.
    const std::vector<Case> cases = {
        {"truncated.mid", truncated, "Truncated event", static_cast<int>(kEvents)},
        {"garbage.mid", garbage, "Invalid event size", static_cast<int>(kEvents)},
        {"partial-header.mid", headerOnly, "Truncated event", static_cast<int>(kEvents)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(dir / c.name, c.bytes);
        const auto r = Dump("--all " + pftest::ShellQuote((dir / c.name).string()));
        // The events before the damage are printed, and the run says it failed.
        ASSERT_EQ(r.exitCode, 1) << r.err;
        // The failure line appears twice: on standard error behind "pfhost: failed: ", and on
        // standard output as the source's own message.
        EXPECT_TRUE(Contains(r.err, "pfhost: failed: source: MidasFile \"" + (dir / c.name).string() +
                                        "\" ended on error: " + c.error + "\n"))
            << r.err;
        EXPECT_EQ(Count(r.out, "Event start:\n"), static_cast<size_t>(c.events));
        EXPECT_TRUE(Contains(r.out, "source: MidasFile \"" + (dir / c.name).string() +
                                        "\" ended on error: " + c.error + "\n"))
            << r.out;
        EXPECT_TRUE(Contains(r.out, "Stop()\n")) << r.out;
        // At least the 25 data events are counted; GE leaves open whether the damaged tail adds to
        // the count.
        EXPECT_GE(SummaryEvents(r.err), static_cast<long>(kEvents)) << r.err;
    }

    // Compressed files cut in half: what decompresses whole is printed, then a clear stop.
    for (const char* name : {"cut.mid.gz", "cut.mid.lz4"}) {
        SCOPED_TRACE(name);
        // With 5000 events, half of the compressed bytes still decompress to some whole events but
        // not all, which the GT and LT bounds check.
        WriteSample(dir / name, 5000);
        std::vector<std::uint8_t> b = Bytes(dir / name);
        b.resize(b.size() / 2);
        Write(dir / name, b);
        const auto r = Dump(pftest::ShellQuote((dir / name).string()));
        ASSERT_EQ(r.exitCode, 1) << r.err;
        EXPECT_GT(Count(r.out, "Event start:\n"), 0u);
        EXPECT_LT(Count(r.out, "Event start:\n"), 5000u);
        // On failure only the last 500 characters of the large printout are shown.
        EXPECT_TRUE(Contains(r.out, "\" ended on error: ")) << r.out.substr(r.out.size() - 500);
        EXPECT_TRUE(Contains(r.out, "Stop()\n"));
    }
}

TEST(PfhostDump, FileThatDoesNotOpenFails) {
    pftest::TempDir dir;
    const std::string missing = (dir / "missing.mid").string();
    const auto r = Dump(pftest::ShellQuote(missing));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.out, "source: MidasFile: " + missing + " not found.\n")) << r.out;
    EXPECT_TRUE(Contains(r.err, "pfhost: no events read from " + missing + "\n")) << r.err;
    // A file that never opens still ends with exactly one summary line, reporting 0 events.
    EXPECT_EQ(SummaryEvents(r.err), 0);
}

TEST(PfhostDump, NeedsAFile) {
    const auto r = Dump("");
    // With no arguments any nonzero exit is accepted, not one particular code.
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(Contains(r.err, "file is required")) << r.err;
}

TEST(PfhostRun, EndsWithOneSummaryLineOnStandardError) {
    pftest::TempDir dir;
    WriteSample(dir / "run.mid.gz");
    // A minimal graph wires the file source's event output to a counter; the counter sees the 25
    // data events, while the summary on standard error counts all 27.
    const auto r = pftest::RunGraph(dir.path(), R"(nodes:
  - name: src
    plugin: midas-file-source
    params: { file: )" + (dir / "run.mid.gz").string() +
                                                    R"( }
  - name: n
    plugin: counter
wires:
  - src.event -> n.in
run: [src]
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "n: " + std::to_string(kEvents) + "\n")) << r.out;
    EXPECT_EQ(SummaryEvents(r.err), kEvents + 2) << r.err;
}

// The real runs, read to their ends: the event counts of the data folder's README.
struct RealRun {
    const char* file;
    long events; // including the begin- and end-of-run events
    // Lets gtest name a failing case by its file name.
    friend void PrintTo(const RealRun& r, std::ostream* os) { *os << r.file; }
};

class PfhostDumpReal : public testing::TestWithParam<RealRun> {};

TEST_P(PfhostDumpReal, ReadsEveryEventToTheEnd) {
    const RealRun& run = GetParam();
    PF_REQUIRE_REAL_DATA(run.file);
    // The printout is large: count it on the way instead of keeping it.
    const std::string command =
        "{ " + pftest::ShellQuote(pftest::PfhostPath().string()) + " dump --all " +
        pftest::ShellQuote((pftest::RealDataDir() / run.file).string()) +
        "; echo \"exit $?\" >&2; } | awk '/^Event start:/ { n++ } /^source: / { print } "
        "END { print \"printed \" n }'";
    const auto r = pftest::RunCommand(command);
    EXPECT_TRUE(Contains(r.err, "exit 0\n")) << r.err;
    EXPECT_EQ(SummaryEvents(r.err), run.events) << r.err;
    // Only data events print "Event start:", so the printed count is the total minus the two run
    // events, e.g. 3802 - 2 = 3800.
    EXPECT_TRUE(Contains(r.out, "printed " + std::to_string(run.events - 2) + "\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "ended on error")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Runs, PfhostDumpReal,
                         testing::Values(RealRun{"run00626.mid.gz", 3802}, RealRun{"run00575.mid.gz", 3057},
                                         RealRun{"run00407sub0000.mid.lz4", 8227},
                                         RealRun{"run00410sub0000.mid.lz4", 71714}),
                         [](const auto& info) {
                             // Each test name is the file name up to its first dot,
                             // "run00407sub0000.mid.lz4" giving "run00407sub0000", because gtest
                             // parameter names may not hold dots.
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

// The monitor on its own.

namespace {

/// A stand-in for a file source: the three outputs of one.
class FakeSource : public PFBase {
public:
    FakeSource() : PFBase(nullptr, "fake") {
        // Output 0 carries events; outputs 1 and 2 carry the begin- and end-of-run strings.
        outputs.emplace_back("event", pf::kPointer, "", pf::cpp_type<TMidasEvent>());
        outputs.emplace_back("bor", pf::kCString, "");
        outputs.emplace_back("eor", pf::kCString, "");
    }
};

/// What the monitor writes to its stream.
class Captured {
public:
    // The temporary file stays open until the destructor closes it.
    Captured() : file_(std::tmpfile()) {}
    ~Captured() { std::fclose(file_); }
    std::FILE* file() { return file_; }
    // Flushes what the monitor wrote, rewinds and reads to the end; each call returns all text
    // from the start, not only what is new, and leaves the position at the end so later writes
    // append.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) s.append(buf, n);
        return s;
    }

private:
    std::FILE* file_;
};

} // namespace

TEST(RunMonitor, CountsWhatSourcesReport) {
    Captured out;
    // Empty options: no progress line.
    pfhost::RunMonitor monitor(out.file(), {});
    FakeSource source;
    monitor.watch(source);
    int value = 0;

    monitor.begin();
    monitor.eventsRead(source, 1, 24);
    source.SendOutput(0, &value); // reports win over the count of sends
    monitor.eventsRead(source, 2, 100);
    monitor.end();
    // The reported 1 + 2 events give 3 and 24 + 100 bytes give 124; the SendOutput between the
    // reports adds nothing once the source has reported.
    EXPECT_EQ(monitor.events(), 3u);
    EXPECT_EQ(monitor.bytes(), 124u);
    EXPECT_EQ(out.text(), "") << "no progress unless asked";

    // The summary is written only when asked, after end().
    monitor.writeSummary();
    const std::string text = out.text();
    EXPECT_EQ(SummaryEvents(text), 3) << text;
    // 124 stays below the kB unit, so it prints as "124 bytes".
    EXPECT_TRUE(text.starts_with("pfhost: 3 events, 124 bytes in ")) << text;

    // A new run counts from zero.
    monitor.begin();
    EXPECT_EQ(monitor.events(), 0u);
    EXPECT_EQ(monitor.bytes(), 0u);
}

TEST(RunMonitor, NodesThatReportNothingAreCountedOnTheirFirstOutput) {
    Captured out;
    pfhost::RunMonitor monitor(out.file(), {});
    FakeSource source;
    monitor.watch(source);
    monitor.begin();
    int value = 0;
    // With no eventsRead report, the first output counts as one event and no bytes.
    source.SendOutput(0, &value);
    source.SendOutput(1, &value); // not watched
    monitor.end();
    EXPECT_EQ(monitor.events(), 1u);
    EXPECT_EQ(monitor.bytes(), 0u);
}

TEST(RunMonitor, ProgressLineIsRedrawnAndErasedAtTheEnd) {
    Captured out;
    // With firstAfter and every both 0, each report redraws the progress line at once.
    pfhost::RunMonitor monitor(out.file(), {.progress = true, .firstAfter = 0, .every = 0});
    FakeSource source;
    // Expects 2 * 20 = 40 bytes, so after the first 20-byte event the line shows 20/40 = 50% and
    // after the second 100%.
    monitor.bytesExpected(source, 2 * (16 + 4));
    monitor.begin();
    monitor.eventsRead(source, 1, 20);
    monitor.eventsRead(source, 1, 20);
    monitor.end();
    monitor.writeSummary();
    const std::string written = out.text();
    EXPECT_TRUE(Contains(written, "\rpfhost: 1 events, 20 bytes (50%)")) << written;
    EXPECT_TRUE(Contains(written, "\rpfhost: 2 events, 40 bytes (100%)")) << written;
    // Each progress line ends with an erase-to-end-of-line sequence, so a shorter line leaves no
    // tail of a longer one.
    EXPECT_TRUE(Contains(written, " elapsed\033[K")) << written;
    // The last progress line is erased before the summary, which has a line of its own.
    EXPECT_TRUE(Contains(written, "\r\033[Kpfhost: 2 events, 40 bytes in ")) << written;
    EXPECT_TRUE(written.ends_with(" MB/s\n")) << written;
    EXPECT_TRUE(monitor.progressShown());
}

TEST(RunMonitor, ExpectedBytesAreUnknownWhenOneSourceCannotTell) {
    Captured out;
    pfhost::RunMonitor monitor(out.file(), {});
    FakeSource a, b;
    monitor.bytesExpected(a, 100);
    EXPECT_EQ(monitor.totalBytes(), 100u);
    monitor.bytesExpected(b, 0);
    // One source reporting 0 makes the expected total unknown, read back as 0, instead of the sum
    // 100.
    EXPECT_EQ(monitor.totalBytes(), 0u);
}

TEST(RunMonitor, NoProgressBeforeTheFirstDelay) {
    Captured out;
    // A firstAfter of 3600 is far beyond how long 100 reports take, so no line is ever drawn and
    // progressShown stays false.
    pfhost::RunMonitor monitor(out.file(), {.progress = true, .firstAfter = 3600, .every = 0});
    FakeSource source;
    monitor.begin();
    for (int i = 0; i < 100; ++i) monitor.eventsRead(source, 1, 4);
    monitor.end();
    EXPECT_EQ(out.text(), "");
    EXPECT_FALSE(monitor.progressShown());
}

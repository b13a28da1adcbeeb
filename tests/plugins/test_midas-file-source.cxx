// The MIDAS file source: steps, pauses, lists, data-directory fallbacks, stops, run texts and
// damaged files.
#include <pulseflow/plugins/midas-file-source/MidasFile.h>

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace mw = midaswriter;

namespace {

/// What the source sent: 'e' event, 'b' begin of run, 'o' end of run, with the event's serial
/// (the run number for run events).
struct Sent {
    // kind is one of the letters above.
    char kind;
    std::uint32_t serial;
    bool operator==(const Sent&) const = default;
};

/// A receiver on all three outputs of the source.
class Recorder : public PFBase {
public:
    // The input types 18 and 13 match the source's outputs event, bor and eor, in that order.
    // attach then wires output i to input i.
    Recorder() : PFBase(nullptr, "recorder") {
        inputs.emplace_back("event", pf::handler<&Recorder::event>(), 18, "");
        inputs.emplace_back("bor", pf::handler<&Recorder::bor>(), 13, "");
        inputs.emplace_back("eor", pf::handler<&Recorder::eor>(), 13, "");
    }
    void attach(MidasFile& source) {
        source.AddReceiver(0, this, 0);
        source.AddReceiver(1, this, 1);
        source.AddReceiver(2, this, 2);
    }
    // Records the serial and the bank list the source built, or (none) if it built none, before
    // calling onEvent. onEvent lets a case stop the source from inside a delivery.
    void event(void* p) {
        auto* e = static_cast<TMidasEvent*>(p);
        sent.push_back({'e', e->GetSerialNumber()});
        bankLists.emplace_back(e->GetBankList() ? e->GetBankList() : "(none)");
        if (onEvent) onEvent(*e);
    }
    void bor(char* text) {
        // Run events are recorded with serial 0, and their text is kept only as a copy.
        sent.push_back({'b', 0});
        texts.emplace_back(text); // reads up to the NUL: the sanitizer build checks the bounds
    }
    void eor(char* text) {
        sent.push_back({'o', 0});
        texts.emplace_back(text);
    }
    // Gives the serials of data events only, in order of arrival, leaving run events out.
    std::vector<std::uint32_t> serials() const {
        std::vector<std::uint32_t> s;
        for (const Sent& x : sent)
            if (x.kind == 'e') s.push_back(x.serial);
        return s;
    }

    std::vector<Sent> sent;
    std::vector<std::string> bankLists;
    std::vector<std::string> texts;
    std::function<void(TMidasEvent&)> onEvent;
};

/// Sets or clears MIDASDATA for one scope; the source reads it when it is made.
class DataDir {
public:
    // The old value is saved before the change and is put back, or unset again, in the destructor,
    // so a case that sets MIDASDATA cannot carry it into later cases.
    explicit DataDir(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("MIDASDATA")) old_ = old;
        if (value)
            setenv("MIDASDATA", value->c_str(), 1);
        else
            unsetenv("MIDASDATA");
    }
    ~DataDir() {
        if (old_)
            setenv("MIDASDATA", old_->c_str(), 1);
        else
            unsetenv("MIDASDATA");
    }

private:
    std::optional<std::string> old_;
};

/// Data events with serials first, first+1, ...: one DWORD bank "DATA" holding the serial.
void WriteEvents(mw::FileWriter& file, std::uint32_t first, std::uint32_t count) {
    // Each event has event id 1, its bank value equals its serial, and its time is 1700000000 plus
    // the serial.
    for (std::uint32_t s = first; s < first + count; ++s) {
        mw::EventBuilder event;
        event.addBank("DATA", TID_DWORD, std::vector<std::uint32_t>{s});
        file.write(event, 1, 1, s, 1700000000 + s);
    }
}

/// A file of `count` data events, framed by begin- and end-of-run events when `run` is not 0.
fs::path WriteRunFile(const fs::path& path, std::uint32_t first, std::uint32_t count, std::uint32_t run = 0) {
    mw::FileWriter file(path.string());
    // With run 0 no begin- or end-of-run event is written. close runs before the path is returned,
    // so the file is complete when it is read.
    if (run) file.writeBeginRun(run, 1700000000, mw::OdbXml(run, 1700000000));
    WriteEvents(file, first, count);
    if (run) file.writeEndRun(run, 1700000100, mw::OdbXml(run, 1700000000, {}, 1700000100));
    file.close();
    return path;
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    pftest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

void SetFile(MidasFile& source, const std::string& name) {
    // The port indices follow the registration order: 0 steps, 2 file and 3 listfile.
    ASSERT_TRUE(source.SetInput(2, name));
}
void SetList(MidasFile& source, const std::string& name) {
    ASSERT_TRUE(source.SetInput(3, name));
}
void SetSteps(MidasFile& source, int steps) {
    ASSERT_TRUE(source.SetInput(0, std::to_string(steps)));
}

/// A source that records its pauses instead of sleeping.
class PauseRecorder : public MidasFile {
public:
    using MidasFile::MidasFile;
    std::vector<std::uint64_t> pauses;

protected:
    // Pause is where the source waits between sends. Overriding it records each wait in
    // microseconds, so the interval cases run without sleeping.
    void Pause(std::uint64_t microseconds) override { pauses.push_back(microseconds); }
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(MidasFileSource, RegistersItsInputsAndOutputs) {
    MidasFile source("src");
    EXPECT_EQ(source.GetDescription(), "Read one or several Midas files (*.mid)");
    struct Port {
        std::string name;
        int type;
        std::string description;
    };
    const std::vector<Port> inputs = {
        {"steps", 7, "How many events to read"},
        {"interval", 9, "Pause between reads in s"},
        {"file", 19, "Filename"},
        {"listfile", 19, "Name of ASCII file containing list of filenames"},
        {"follow", 9,
         "Follow a run still being written: at the end of a file, wait for more data "
         "until its end-of-run event, or until no byte came for this many seconds "
         "(0: no waiting)"}};
    const std::vector<Port> outputs = {{"event", 18, "Midas event"},
                                       {"bor", 13, "Begin of run ODB as XML string"},
                                       {"eor", 13, "End of run ODB as XML string"}};
    // Ports are checked by position, because the helpers above pick inputs by index.
    ASSERT_EQ(source.inputs.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(source.inputs[i].name, inputs[i].name);
        EXPECT_EQ(source.inputs[i].pf_type, inputs[i].type);
        EXPECT_EQ(source.inputs[i].description, inputs[i].description);
    }
    ASSERT_EQ(source.outputs.size(), outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(source.outputs[i].name, outputs[i].name);
        EXPECT_EQ(source.outputs[i].pf_type, outputs[i].type);
        EXPECT_EQ(source.outputs[i].description, outputs[i].description);
    }
}

TEST(MidasFileSource, MoreStepsThanEventsSendsEveryEventThenStops) {
    pftest::TempDir dir;
    const fs::path file = WriteRunFile(dir / "three.mid", 0, 3);
    MidasFile source("src");
    Recorder rec;
    rec.attach(source);
    SetSteps(source, 5);
    SetFile(source, file.string());

    // With steps 5 against three events, all three come out with bank list DATA. The source then
    // stops on its own, not running and with no file open.
    const std::string out = pftest::StdoutOf([&] { source.Start(); });
    EXPECT_EQ(out, "src: Running: Steps = 5, interval = 0\nStop()\n");
    EXPECT_EQ(rec.serials(), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(rec.bankLists, (std::vector<std::string>(3, "DATA")));
    EXPECT_FALSE(source.running);
    EXPECT_FALSE(source.IsFileOpen());

    // Nothing is left: a further Start only writes its two lines.
    rec.sent.clear();
    // No file is open after the end, so Start prints the same two lines and sends nothing.
    EXPECT_EQ(pftest::StdoutOf([&] { source.Start(); }), "src: Running: Steps = 5, interval = 0\nStop()\n");
    EXPECT_TRUE(rec.sent.empty());
}

TEST(MidasFileSource, EachStartReadsItsOwnStepsAndGoesOnWhereTheLastStopped) {
    pftest::TempDir dir;
    MidasFile source("src");
    Recorder rec;
    rec.attach(source);
    SetSteps(source, 2);
    // With steps 2, each Start sends at most two events and keeps the read position. Serials 10 to
    // 14 therefore come out as 10 11, then 12 13, then 14 alone.
    SetFile(source, WriteRunFile(dir / "five.mid", 10, 5).string());

    std::vector<std::vector<std::uint32_t>> perStart;
    for (int i = 0; i < 3; ++i) {
        rec.sent.clear();
        pftest::StdoutOf([&] { source.Start(); });
        perStart.push_back(rec.serials());
    }
    EXPECT_EQ(perStart, (std::vector<std::vector<std::uint32_t>>{{10, 11}, {12, 13}, {14}}));
}

TEST(MidasFileSource, NegativeStepsArePrintedUnsignedAndLimitNothing) {
    pftest::TempDir dir;
    MidasFile source("src");
    Recorder rec;
    rec.attach(source);
    SetSteps(source, -1);
    SetFile(source, WriteRunFile(dir / "r.mid", 0, 4, 7).string());
    const std::string out = pftest::StdoutOf([&] { source.Start(); });
    // -1 read as an unsigned 32-bit count prints as 4294967295 and limits nothing, so all six
    // items of the run file are sent.
    EXPECT_TRUE(Contains(out, "src: Running: Steps = 4294967295, interval = 0\n")) << out;
    EXPECT_EQ(rec.sent.size(), 6u); // begin of run, 4 events, end of run
}

TEST(MidasFileSource, StepsZeroReadsEveryFileOfTheListInOrder) {
    pftest::TempDir dir;
    WriteRunFile(dir / "a.mid", 0, 2, 1);
    WriteRunFile(dir / "b.mid.gz", 100, 3, 2);
    pftest::WriteFile(dir / "runs.txt", (dir / "a.mid").string() + "\n" + (dir / "b.mid.gz").string() + "\n");
    MidasFile source("src");
    Recorder rec;
    rec.attach(source);
    const std::string out = pftest::StdoutOf([&] {
        SetList(source, (dir / "runs.txt").string());
        source.Start();
    });
    // Steps 0 means no limit. Both listed files are read in list order, each framed by its own run
    // events, and the gzip-named file opens too.
    const std::vector<Sent> expected = {{'b', 0},   {'e', 0},   {'e', 1},   {'o', 0}, {'b', 0},
                                        {'e', 100}, {'e', 101}, {'e', 102}, {'o', 0}};
    EXPECT_EQ(rec.sent, expected);
    EXPECT_TRUE(Contains(out, "src: MidasFile \"" + (dir / "a.mid").string() + "\" opened.\n")) << out;
    EXPECT_TRUE(Contains(out, "src: MidasFile \"" + (dir / "b.mid.gz").string() + "\" opened.\n")) << out;
    EXPECT_FALSE(Contains(out, "ended on error")) << out;
}

TEST(MidasFileSource, IntervalPausesAfterEveryEventInWholeMicroseconds) {
    struct Case {
        float interval;
        std::string printed;
        std::uint64_t pause; // 0: no pause at all
    };
    // The expected pause is the interval times 1e6 in whole microseconds. 0.5 s gives 500000,
    // while 1e-7 s is 0.1 microsecond and gives none. Zero, negative and NaN intervals give none.
    // 1e30 s is expected as 1e15 microseconds, far below the 1e36 of the bare product.
    const std::vector<Case> cases = {{0.5f, "0.5", 500000},
                                     {0.25f, "0.25", 250000},
                                     {0.0f, "0", 0},
                                     {1e-7f, "1e-07", 0},
                                     {-1.0f, "-1", 0},
                                     {std::numeric_limits<float>::quiet_NaN(), "nan", 0},
                                     {1e30f, "1e+30", 1000000000000000u}};
    pftest::TempDir dir;
    const fs::path file = WriteRunFile(dir / "r.mid", 0, 3, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        PauseRecorder source("src");
        Recorder rec;
        rec.attach(source);
        float interval = c.interval;
        // setInterval takes a pointer to the float, not the value.
        source.setInterval(&interval);
        SetFile(source, file.string());
        const std::string out = pftest::StdoutOf([&] { source.Start(); });
        EXPECT_TRUE(Contains(out, "src: Running: Steps = 0, interval = " + c.printed + "\n")) << out;
        // Five sends: begin of run, three events and end of run.
        EXPECT_EQ(rec.sent.size(), 5u);
        // Begin and end of run pause too; a failed read does not.
        if (c.pause)
            EXPECT_EQ(source.pauses, std::vector<std::uint64_t>(5, c.pause));
        else
            EXPECT_TRUE(source.pauses.empty());
    }
}

TEST(MidasFileSource, StopEndsALongPauseEarly) {
    pftest::TempDir dir;
    MidasFile source("src");
    Recorder rec;
    rec.attach(source);
    // One hour between events: the run can only end because the handler stopped it.
    float interval = 3600;
    source.setInterval(&interval);
    // Stop is called inside the first delivery. The real Pause runs here, so the case can only end
    // quickly if Stop cuts the hour-long wait short.
    rec.onEvent = [&](TMidasEvent&) { source.Stop(); };
    SetFile(source, WriteRunFile(dir / "r.mid", 0, 3).string());
    pftest::StdoutOf([&] { source.Start(); });
    EXPECT_EQ(rec.serials(), (std::vector<std::uint32_t>{0}));
}

TEST(MidasFileSource, StopFromInsideAHandlerEndsTheLoopBeforeTheNextRead) {
    pftest::TempDir dir;
    MidasFile source("src");
    Recorder rec;
    rec.attach(source);
    SetFile(source, WriteRunFile(dir / "r.mid", 0, 5).string());
    rec.onEvent = [&](TMidasEvent& e) {
        // Stopping at serial 1 ends the loop before another read, yet the file stays open at its
        // read position.
        if (e.GetSerialNumber() == 1) source.Stop();
    };
    const std::string out = pftest::StdoutOf([&] { source.Start(); });
    EXPECT_EQ(rec.serials(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_TRUE(out.ends_with("Stop()\n")) << out;
    EXPECT_FALSE(source.running);
    EXPECT_TRUE(source.IsFileOpen());

    // The stream stays where it was: the next Start goes on with the third event.
    rec.onEvent = nullptr;
    rec.sent.clear();
    pftest::StdoutOf([&] { source.Start(); });
    EXPECT_EQ(rec.serials(), (std::vector<std::uint32_t>{2, 3, 4}));
}

// With no file set, Start prints its two lines and sends nothing.
TEST(MidasFileSource, StartWithoutAFileSendsNothing) {
    MidasFile source("src");
    Recorder rec;
    rec.attach(source);
    EXPECT_EQ(pftest::StdoutOf([&] { source.Start(); }), "src: Running: Steps = 0, interval = 0\nStop()\n");
    EXPECT_TRUE(rec.sent.empty());
}

TEST(MidasFileSource, ResetReopensTheListOrElseTheFile) {
    pftest::TempDir dir;
    const fs::path a = WriteRunFile(dir / "a.mid", 0, 2);
    const fs::path b = WriteRunFile(dir / "b.mid", 50, 1);
    pftest::WriteFile(dir / "list.txt", b.string() + "\n");

    MidasFile source("src");
    Recorder rec;
    rec.attach(source);
    // Nothing configured: only the message.
    EXPECT_EQ(pftest::StdoutOf([&] { source.Reset(); }), "src: Reset()\n");

    SetFile(source, a.string());
    pftest::StdoutOf([&] { source.Start(); });
    rec.sent.clear();
    // After a Start has read the file to its end, Reset reopens it from the beginning, so both
    // events come out again.
    std::string out = pftest::StdoutOf([&] { source.Reset(); });
    EXPECT_EQ(out, "src: Reset()\nsrc: MidasFile \"" + a.string() + "\" opened.\n");
    pftest::StdoutOf([&] { source.Start(); });
    EXPECT_EQ(rec.serials(), (std::vector<std::uint32_t>{0, 1}));

    // A list file takes precedence over the file.
    SetList(source, (dir / "list.txt").string());
    SetFile(source, a.string());
    rec.sent.clear();
    out = pftest::StdoutOf([&] {
        // Reset picks the list even though the file was set after it, so only b's serial 50 is
        // read.
        source.Reset();
        source.Start();
    });
    EXPECT_TRUE(Contains(out, "src: MidasFile \"" + b.string() + "\" opened.\n")) << out;
    EXPECT_EQ(rec.serials(), (std::vector<std::uint32_t>{50}));
}

TEST(MidasFileSource, ListSkipsCommentsBlankLinesAndMissingEntries) {
    pftest::TempDir dir;
    DataDir data(dir.path().string());
    WriteRunFile(dir / "run1.mid", 0, 2);
    WriteRunFile(dir / "run2.mid", 200, 2);
    // The list mixes a comment, an empty line, a CRLF-only line, a missing entry, a commented-out
    // run1 and a name ending in CRLF. Relative names are looked up under MIDASDATA.
    pftest::WriteFile(dir / "runs.txt", "# first run\n\nrun1.mid\n\r\nmissing.mid\n#run1.mid\nrun2.mid\r\n");
    MidasFile source("src");
    Recorder rec;
    rec.attach(source);
    const std::string out = pftest::StdoutOf([&] {
        SetList(source, "runs.txt");
        source.Start();
    });
    EXPECT_EQ(rec.serials(), (std::vector<std::uint32_t>{0, 1, 200, 201}));
    // SetList already opens run1 before Start prints its line. The missing entry is reported and
    // passed over when Start moves on from run1.
    const std::string expected = "src: MidasFile \"" + dir.path().string() + "/run1.mid\" opened.\n" +
                                 "src: Running: Steps = 0, interval = 0\n" +
                                 "src: MidasFile: missing.mid not found.\n" + "src: MidasFile \"" +
                                 dir.path().string() + "/run2.mid\" opened.\n" + "Stop()\n";
    EXPECT_EQ(out, expected);
}

TEST(MidasFileSource, ListWithOnlyAMissingFileOpensNothing) {
    pftest::TempDir dir;
    DataDir data(dir.path().string());
    WriteRunFile(dir / "run2.mid", 0, 1);
    pftest::WriteFile(dir / "runs.txt", "# first run\n\nmissing.mid\nrun2.mid\n");
    MidasFile source("src");
    // Setting the list alone reports missing.mid and goes on to open run2.mid, the first entry
    // that opens.
    const std::string out = pftest::StdoutOf([&] { SetList(source, "runs.txt"); });
    EXPECT_EQ(out, "src: MidasFile: missing.mid not found.\nsrc: MidasFile \"" + dir.path().string() +
                       "/run2.mid\" opened.\n");
}

TEST(MidasFileSource, ListFileThatDoesNotOpen) {
    pftest::TempDir dir;
    DataDir data(dir.path().string());
    MidasFile source("src");
    Recorder rec;
    rec.attach(source);
    const std::string out = pftest::StdoutOf([&] {
        SetList(source, "nolist.txt");
        source.Start();
    });
    // A relative list name is looked up under MIDASDATA too, as the full path in the message
    // shows.
    EXPECT_TRUE(Contains(out, "src: Could not open MIDAS list file " + dir.path().string() + "/nolist.txt\n"))
        << out;
    EXPECT_TRUE(rec.sent.empty());
}

TEST(MidasFileSource, ListFileNamedByItsOwnPathOutsideTheDataDirectory) {
    pftest::TempDir data, lists;
    DataDir env(data.path().string());
    WriteRunFile(data / "run3.mid", 30, 1);
    pftest::WriteFile(lists / "runs.txt", "run3.mid\n");
    MidasFile source("src");
    Recorder rec;
    rec.attach(source);
    pftest::StdoutOf([&] {
        // The list is named by a full path outside the data directory, while its entry run3.mid is
        // still found under MIDASDATA.
        SetList(source, (lists / "runs.txt").string());
        source.Start();
    });
    EXPECT_EQ(rec.serials(), (std::vector<std::uint32_t>{30}));
}

TEST(MidasFileSource, FallbacksUnderTheDataDirectory) {
    struct Case {
        std::vector<std::string> present;
        std::string asked;
        std::string opened; // "" when nothing opens
    };
    // A plain .mid name is tried as given, then with .gz, then with .lz4. A .gz or .lz4 name falls
    // back to the plain .mid. An existing exact name wins over a suffixed one, .gz wins over .lz4,
    // and .bz2 is never tried.
    const std::vector<Case> cases = {
        {{"run5.mid.gz"}, "run5.mid", "run5.mid.gz"},
        {{"run6.mid.lz4"}, "run6.mid", "run6.mid.lz4"},
        {{"run7.mid"}, "run7.mid.gz", "run7.mid"},
        {{"run8.mid"}, "run8.mid.lz4", "run8.mid"},
        {{"run9.mid", "run9.mid.gz"}, "run9.mid", "run9.mid"},
        {{"run10.mid.gz", "run10.mid.lz4"}, "run10.mid", "run10.mid.gz"},
        {{"run11.mid.gz"}, "run11.mid.gz", "run11.mid.gz"},
        {{"run12.mid.bz2"}, "run12.mid.gz", ""},
        {{}, "run13.mid", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        pftest::TempDir dir;
        DataDir data(dir.path().string());
        for (const std::string& name : c.present) WriteRunFile(dir / name, 0, 3);
        MidasFile source("src");
        Recorder rec;
        rec.attach(source);
        const std::string out = pftest::StdoutOf([&] { SetFile(source, c.asked); });
        if (c.opened.empty()) {
            // When nothing opens, the message names the name as asked, not a tried variant.
            EXPECT_EQ(out, "src: MidasFile: " + c.asked + " not found.\n");
            EXPECT_FALSE(source.IsFileOpen());
            continue;
        }
        EXPECT_EQ(out, "src: MidasFile \"" + dir.path().string() + "/" + c.opened + "\" opened.\n");
        pftest::StdoutOf([&] { source.Start(); });
        EXPECT_EQ(rec.serials(), (std::vector<std::uint32_t>{0, 1, 2}));
    }
}

TEST(MidasFileSource, CommandNamesThatDoNotOpenGetNoSuffixTries) {
    pftest::TempDir dir;
    DataDir data(dir.path().string());
    for (const std::string name : {"pipein://", "dccp://", "ssh://host"}) {
        SCOPED_TRACE(name);
        MidasFile source("src");
        // Standard error is captured so that output from any command that was started would show.
        pftest::CaptureFd err(2);
        const std::string out = pftest::StdoutOf([&] { SetFile(source, name); });
        // No command is started at all: neither "pipein://.gz" nor "dccp://.gz".
        EXPECT_EQ(err.finish(), "");
        EXPECT_EQ(out, "src: MidasFile: " + name + " not found.\n");
        EXPECT_FALSE(source.IsFileOpen());
    }
}

TEST(MidasFileSource, WithoutDataDirectoryTheNameIsTriedAsGivenAndUnderRoot) {
    pftest::TempDir dir;
    DataDir data(std::nullopt);
    WriteRunFile(dir / "run.mid.gz", 0, 1);
    MidasFile source("src");
    // Without MIDASDATA the directory path is "/" + name, which does not exist here; ".gz" is
    // still tried on the name as given.
    const std::string asked = (dir / "run.mid").string();
    EXPECT_EQ(pftest::StdoutOf([&] { SetFile(source, asked); }),
              "src: MidasFile \"" + asked + ".gz\" opened.\n");
}

TEST(MidasFileSource, RunTextsAreSentNulTerminatedAndUnchanged) {
    // XML with and without its closing NUL, and JSON as current MIDAS versions write it; the
    // JSON's bytes 4..7 would read as bank flags above 0xFFFF.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<odb root=\"/\"></odb>\n";
    const std::string json = "{\n  \"Runinfo\" : {\n    \"Run number\" : 42\n  }\n}\n";
    struct Case {
        std::string text;
        bool nul;
    };
    // Each case writes begin of run, one data event and end of run, with the same text in both run
    // events. Whether or not the file holds a closing NUL, receivers get the text unchanged and
    // can read it up to a NUL.
    const std::vector<Case> cases = {{xml, true}, {xml, false}, {json, true}, {json, false}, {"x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 6) + (c.nul ? " with NUL" : " without NUL"));
        pftest::TempDir dir;
        std::vector<std::uint8_t> data(c.text.begin(), c.text.end());
        if (c.nul) data.push_back(0);
        // The run events are built from raw bytes, so their texts are exactly these bytes.
        std::vector<std::uint8_t> bytes = mw::MakeEvent(EVENTID_BOR, mw::kRunEventMask, 42, 1700000000, data);
        mw::EventBuilder ev;
        ev.addBank("DATA", TID_DWORD, std::vector<std::uint32_t>{1});
        Append(bytes, ev.build(1, 1, 0, 1700000000));
        Append(bytes, mw::MakeEvent(EVENTID_EOR, mw::kRunEventMask, 42, 1700000001, data));
        WriteBytes(dir / "r.mid", bytes);

        MidasFile source("src");
        Recorder rec;
        rec.attach(source);
        SetFile(source, (dir / "r.mid").string());
        pftest::StdoutOf([&] { source.Start(); });
        ASSERT_EQ(rec.sent.size(), 3u);
        EXPECT_EQ(rec.texts, (std::vector<std::string>{c.text, c.text}));
    }
}

TEST(MidasFileSource, DamagedFileEndsWithAMessageAndTheListGoesOn) {
    // The damaged file: begin of run, events 0..2, end of run.
    std::vector<std::uint8_t> whole = mw::MakeRunEvent(EVENTID_BOR, 9, 1700000000, mw::OdbXml(9, 1700000000));
    for (std::uint32_t s = 0; s < 3; ++s) {
        mw::EventBuilder ev;
        ev.addBank("DATA", TID_DWORD, std::vector<std::uint32_t>{s});
        Append(whole, ev.build(1, 1, s, 1700000000));
    }
    const size_t eorStart = whole.size();
    Append(whole, mw::MakeRunEvent(EVENTID_EOR, 9, 1700000001, mw::OdbXml(9, 1700000000)));

    const std::vector<Sent> upToEvents = {{'b', 0}, {'e', 0}, {'e', 1}, {'e', 2}};
    std::vector<Sent> all = upToEvents;
    all.push_back({'o', 0});
    struct Case {
        std::string what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::vector<Sent> fromDamaged;
        std::string error;
    };
    // The first cut leaves the last event, the end of run, 7 bytes short. The second keeps only 9
    // bytes of its header. Both lose the end of run. Filler bytes or a 16-byte zero header come
    // after a whole file, so all five items are sent before the size is refused.
    const std::vector<Case> cases = {
        {"cut inside the last event's data", [](auto& b) { b.resize(b.size() - 7); }, upToEvents,
         "Truncated event"},
        {"cut inside the last event's header", [&](auto& b) { b.resize(eorStart + 9); }, upToEvents,
         "Truncated event"},
        {"garbage after the events", [](auto& b) { b.insert(b.end(), 40, 0xA5); }, all, "Invalid event size"},
        {"zero-size event after the events", [](auto& b) { b.insert(b.end(), 16, 0); }, all,
         "Invalid event size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pftest::TempDir dir;
        std::vector<std::uint8_t> bytes = whole;
        c.damage(bytes);
        WriteBytes(dir / "bad.mid", bytes);
        WriteRunFile(dir / "good.mid", 300, 2);
        // The damaged file comes first in the list. After its error message the source goes on to
        // good.mid and its serials 300 and 301.
        pftest::WriteFile(dir / "list.txt",
                          (dir / "bad.mid").string() + "\n" + (dir / "good.mid").string() + "\n");

        MidasFile source("src");
        Recorder rec;
        rec.attach(source);
        const std::string out = pftest::StdoutOf([&] {
            SetList(source, (dir / "list.txt").string());
            source.Start();
        });
        std::vector<Sent> expected = c.fromDamaged;
        expected.push_back({'e', 300});
        expected.push_back({'e', 301});
        EXPECT_EQ(rec.sent, expected);
        EXPECT_TRUE(Contains(out, "src: MidasFile \"" + (dir / "bad.mid").string() +
                                      "\" ended on error: " + c.error + "\n"))
            << out;
        EXPECT_TRUE(out.ends_with("Stop()\n")) << out;
    }
}

TEST(MidasFileSource, DamagedCompressedFilesEndCleanly) {
    for (const std::string name : {"bad.mid.gz", "bad.mid.lz4"}) {
        SCOPED_TRACE(name);
        pftest::TempDir dir;
        // 5000 events make a file long enough that cutting it in half still leaves several
        // compressed blocks that decode.
        WriteRunFile(dir / name, 0, 5000, 4); // several compressed blocks
        std::string raw = pftest::ReadFile(dir / name);
        raw.resize(raw.size() / 2);
        pftest::WriteFile(dir / name, raw);
        MidasFile source("src");
        Recorder rec;
        rec.attach(source);
        SetFile(source, (dir / name).string());
        const std::string out = pftest::StdoutOf([&] { source.Start(); });
        // Some events come out whole; the cut is reported, never passed on as an event.
        const std::vector<std::uint32_t> serials = rec.serials();
        EXPECT_GT(serials.size(), 0u);
        EXPECT_LT(serials.size(), 5000u);
        // The events before the cut arrive in order from 0, with none missing.
        for (size_t i = 0; i < serials.size(); ++i) ASSERT_EQ(serials[i], i);
        EXPECT_TRUE(Contains(out, "\" ended on error: ")) << out;
        EXPECT_TRUE(out.ends_with("Stop()\n")) << out;
    }
}

namespace {

/// Another process that appends `data` to `path` in odd-sized pieces, `pauseUs` apart, then
/// `after` once more after a pause, and stays a while: a logger still holding the file open.
pid_t WriteSlowly(const fs::path& path, const std::string& data, useconds_t pauseUs,
                  const std::string& after = {}) {
    // The parent gets the child's pid back at once. The child ends with _exit, so it never returns
    // into the test runner.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // O_APPEND without O_CREAT needs the file to exist already, which Follower ensures by writing
    // its initial content first. If open fails, nothing is written and the child exits with 1.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    // This gives about 25 pieces, with cuts falling inside events. For example, 1000 bytes give
    // pieces of 47 bytes, written in 22 writes.
    const size_t piece = data.size() / 25 + 7;
    for (size_t at = 0; fd >= 0 && at < data.size(); at += piece) {
        if (::write(fd, data.data() + at, std::min(piece, data.size() - at)) < 0) _exit(1);
        usleep(pauseUs);
    }
    // After the data comes a 0.3 s pause before the extra bytes, then 2 s more with the file still
    // open.
    usleep(300000);
    if (fd >= 0 && !after.empty() && ::write(fd, after.data(), after.size()) < 0) _exit(1);
    usleep(2000000);
    _exit(fd >= 0 ? 0 : 1);
}

/// A source that follows `growing`, which starts out holding `initial`, wired to a recorder.
struct Follower {
    Follower(const fs::path& growing, const std::string& seconds, const std::string& initial = {})
        : source("src") {
        // The file is created, possibly empty, before the source opens it and before any writer
        // appends to it.
        pftest::WriteFile(growing, initial);
        rec.attach(source);
        SetFile(source, growing.string());
        EXPECT_TRUE(source.SetInput("follow", seconds));
    }
    /// Runs the source while `writer` writes; what it printed.
    std::string run(pid_t writer) {
        const std::string out = pftest::StdoutOf([&] { source.Start(); });
        // writer 0 means there is no child. The check also keeps kill away from pid 0 or -1, which
        // would signal a process group or every process. The child is killed and reaped so that no
        // process outlives the case.
        if (writer > 0) {
            kill(writer, SIGKILL);
            waitpid(writer, nullptr, 0);
        }
        return out;
    }
    MidasFile source;
    Recorder rec;
};

class FollowedFile : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(FollowedFile, EveryEventIsReadOnceAndTheRunEndsAtItsEndOfRunEvent) {
    pftest::TempDir dir;
    const std::string suffix = GetParam();
    // The full run 9 holds 3000 events, and its bytes are what the writer feeds into the growing
    // file.
    const std::string whole = pftest::ReadFile(WriteRunFile(dir / ("whole.mid" + suffix), 0, 3000, 9));
    // Written after the end of the run: never read.
    const std::string later = pftest::ReadFile(WriteRunFile(dir / ("later.mid" + suffix), 100000, 10, 10));
    const fs::path growing = dir / ("growing.mid" + suffix);
    Follower f(growing, "30");
    const auto start = std::chrono::steady_clock::now();
    // Pieces come 20 ms apart, so the whole run arrives well within a second, and the later run
    // follows 0.3 s after it.
    const std::string out = f.run(WriteSlowly(growing, whole, 20000, later));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<std::uint32_t> expected(3000);
    for (std::uint32_t i = 0; i < 3000; ++i) expected[i] = i;
    // Every serial from 0 to 2999 must arrive exactly once and in order, even though pieces ended
    // in the middle of events.
    EXPECT_EQ(f.rec.serials(), expected) << out;
    ASSERT_FALSE(f.rec.sent.empty());
    EXPECT_EQ(f.rec.sent.front().kind, 'b');
    EXPECT_EQ(f.rec.sent.back().kind, 'o') << "the run ends at its end-of-run event";
    EXPECT_LT(seconds, 10) << "without waiting for the 30 s of silence";
    EXPECT_FALSE(Contains(out, "ended on error")) << out;
}

// Parameter names may not contain a dot, so each suffix drops its leading dot, and the empty
// suffix becomes plain.
INSTANTIATE_TEST_SUITE_P(Files, FollowedFile, testing::Values("", ".gz", ".lz4"), [](const auto& info) {
    return std::string(info.param).empty() ? "plain" : info.param + 1;
});

TEST(MidasFileSource, FollowedFileWithoutEndOfRunEndsAfterTheSilence) {
    pftest::TempDir dir;
    const std::string events = pftest::ReadFile(WriteRunFile(dir / "part.mid", 0, 50));
    const fs::path growing = dir / "growing.mid";
    Follower f(growing, "0.5");
    // 50 events and no end of run. After the last piece no byte comes for 0.5 s, so the source
    // ends with the warning.
    const std::string out = f.run(WriteSlowly(growing, events, 10000));
    EXPECT_EQ(f.rec.serials().size(), 50u);
    EXPECT_TRUE(
        Contains(out, "src: MidasFile \"" + growing.string() +
                          "\": no data for 0.5 s and no end-of-run event; the run may be incomplete\n"))
        << out;
}

TEST(MidasFileSource, StopWhileFollowingEndsWithoutAFault) {
    pftest::TempDir dir;
    const std::string whole = pftest::ReadFile(WriteRunFile(dir / "whole.mid", 0, 10, 3));
    // Half the file cuts inside an event and no writer adds more, so the source waits under its 60
    // s follow time until the other thread stops it after 300 ms.
    Follower f(dir / "growing.mid", "60", whole.substr(0, whole.size() / 2)); // cut inside an event
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        f.source.Stop();
    });
    // Passing 0 means there is no writer to kill.
    const std::string out = f.run(0);
    stopper.join();
    EXPECT_FALSE(Contains(out, "ended on error")) << out;
    EXPECT_TRUE(Contains(out, "Stop()"));
    // What lay complete before the cut is sent before the wait begins.
    EXPECT_FALSE(f.rec.sent.empty());
}

TEST(MidasFileSource, FollowRefusesNegativeTimes) {
    MidasFile source("src");
    std::string error;
    // A negative time fails the input and prints why, and the value stays 0. 0 itself is then
    // accepted.
    std::string out = pftest::StdoutOf([&] { EXPECT_FALSE(source.SetInput("follow", "-1", &error)); });
    EXPECT_EQ(out, "src: follow must be 0 or more seconds; keeping 0\n");
    EXPECT_TRUE(source.SetInput("follow", "0"));
}

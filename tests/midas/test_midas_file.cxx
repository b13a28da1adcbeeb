#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pulseflow/midas/TMidasFile.h>
#include <pulseflow/midaswriter/Board.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/testing/TestSupport.h>

namespace fs = std::filesystem;
using midaswriter::ByteOrder;
using midaswriter::EventBuilder;
using midaswriter::FileWriter;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Rebuilds an event's wire form as the fixed header followed by its data bytes, so a read event
// compares equal to the bytes that the builder or MakeRunEvent produced.
Bytes EventBytes(const TMidasEvent& event) {
    const auto* header = reinterpret_cast<const std::uint8_t*>(event.GetEventHeader());
    Bytes bytes(header, header + sizeof(EventHeader_t));
    // GetData() is called through a non-const reference, so the const is cast away for this call.
    TMidasEvent& mutableEvent = const_cast<TMidasEvent&>(event);
    const auto* data = reinterpret_cast<const std::uint8_t*>(mutableEvent.GetData());
    bytes.insert(bytes.end(), data, data + event.GetDataSize());
    return bytes;
}

// Reads events until Read() fails; the failure is left in the reader.
std::vector<Bytes> ReadAll(TMidasFile& file) {
    // Events are copied out as bytes because the one TMidasEvent is reused by every Read().
    std::vector<Bytes> events;
    TMidasEvent event;
    while (file.Read(&event)) events.push_back(EventBytes(event));
    return events;
}

// A small run: begin of run, `count` data events of the generic board, end of run.
std::vector<Bytes> SampleRun(std::uint32_t count, bool bank32 = false) {
    std::vector<Bytes> events;
    // Seed 3 is fixed, so every call with the same count and bank32 gives the same bytes, and
    // tests can compare a read-back run with a freshly built one.
    midaswriter::Rng rng(3);
    auto board = midaswriter::MakeBoard("generic");
    events.push_back(
        midaswriter::MakeRunEvent(EVENTID_BOR, 12, 1700000000, midaswriter::OdbXml(12, 1700000000)));
    EventBuilder builder(bank32);
    // For count N the run holds N + 2 events: the begin-of-run event, N data events with serial
    // numbers 0 to N-1, and the end-of-run event.
    for (std::uint32_t i = 0; i < count; ++i) {
        builder.clear();
        const midaswriter::EventKind kind = board->fillEvent(builder, i, rng);
        events.push_back(builder.build(kind.id, kind.mask, i, 1700000000 + i));
    }
    events.push_back(midaswriter::MakeRunEvent(EVENTID_EOR, 12, 1700000100,
                                               midaswriter::OdbXml(12, 1700000000, {}, 1700000100)));
    return events;
}

Bytes Concat(const std::vector<Bytes>& events) {
    Bytes all;
    for (const Bytes& e : events) all.insert(all.end(), e.begin(), e.end());
    return all;
}

// Writes `bytes` to `path`, compressed as its name says.
void WriteStream(const fs::path& path, const Bytes& bytes) {
    FileWriter writer(path.string());
    writer.write(bytes);
    writer.close();
}

Bytes ReadRaw(const fs::path& path) {
    const std::string text = pftest::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

void WriteRaw(const fs::path& path, const Bytes& bytes) {
    pftest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Counts the entries under /proc/self/fd, which ties this check to Linux. The iterator's own
// descriptor is counted on every call, so it cancels out when two counts are compared.
int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// End of file is reported as error number 0 with the message "EOF", unlike the -1 used for format
// and stream errors.
void ExpectEof(const TMidasFile& file) {
    EXPECT_EQ(file.GetLastErrno(), 0);
    EXPECT_EQ(file.GetLastError(), "EOF");
}

// Puts stand-ins for ssh and dccp in front of PATH: ssh drops its options and host and runs the
// remote command through a shell, as the remote side would; dccp copies its source to stdout.
class FakeRemoteCommands {
public:
    // The ssh script skips "-e" together with its argument and each other dash option, then shifts
    // off the host and runs the rest through sh -c. The remote shell's quoting is therefore really
    // exercised. The dccp script ignores its destination and cats its first argument.
    explicit FakeRemoteCommands(const fs::path& dir) {
        fs::create_directories(dir);
        pftest::WriteFile(dir / "ssh", "#!/bin/sh\n"
                                       "while [ $# -gt 0 ]; do\n"
                                       "  case \"$1\" in -e) shift 2 ;; -*) shift ;; *) break ;; esac\n"
                                       "done\n"
                                       "shift\n"
                                       "exec sh -c \"$*\"\n");
        pftest::WriteFile(dir / "dccp", "#!/bin/sh\nexec cat \"$1\"\n");
        fs::permissions(dir / "ssh", fs::perms::owner_all);
        fs::permissions(dir / "dccp", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // If PATH is unset, "/usr/bin:/bin" is used both as the tail of the new PATH and as the
        // value the destructor restores.
        saved_ = path ? path : "/usr/bin:/bin";
        setenv("PATH", (dir.string() + ":" + saved_).c_str(), 1);
    }
    // Restores PATH, so later tests find the real ssh and dccp again.
    ~FakeRemoteCommands() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

} // namespace

TEST(MidasFileCommand, CommandTexts) {
    struct Case {
        const char* name;
        const char* command;
    };
    // An empty command means the name is read in process: plain, .gz and .lz4 files need no pipe,
    // and only .bz2 goes through "bzip2 -dc". For ssh, the first slash after the host is dropped,
    // so "H//abs" gives an absolute path and "H/data" a relative one. The format is taken from the
    // end of the name only, so "x.bz2.d/r.mid" stays uncompressed.
    const Case cases[] = {
        {"ssh://H/data/r.mid", "ssh -e none -T -x -n H dd if=data/r.mid bs=1024k"},
        {"ssh://user@host.lab/data/r.mid.gz",
         "ssh -e none -T -x -n user@host.lab dd if=data/r.mid.gz bs=1024k | gzip -dc"},
        {"ssh://H//abs/r.mid.bz2", "ssh -e none -T -x -n H dd if=/abs/r.mid.bz2 bs=1024k | bzip2 -dc"},
        {"ssh://H/r.mid.lz4", "ssh -e none -T -x -n H dd if=r.mid.lz4 bs=1024k | lz4 -dc"},
        {"ssh://H/r.gz.gz", "ssh -e none -T -x -n H dd if=r.gz.gz bs=1024k | gzip -dc"},
        {"ssh://H/x.bz2.d/r.mid", "ssh -e none -T -x -n H dd if=x.bz2.d/r.mid bs=1024k"},
        {"dccp:///pnfs/r.mid.bz2", "dccp /pnfs/r.mid.bz2 /dev/fd/1 | bzip2 -dc"},
        {"dccp:///pnfs/r.mid.gz", "dccp /pnfs/r.mid.gz /dev/fd/1 | gzip -dc"},
        {"dccp:///pnfs/r.mid", "dccp /pnfs/r.mid /dev/fd/1"},
        {"pipein://cat r.mid", "cat r.mid"},
        {"pipein://zcat 'a b.gz' | head -c 100", "zcat 'a b.gz' | head -c 100"},
        {"r.mid.bz2", "bzip2 -dc r.mid.bz2"},
        {"/data/run_1-2,3+4:5@6=7%8.mid.bz2", "bzip2 -dc /data/run_1-2,3+4:5@6=7%8.mid.bz2"},
        {"r.mid.gz", ""},
        {"r.mid.lz4", ""},
        {"r.mid", ""},
        {"r.bz2.bz2", "bzip2 -dc r.bz2.bz2"}, // the suffix is what the name ends with
        {"x.bz2.d/r.mid.bz2", "bzip2 -dc x.bz2.d/r.mid.bz2"},
        {"x.bz2.d/r.mid", ""},
        // Other names are quoted as one shell word; for ssh twice, for the remote shell too.
        {"my run.mid.bz2", "bzip2 -dc 'my run.mid.bz2'"},
        {"it's.mid.bz2", "bzip2 -dc 'it'\\''s.mid.bz2'"},
        {"x;rm -rf ~;$(id)`id`.bz2", "bzip2 -dc 'x;rm -rf ~;$(id)`id`.bz2'"},
        {"dccp:///pnfs/a b;c.mid", "dccp '/pnfs/a b;c.mid' /dev/fd/1"},
        {"ssh://H/my dir/r.mid", "ssh -e none -T -x -n H dd if=''\\''my dir/r.mid'\\''' bs=1024k"},
        {"ssh://H/a;b.gz", "ssh -e none -T -x -n H dd if=''\\''a;b.gz'\\''' bs=1024k | gzip -dc"},
        {"ssh://h$(id)/r.mid", "ssh -e none -T -x -n 'h$(id)' dd if=r.mid bs=1024k"},
    };
    for (const Case& c : cases) {
        // Starting the error at "stale" checks that PipeCommand clears it on success and doesn't
        // just leave it alone.
        std::string error = "stale";
        EXPECT_EQ(TMidasFile::PipeCommand(c.name, &error), c.command) << c.name;
        EXPECT_EQ(error, "") << c.name;
    }
}

TEST(MidasFileCommand, InvalidNamesAreRefused) {
    const std::string sshMessage =
        "TMidasFile::Open: Invalid ssh:// URI. Should be: ssh://user@host/file/path/...";
    struct Case {
        const char* name;
        std::string error;
    };
    // A host or path beginning with '-' is refused because it would be read as an option. Each
    // refusal returns an empty command and puts the reason in the error text.
    const Case cases[] = {
        {"ssh://host", sshMessage},
        {"ssh:///data/r.mid", sshMessage},
        {"ssh://host/", sshMessage},
        {"ssh://-oProxyCommand=touch/x", sshMessage},
        {"dccp://", "TMidasFile::Open: Invalid dccp:// path: dccp://"},
        {"dccp://-x", "TMidasFile::Open: Invalid dccp:// path: dccp://-x"},
        {"pipein://", "TMidasFile::Open: Empty pipein:// command"},
        {"-r.mid.bz2", "TMidasFile::Open: File name must not begin with '-': -r.mid.bz2"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(TMidasFile::PipeCommand(c.name, &error), "") << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        TMidasFile file;
        // Open() reports the same message as PipeCommand, with error number -1 because no system
        // call failed. The name is kept even after the failure.
        EXPECT_FALSE(file.Open(c.name)) << c.name;
        EXPECT_EQ(file.GetLastErrno(), -1) << c.name;
        EXPECT_EQ(file.GetLastError(), c.error) << c.name;
        EXPECT_EQ(file.GetFilename(), c.name);
    }
}

class MidasFileRead : public ::testing::Test {
protected:
    pftest::TempDir dir_;
};

TEST_F(MidasFileRead, EveryAccessMethodReadsTheWholeRun) {
    struct Case {
        const char* file;
        std::string (*name)(const fs::path&);
        // The expected stderr line names the pipe command, with @ standing for the file's path. A
        // null entry means no pipe is used and nothing may be printed.
        const char* pipeMessage; // the command, with @ for the file's path
    };
    const Case cases[] = {
        {"run.mid", [](const fs::path& p) { return p.string(); }, nullptr},
        {"run.mid.gz", [](const fs::path& p) { return p.string(); }, nullptr},
        {"run.mid.lz4", [](const fs::path& p) { return p.string(); }, nullptr},
        {"run.mid.bz2", [](const fs::path& p) { return p.string(); }, "bzip2 -dc @"},
        {"run.mid", [](const fs::path& p) { return "pipein://cat " + p.string(); }, "cat @"},
        {"run.mid.gz", [](const fs::path& p) { return "pipein://gzip -dc < " + p.string(); }, "gzip -dc < @"},
    };
    // Both the 16-bit and 32-bit bank layouts go through every access method.
    for (bool bank32 : {false, true}) {
        const std::vector<Bytes> run = SampleRun(40, bank32);
        for (const Case& c : cases) {
            const fs::path path = dir_ / c.file;
            const std::string name = c.name(path);
            SCOPED_TRACE(name + (bank32 ? " (32-bit)" : ""));
            // Two cases share run.mid and two share run.mid.gz, so the file is rewritten before
            // each case. WriteStream compresses according to the suffix.
            WriteStream(path, Concat(run));
            TMidasFile file;
            // The pipe message goes to descriptor 2, so it is captured only around Open() to
            // compare it exactly.
            pftest::CaptureFd stderrCapture(2);
            ASSERT_TRUE(file.Open(name)) << file.GetLastError();
            const std::string message = stderrCapture.finish();
            if (c.pipeMessage) {
                std::string command = c.pipeMessage;
                command.replace(command.find('@'), 1, path.string());
                EXPECT_EQ(message, "TMidasFile::Open: Reading from pipe: " + command + "\n");
            } else {
                EXPECT_EQ(message, "");
            }
            EXPECT_EQ(file.GetFilename(), name);
            EXPECT_TRUE(ReadAll(file) == run);
            ExpectEof(file);
            file.Close();
            // Close() also clears the stored name.
            EXPECT_EQ(file.GetFilename(), "");
        }
    }
}

TEST_F(MidasFileRead, EmptyStreamsEndWithEof) {
    // raw-empty.mid.lz4 is a zero-byte file rather than an empty lz4 stream. Along with the
    // properly compressed empty files, it must read as a clean end of file and not as a
    // decompression error.
    WriteRaw(dir_ / "empty.mid", {});
    WriteRaw(dir_ / "raw-empty.mid.lz4", {});
    for (const char* name : {"empty.mid.gz", "empty.mid.lz4", "empty.mid.bz2"}) WriteStream(dir_ / name, {});
    for (const char* name :
         {"empty.mid", "raw-empty.mid.lz4", "empty.mid.gz", "empty.mid.lz4", "empty.mid.bz2"}) {
        SCOPED_TRACE(name);
        TMidasFile file;
        pftest::CaptureFd quiet(2);
        ASSERT_TRUE(file.Open((dir_ / name).string()));
        TMidasEvent event;
        EXPECT_FALSE(file.Read(&event));
        ExpectEof(file);
        // A second Read() at the end must report EOF again, not a new error.
        EXPECT_FALSE(file.Read(&event)); // stays at the end
        ExpectEof(file);
    }
}

TEST_F(MidasFileRead, BadEventSizesAndTruncation) {
    // SampleRun(2) gives four events: begin of run, data events 0 and 1, end of run. So run[2] is
    // the second data event, and "good" holds the first two events.
    const std::vector<Bytes> run = SampleRun(2);
    const Bytes good = Concat({run[0], run[1]});
    Bytes zeroSize = midaswriter::MakeEvent(1, 0, 0, 0, Bytes{});
    Bytes tooLarge = midaswriter::MakeEvent(1, 0, 0, 0, Bytes{});
    // 500 MiB is 500 * 1048576 = 524288000 bytes, so this size is one byte over the limit. It is
    // written at offset 12, the data size field of the 16-byte event header.
    const std::uint32_t large = 524288001;
    std::memcpy(tooLarge.data() + 12, &large, 4);
    Bytes halfData = run[2];
    halfData.resize(halfData.size() / 2);
    struct Case {
        const char* what;
        Bytes tail;
        const char* error;
    };
    // Each tail follows two good events. The reader must hand back both and then stop with error
    // number -1 and the given message. Seven bytes are fewer than the 16-byte header, so that case
    // is truncation rather than a bad size.
    const Case cases[] = {
        {"data size 0", zeroSize, "Invalid event size"},
        {"data size above 500 MiB", tooLarge, "Invalid event size"},
        {"garbage of sixteen 0xFF bytes", Bytes(16, 0xFF), "Invalid event size"},
        {"header cut after 7 bytes", Bytes(run[2].begin(), run[2].begin() + 7), "Truncated event"},
        {"data cut in half", halfData, "Truncated event"},
    };
    // The same damage goes through every in-process format, so the checks hold whichever
    // decompressor feeds the reader.
    for (const char* suffix : {".mid", ".mid.gz", ".mid.lz4", ".mid.bz2"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(suffix) + ": " + c.what);
            Bytes bytes = good;
            bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
            const fs::path path = dir_ / (std::string("bad") + suffix);
            WriteStream(path, bytes);
            TMidasFile file;
            pftest::CaptureFd quiet(2);
            ASSERT_TRUE(file.Open(path.string()));
            EXPECT_TRUE(ReadAll(file) == (std::vector<Bytes>{run[0], run[1]}));
            EXPECT_EQ(file.GetLastErrno(), -1);
            EXPECT_EQ(file.GetLastError(), c.error);
        }
    }
}

TEST_F(MidasFileRead, DamagedCompressedStreamsEndWithAMessage) {
    // 300 events make the compressed stream long enough that cutting it in half lands inside the
    // data, past the first events.
    const std::vector<Bytes> run = SampleRun(300);
    struct Case {
        const char* file;
        void (*damage)(Bytes&);
        const char* error; // prefix
        bool allEvents;    // the damage lies behind the last event
    };
    // The error field is a required prefix of the message, and the empty prefix of the scrambled
    // case accepts any message. allEvents marks damage behind the last event: the gzip trailer's
    // CRC (the 8-byte trailer makes size-6 fall in its first 4 bytes) or 8 bytes after the lz4
    // end. There every event still decodes and only the following read fails.
    const Case cases[] = {
        {"cut.mid.gz", [](Bytes& b) { b.resize(b.size() / 2); }, "zlib error: unexpected end of file", false},
        {"cut.mid.lz4", [](Bytes& b) { b.resize(b.size() / 2); },
         "lz4 decompression error: unexpected end of stream", false},
        {"magic.mid.lz4", [](Bytes& b) { b[0] ^= 0xFF; }, "lz4 decompression error: ", false},
        {"trailer.mid.lz4",
         [](Bytes& b) {
             b.insert(b.end(), {1, 2, 3, 4, 5, 6, 7, 8});
         },
         "lz4 decompression error: ", true},
        {"crc.mid.gz", [](Bytes& b) { b[b.size() - 6] ^= 0xFF; }, "zlib error: ", true},
        {"scrambled.mid.gz",
         [](Bytes& b) {
             for (std::size_t i = 100; i < b.size() - 100; i += 7) b[i] ^= 0x5A;
         },
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = dir_ / c.file;
        WriteStream(path, Concat(run));
        Bytes compressed = ReadRaw(path);
        c.damage(compressed);
        WriteRaw(path, compressed);
        TMidasFile file;
        ASSERT_TRUE(file.Open(path.string()));
        const std::vector<Bytes> events = ReadAll(file);
        if (c.allEvents)
            EXPECT_TRUE(events == run) << events.size() << " events";
        else
            EXPECT_LT(events.size(), run.size());
        // Only the first two events are compared with the run; the events read must start as the
        // written run did.
        for (std::size_t i = 0; i < events.size() && i < 2; ++i) EXPECT_TRUE(events[i] == run[i]);
        EXPECT_EQ(file.GetLastErrno(), -1);
        EXPECT_EQ(file.GetLastError().rfind(c.error, 0), 0u) << file.GetLastError();
        EXPECT_NE(file.GetLastError(), "");
        TMidasEvent event;
        EXPECT_FALSE(file.Read(&event)); // and stays stopped
    }
}

TEST_F(MidasFileRead, CorruptBankDataSkipsOnlyThatEvent) {
    EventBuilder builder;
    builder.addBank("AAAA", TID_DWORD, Bytes(8, 1)).addBank("BBBB", TID_DWORD, Bytes(8, 2));
    Bytes foreign = builder.buildData(ByteOrder::Big);
    // The second bank starts at offset 24, after the 8-byte bank-area header and the first bank's
    // 8-byte header and 8 data bytes. Its size field lies 6 bytes into its header, and in
    // big-endian order 0x7F becomes the high byte, giving 0x7F00 = 32512 bytes against 8 that are
    // there.
    foreign[24 + 6] = 0x7F; // second bank size far past the data area
    const std::vector<Bytes> run = SampleRun(2);
    const Bytes corrupt = midaswriter::MakeEvent(1, 0, 0, 0, foreign);
    WriteRaw(dir_ / "corrupt.mid", Concat({run[0], corrupt, run[1]}));

    TMidasFile file;
    ASSERT_TRUE(file.Open((dir_ / "corrupt.mid").string()));
    TMidasEvent event;
    // The first Read() gives the begin-of-run event.
    ASSERT_TRUE(file.Read(&event));
    // The corrupt event is still read into `event`, but Read() returns false with "Corrupt bank
    // data". This error stays with the one event and does not stop the stream.
    EXPECT_FALSE(file.Read(&event));
    EXPECT_EQ(file.GetLastErrno(), -1);
    EXPECT_EQ(file.GetLastError(), "Corrupt bank data");
    EXPECT_TRUE(event.IsCorrupt());
    // The next Read() resumes with the following event, so corrupt banks cost only that event.
    ASSERT_TRUE(file.Read(&event));
    EXPECT_TRUE(EventBytes(event) == run[1]);
}

// A damaged stream end met while the last event is read fails the reads after it; when that event
// also has corrupt banks, its "Corrupt bank data" must not stand for the stream error, or a caller
// that goes on after corrupt banks would read forever.
TEST_F(MidasFileRead, StreamErrorAfterCorruptBankDataIsRepeated) {
    EventBuilder builder;
    builder.addBank("AAAA", TID_DWORD, Bytes(8, 1)).addBank("BBBB", TID_DWORD, Bytes(8, 2));
    Bytes foreign = builder.buildData(ByteOrder::Big);
    foreign[24 + 6] = 0x7F;
    const std::vector<Bytes> run = SampleRun(1);
    const Bytes corrupt = midaswriter::MakeEvent(1, 0, 0, 0, foreign);
    struct Case {
        const char* file;
        void (*damage)(Bytes&);
        const char* error;
    };
    const Case cases[] = {
        {"crc.mid.gz", [](Bytes& b) { b[b.size() - 6] ^= 0xFF; }, "zlib error: incorrect data check"},
        {"trailer.mid.lz4",
         [](Bytes& b) {
             b.insert(b.end(), {1, 2, 3, 4, 5, 6, 7, 8});
         },
         "lz4 decompression error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = dir_ / c.file;
        WriteStream(path, Concat({run[0], corrupt}));
        Bytes compressed = ReadRaw(path);
        c.damage(compressed);
        WriteRaw(path, compressed);

        TMidasFile file;
        ASSERT_TRUE(file.Open(path.string()));
        TMidasEvent event;
        ASSERT_TRUE(file.Read(&event));
        EXPECT_TRUE(EventBytes(event) == run[0]);
        // The corrupt event is the last one. Its bank error is reported first, before the damaged
        // stream end, which the reads after it must report.
        EXPECT_FALSE(file.Read(&event));
        EXPECT_EQ(file.GetLastError(), "Corrupt bank data");
        // Three more reads all fail with the stream error, so a caller that keeps going after
        // corrupt banks is stopped.
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(file.Read(&event));
            EXPECT_EQ(file.GetLastErrno(), -1);
            EXPECT_EQ(file.GetLastError().rfind(c.error, 0), 0u) << file.GetLastError();
        }
    }
}

TEST_F(MidasFileRead, OpenAndReadFailures) {
    TMidasFile file;
    TMidasEvent event;
    // Read() on a file that was never opened fails with error number -1, and a null event pointer
    // is refused as well.
    EXPECT_FALSE(file.Read(&event));
    EXPECT_EQ(file.GetLastErrno(), -1);
    EXPECT_FALSE(file.Read(nullptr));

    EXPECT_FALSE(file.Open((dir_ / "missing.mid").string()));
    // A missing file keeps the system errno and its strerror() text. The .gz name also gives
    // ENOENT because gzip files are opened directly, not through a pipe.
    EXPECT_EQ(file.GetLastErrno(), ENOENT);
    EXPECT_EQ(file.GetLastError(), std::strerror(ENOENT));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Open((dir_ / "missing.mid.gz").string()));
    EXPECT_EQ(file.GetLastErrno(), ENOENT);
    EXPECT_FALSE(file.Read(&event));
}

// With standard input closed, open() hands out descriptor 0: a valid file, not a failure.
TEST_F(MidasFileRead, DescriptorZeroIsAnOpenFile) {
    const std::vector<Bytes> run = SampleRun(2);
    const fs::path path = dir_ / "zero.mid";
    WriteStream(path, Concat(run));
    // The body runs in a child process, so closing standard input does not affect the rest of the
    // tests. The child exits 0 only if open, read and compare all succeed and descriptor 0 is
    // closed again after Close(). That shows the reader treated 0 as an open descriptor and
    // released it.
    EXPECT_EXIT(
        {
            ::close(0);
            TMidasFile file;
            TMidasEvent event;
            const bool ok = file.Open(path.string()) && file.Read(&event) && EventBytes(event) == run[0];
            file.Close();
            std::exit(ok && ::fcntl(0, F_GETFD) == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MidasFileRead, SecondOpenClosesTheFirstAndNoDescriptorLeaks) {
    const std::vector<Bytes> runA = SampleRun(3);
    const std::vector<Bytes> runB = SampleRun(5, true);
    for (const char* suffix : {".mid", ".mid.gz", ".mid.lz4", ".mid.bz2"}) {
        WriteStream(dir_ / (std::string("a") + suffix), Concat(runA));
        WriteStream(dir_ / (std::string("b") + suffix), Concat(runB));
    }
    // The names switch between runs a and b and across all formats, including one pipe. Each
    // Open() on the same object must close whatever the previous one left open.
    const std::vector<std::string> names = {(dir_ / "a.mid").string(),
                                            (dir_ / "b.mid.gz").string(),
                                            (dir_ / "a.mid.lz4").string(),
                                            (dir_ / "b.mid.bz2").string(),
                                            "pipein://cat " + (dir_ / "a.mid").string(),
                                            (dir_ / "b.mid").string(),
                                            (dir_ / "a.mid.gz").string()};
    const int before = OpenDescriptors();
    {
        pftest::CaptureFd quiet(2);
        TMidasFile file;
        TMidasEvent event;
        for (const std::string& name : names) {
            ASSERT_TRUE(file.Open(name)) << name;
            ASSERT_TRUE(file.Read(&event)) << name;
            // runA has 3 events in 16-bit banks and runB 5 in 32-bit banks, so the begin-of-run
            // event of each must still come from the file that was named.
            EXPECT_TRUE(EventBytes(event) == (name.find("/a.") != std::string::npos ? runA[0] : runB[0]))
                << name;
            ASSERT_TRUE(file.Read(&event)) << name;
        }
        file.Close();
        // A second Close() on a closed file must do nothing.
        file.Close();
        ASSERT_TRUE(file.Open((dir_ / "b.mid.lz4").string()));
    } // the destructor closes the last one
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(MidasFileRead, HostileNamesReachTheRightFile) {
    const std::vector<Bytes> run = SampleRun(4);
    // The directory name holds a space, a quote, a semicolon, $() and backticks. Any name that is
    // not quoted correctly would split the path or run "touch pwned".
    const fs::path odd = dir_ / "we ird' dir; $(touch pwned) `x`";
    fs::create_directories(odd);
    for (const char* name : {"r.mid", "r.mid.gz", "r.mid.bz2", "r.mid.lz4"})
        WriteStream(odd / name, Concat(run));
    FakeRemoteCommands fake(dir_ / "bin");
    const std::string path = (odd / "r.mid").string();
    const std::string names[] = {
        (odd / "r.mid.bz2").string(),      "ssh://fakehost/" + path,
        "ssh://fakehost/" + path + ".gz",  "ssh://fakehost/" + path + ".bz2",
        "ssh://fakehost/" + path + ".lz4", "dccp://" + path,
        "dccp://" + path + ".gz",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TMidasFile file;
        pftest::CaptureFd quiet(2);
        ASSERT_TRUE(file.Open(name));
        EXPECT_TRUE(ReadAll(file) == run);
        ExpectEof(file);
    }
    // The marker is checked both in the test directory and in the working directory, where a
    // command run by mistake would create it.
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(MidasFileRead, BytesReadAndFileSize) {
    const std::vector<Bytes> run = SampleRun(50);
    for (const char* name : {"s.mid", "s.mid.gz", "s.mid.lz4"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir_ / name;
        WriteStream(path, Concat(run));
        TMidasFile file;
        ASSERT_TRUE(file.Open(path.string()));
        // GetFileSize() gives the stored size on disk, which for .gz and .lz4 is the compressed
        // size.
        EXPECT_EQ(file.GetFileSize(), fs::file_size(path));
        TMidasEvent event;
        ASSERT_TRUE(file.Read(&event));
        EXPECT_GT(file.GetBytesRead(), 0u);
        ReadAll(file);
        ExpectEof(file);
        // After the end, the bytes read equal the stored file size, so the count is in file bytes
        // rather than decompressed bytes.
        EXPECT_EQ(file.GetBytesRead(), fs::file_size(path));
    }
    const fs::path plain = dir_ / "s.mid";
    TMidasFile pipe;
    pftest::CaptureFd quiet(2);
    ASSERT_TRUE(pipe.Open("pipein://cat " + plain.string()));
    // A pipe has no known size, so 0 is reported. The bytes read still add up to what came through
    // the pipe, here the whole plain file.
    EXPECT_EQ(pipe.GetFileSize(), 0u);
    ReadAll(pipe);
    EXPECT_EQ(pipe.GetBytesRead(), fs::file_size(plain));
}

TEST_F(MidasFileRead, WriterRunOfTheCommand) {
    // WriteRun() writes what the reader gets back, with serial numbers per event id.
    const fs::path path = dir_ / "cmd.mid.lz4";
    midaswriter::RunSettings settings;
    settings.run = 33;
    settings.events = 25;
    {
        FileWriter writer(path.string());
        auto board = midaswriter::MakeBoard("generic");
        midaswriter::WriteRun(writer, *board, settings);
        writer.close();
    }
    TMidasFile file;
    ASSERT_TRUE(file.Open(path.string()));
    TMidasEvent event;
    std::map<int, std::vector<std::uint32_t>> serials;
    std::vector<int> ids;
    while (file.Read(&event)) {
        ids.push_back(event.GetEventId());
        if (event.GetEventId() < 0x8000) serials[event.GetEventId()].push_back(event.GetSerialNumber());
    }
    ExpectEof(file);
    // 25 events from the settings plus the begin- and end-of-run events make 27.
    ASSERT_EQ(ids.size(), 27u);
    EXPECT_EQ(ids.front(), EVENTID_BOR);
    EXPECT_EQ(ids.back(), EVENTID_EOR);
    // Serial numbers count from 0 for each event id separately: id 2 got 0 and 1, and id 1 got the
    // other 23, ending at 22, which together make the 25 data events.
    EXPECT_EQ(serials[2], (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(serials[1].size(), 23u);
    EXPECT_EQ(serials[1].back(), 22u);

    // The same seed writes the same file; another seed other values.
    auto written = [&](std::uint64_t seed) {
        const fs::path other = dir_ / ("seed" + std::to_string(seed) + ".mid");
        midaswriter::RunSettings s = settings;
        s.seed = seed;
        FileWriter writer(other.string());
        midaswriter::WriteRun(writer, *midaswriter::MakeBoard("generic"), s);
        writer.close();
        return pftest::ReadFile(other);
    };
    // Equal seeds must give byte-identical files, and different seeds must give different files.
    EXPECT_EQ(written(1), written(1));
    EXPECT_NE(written(1), written(2));
}

TEST_F(MidasFileRead, SuffixEarlierInThePathDoesNotDecideTheFormat) {
    // A folder named like a compressed file: only the end of the name says how it is stored.
    struct Case {
        const char* name;
        unsigned char magic0, magic1;
    };
    // The leading bytes show which format the writer chose for each name, and every file must read
    // back 7 events: 5 data events plus the begin- and end-of-run events.
    for (const Case& c : {Case{"x.gz.d/run.mid.gz", 0x1f, 0x8b}, Case{"x.lz4.d/run.mid.lz4", 0x04, 0x22},
                          Case{"x.gz.d/run.mid", 0x00, 0x80}}) {
        const fs::path path = dir_ / c.name;
        fs::create_directories(path.parent_path());
        midaswriter::RunSettings settings;
        settings.events = 5;
        {
            FileWriter writer(path.string());
            midaswriter::WriteRun(writer, *midaswriter::MakeBoard("generic"), settings);
            writer.close();
        }
        const std::string bytes = pftest::ReadFile(path);
        ASSERT_GE(bytes.size(), 2u) << c.name;
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), c.magic0) << c.name;
        EXPECT_EQ(static_cast<unsigned char>(bytes[1]), c.magic1) << c.name;
        TMidasFile file;
        ASSERT_TRUE(file.Open(path.string())) << c.name;
        TMidasEvent event;
        int n = 0;
        while (file.Read(&event)) ++n;
        ExpectEof(file);
        EXPECT_EQ(n, 7) << c.name;
    }
}

// The real runs are read to their end; begin- and end-of-run events are counted with the rest.
TEST(MidasFileRealData, ReadsEveryRunToTheEnd) {
    struct Case {
        const char* file;
        std::size_t events;
        std::map<int, std::size_t> ids;
        std::size_t bank32Events;
        std::size_t emptyBankAreas;
        char odbFirst;
    };
    const Case cases[] = {
        {"run00626.mid.gz", 3802, {{0x8000, 1}, {0x8001, 1}, {1, 3423}, {2, 377}}, 0, 0, '<'},
        {"run00575.mid.gz", 3057, {{0x8000, 1}, {0x8001, 1}, {1, 3014}, {2, 41}}, 0, 0, '<'},
        {"run00407sub0000.mid.lz4",
         8227,
         {{0x8000, 1}, {0x8001, 1}, {1, 8192}, {2, 13}, {3, 13}, {4, 7}},
         33,
         0,
         '{'},
        {"run00410sub0000.mid.lz4",
         71714,
         {{0x8000, 1}, {0x8001, 1}, {1, 71680}, {2, 13}, {3, 13}, {4, 6}},
         32,
         13,
         '{'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PF_REQUIRE_REAL_DATA(c.file);
        TMidasFile file;
        ASSERT_TRUE(file.Open((pftest::RealDataDir() / c.file).string()));
        TMidasEvent event;
        std::size_t count = 0, bank32 = 0, empty = 0;
        std::map<int, std::size_t> ids;
        while (file.Read(&event)) {
            ++count;
            ++ids[event.GetEventId()];
            // Ids from 0x8000 up are the begin- and end-of-run events. Their first data byte and
            // trigger mask are checked, and they are left out of the bank counts.
            if (event.GetEventId() >= 0x8000) {
                EXPECT_EQ(event.GetData()[0], c.odbFirst);
                EXPECT_EQ(event.GetTriggerMask(), midaswriter::kRunEventMask);
                continue;
            }
            bank32 += event.IsBank32();
            // SetBankList() returning 0 counts events whose bank area holds no banks.
            empty += event.SetBankList() == 0;
        }
        ExpectEof(file);
        EXPECT_EQ(count, c.events);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(bank32, c.bank32Events);
        EXPECT_EQ(empty, c.emptyBankAreas);
        // At the end of each recorded file, the reader has used exactly the stored size.
        EXPECT_EQ(file.GetBytesRead(), file.GetFileSize());
    }
}

TEST(MidasFileRealData, KnownBanks) {
    struct Bank {
        const char* name;
        int length;
        int type;
    };
    struct Case {
        const char* file;
        std::size_t index; // event number in the file, from 0
        std::vector<Bank> banks;
        std::uint32_t firstWordMask;
        std::uint32_t firstWord;
    };
    const Case cases[] = {
        // Scaler event, then a trigger event with six V785 blocks behind a front-end marker.
        {"run00626.mid.gz", 1, {{"SCLD", 500, 7}, {"SCLR", 0, 6}}, 0, 0},
        {"run00626.mid.gz",
         2,
         {{"ADC0", 210, 6}, {"QDC0", 34, 6}, {"TDC0", 39, 6}, {"SIS0", 0, 6}},
         0xFFFFFF00,
         0xFD000000},
        {"run00407sub0000.mid.lz4", 8, {{"PMT", 8, 4}}, 0, 0},
        {"run00407sub0000.mid.lz4", 1, {{"RC00", 4, 7}, {"RCGL", 9, 7}}, 0, 0},
        {"run00407sub0000.mid.lz4", 3, {{"SENS", 14, 9}}, 0, 0},
        {"run00410sub0000.mid.lz4", 4, {{"BPMT", 8, 4}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " event " + std::to_string(c.index));
        PF_REQUIRE_REAL_DATA(c.file);
        TMidasFile file;
        ASSERT_TRUE(file.Open((pftest::RealDataDir() / c.file).string()));
        TMidasEvent event;
        // index + 1 reads leave the event with number index, counted from 0.
        for (std::size_t i = 0; i <= c.index; ++i) ASSERT_TRUE(file.Read(&event));
        for (const Bank& bank : c.banks) {
            int length = -1, type = -1;
            void* data = nullptr;
            // FindBank returns 1 when the bank is present and fills in its length and type code.
            ASSERT_EQ(event.FindBank(bank.name, &length, &type, &data), 1) << bank.name;
            EXPECT_EQ(length, bank.length) << bank.name;
            EXPECT_EQ(type, bank.type) << bank.name;
        }
        if (c.firstWordMask) {
            void* data = nullptr;
            ASSERT_GT(event.LocateBank(nullptr, c.banks.front().name, &data), 0);
            std::uint32_t word;
            // memcpy reads the first 32-bit word without depending on the bank data's alignment.
            // For example, mask 0xFFFFFF00 with 0xFD000000 accepts any word whose top 24 bits are
            // 0xFD0000.
            std::memcpy(&word, data, 4);
            EXPECT_EQ(word & c.firstWordMask, c.firstWord);
        }
    }
}

TEST(MidasFile, PlainFileSizeOnlyForFilesReadAsTheyAre) {
    pftest::TempDir dir;
    pftest::WriteFile(dir / "run.mid", std::string(1234, 'x'));
    pftest::WriteFile(dir / "run.mid.gz", std::string(10, 'x'));
    const std::string plain = (dir / "run.mid").string();
    // Only a plain local file read as it is reports its size. Compressed names (even the 10-byte
    // .gz file), pipes, missing paths, directories and the empty name all give 0.
    EXPECT_EQ(TMidasFile::PlainFileSize(plain), 1234u);
    for (const std::string& name : {plain + ".gz", plain + ".lz4", plain + ".bz2", "pipein://cat " + plain,
                                    (dir / "missing.mid").string(), dir.path().string(), std::string()})
        EXPECT_EQ(TMidasFile::PlainFileSize(name), 0u) << name;
}

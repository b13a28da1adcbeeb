// Reading ".gz" event files: several members, trailing garbage, a named pipe (inflated by zlib
// alone), and damaged data, which must give the events and the message that zlib alone gives.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <pulseflow/midas/GzipSource.h>
#include <pulseflow/midas/TMidasFile.h>
#include <pulseflow/midaswriter/Board.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/testing/TestSupport.h>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// `count` events of the generic board, back to back, as a file holds them.
Bytes Events(std::uint32_t count, std::uint64_t seed) {
    midaswriter::Rng rng(seed);
    auto board = midaswriter::MakeBoard("generic");
    midaswriter::EventBuilder builder;
    Bytes all;
    for (std::uint32_t i = 0; i < count; ++i) {
        builder.clear();
        const midaswriter::EventKind kind = board->fillEvent(builder, i, rng);
        const Bytes event = builder.build(kind.id, kind.mask, i, 1700000000 + i);
        all.insert(all.end(), event.begin(), event.end());
    }
    return all;
}

Bytes Gzip(const Bytes& bytes) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, bytes.size()));
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

/// What zlib alone makes of a one-member file: the bytes it inflates before it stops, and its
/// message when it stops on an error ("" when the member ends well).
struct ZlibResult {
    Bytes bytes;
    std::string error;
};

ZlibResult InflateWithZlib(const Bytes& gz) {
    ZlibResult result;
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = const_cast<Bytef*>(gz.data());
    z.avail_in = static_cast<uInt>(gz.size());
    std::vector<std::uint8_t> out(1 << 16);
    for (;;) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        result.bytes.insert(result.bytes.end(), out.data(), out.data() + (out.size() - z.avail_out));
        if (status == Z_STREAM_END) break;
        if (status == Z_BUF_ERROR && z.avail_in == 0) {
            result.error = "zlib error: unexpected end of file";
            break;
        }
        if (status != Z_OK) {
            result.error = std::string("zlib error: ") + (z.msg ? z.msg : "compressed data error");
            break;
        }
    }
    inflateEnd(&z);
    return result;
}

/// The whole events at the start of `bytes`, each as its bytes.
std::vector<Bytes> WholeEvents(const Bytes& bytes) {
    std::vector<Bytes> events;
    std::size_t pos = 0;
    while (bytes.size() - pos >= 16) {
        std::uint32_t size;
        std::memcpy(&size, bytes.data() + pos + 12, 4);
        if (size < 1 || size > MIDAS_MAX_EVENT_SIZE || bytes.size() - pos - 16 < size) break;
        events.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                            bytes.begin() + static_cast<std::ptrdiff_t>(pos + 16 + size));
        pos += 16 + size;
    }
    return events;
}

/// Every event `file` reads, as bytes (none for an event with corrupt banks, which is read whole
/// but not given back as it was); the reader keeps the error that ended it.
std::vector<Bytes> ReadAll(TMidasFile& file) {
    std::vector<Bytes> events;
    TMidasEvent event;
    for (;;) {
        if (!file.Read(&event)) {
            if (file.GetLastError() != "Corrupt bank data") break;
            events.emplace_back();
            continue;
        }
        const auto* header = reinterpret_cast<const std::uint8_t*>(event.GetEventHeader());
        Bytes bytes(header, header + sizeof(EventHeader_t));
        const auto* data = reinterpret_cast<const std::uint8_t*>(event.GetData());
        bytes.insert(bytes.end(), data, data + event.GetDataSize());
        events.push_back(std::move(bytes));
    }
    return events;
}

} // namespace

TEST(MidasFileGzip, MembersOneAfterAnotherThenGarbage) {
    pftest::TempDir dir;
    const Bytes first = Events(30, 1);
    const Bytes second = Events(2000, 2); // more than one read-ahead piece
    Bytes file = Gzip(first);
    const Bytes more = Gzip(second);
    file.insert(file.end(), more.begin(), more.end());
    const std::vector<Bytes> expected = [&] {
        Bytes all = first;
        all.insert(all.end(), second.begin(), second.end());
        return WholeEvents(all);
    }();
    for (const Bytes& tail : {Bytes{}, Bytes{'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'}}) {
        Bytes bytes = file;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        pftest::WriteFile(dir / "run.mid.gz", std::string(bytes.begin(), bytes.end()));
        TMidasFile reader;
        ASSERT_TRUE(reader.Open((dir / "run.mid.gz").string()));
        EXPECT_TRUE(ReadAll(reader) == expected);
        EXPECT_EQ(reader.GetLastErrno(), 0);
        EXPECT_EQ(reader.GetLastError(), "EOF");
        EXPECT_EQ(reader.GetBytesRead(), bytes.size());
    }
}

// A named pipe cannot be read again from a member's start: it is inflated by zlib alone, with the
// same results.
/// Whether the upper halves of the vector registers (of YMM, and of ZMM 0-15) are in use on this
/// thread, read from XINUSE; nothing when the processor cannot tell.
std::optional<bool> UpperVectorHalvesInUse() {
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return std::nullopt;
    if (!__get_cpuid_count(0xd, 1, &a, &b, &c, &d) || !(a & (1u << 2))) return std::nullopt;
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & ((1u << 2) | (1u << 6))) != 0;
#else
    return std::nullopt;
#endif
}

// Inflating leaves the vector registers as scalar floating point code after it needs them.
TEST(MidasFileGzip, InflatingLeavesTheUpperVectorHalvesClear) {
    if (!UpperVectorHalvesInUse())
        GTEST_SKIP() << "this processor does not tell which vector state is in use";
    pftest::TempDir dir;
    const Bytes gz = Gzip(Events(2000, 7));
    pftest::WriteFile(dir / "run.mid.gz", std::string(gz.begin(), gz.end()));
    const int fd = ::open((dir / "run.mid.gz").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        midasio::GzipSource source(fd);
        ASSERT_TRUE(source.ready());
        std::vector<char> out(std::size_t{1} << 20);
        const midasio::Piece piece = source.Fill(out.data(), out.size());
        const std::optional<bool> inUse = UpperVectorHalvesInUse();
        EXPECT_GT(piece.bytes, 0u);
        EXPECT_EQ(inUse, false);
    }
    ::close(fd);
}

TEST(MidasFileGzip, NamedPipe) {
    pftest::TempDir dir;
    const Bytes events = Events(500, 3);
    Bytes gz = Gzip(events);
    gz.resize(gz.size() - 3); // cut in the trailer
    const fs::path fifo = dir / "live.mid.gz";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { pftest::WriteFile(fifo, std::string(gz.begin(), gz.end())); });
    TMidasFile reader;
    ASSERT_TRUE(reader.Open(fifo.string()));
    EXPECT_TRUE(ReadAll(reader) == WholeEvents(events));
    EXPECT_EQ(reader.GetLastErrno(), -1);
    EXPECT_EQ(reader.GetLastError(), "zlib error: unexpected end of file");
    writer.join();
}

// Damage anywhere in a member: the reader delivers the whole events zlib inflates before it stops
// and then zlib's message, whichever inflater met the damage first.
TEST(MidasFileGzip, DamagedMembersReadAsZlibReadsThem) {
    pftest::TempDir dir;
    const Bytes events = Events(3000, 4);
    const Bytes gz = Gzip(events);
    std::mt19937 random(7);
    const fs::path path = dir / "damaged.mid.gz";
    for (int round = 0; round < 60; ++round) {
        Bytes damaged = gz;
        if (round % 4 == 3) {
            damaged.resize(10 + random() % (damaged.size() - 10)); // cut short
        } else {
            for (int flips = 1 + round % 3; flips > 0; --flips)
                damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const ZlibResult zlib = InflateWithZlib(damaged);
        pftest::WriteFile(path, std::string(damaged.begin(), damaged.end()));
        TMidasFile reader;
        ASSERT_TRUE(reader.Open(path.string()));
        const std::vector<Bytes> read = ReadAll(reader);
        const std::vector<Bytes> expected = WholeEvents(zlib.bytes);
        ASSERT_EQ(read.size(), expected.size());
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_TRUE(read[i].empty() || read[i] == expected[i]) << "event " << i;
        if (zlib.error.empty()) continue; // damage in the header fields zlib does not check
        // The stream error, or the event that the damaged bytes made invalid.
        if (reader.GetLastError().rfind("zlib error: ", 0) == 0)
            EXPECT_EQ(reader.GetLastError(), zlib.error);
        else
            EXPECT_TRUE(reader.GetLastError() == "Invalid event size" ||
                        reader.GetLastError() == "Truncated event")
                << reader.GetLastError();
    }
}

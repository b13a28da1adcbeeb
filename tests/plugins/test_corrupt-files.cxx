// Damaged event files read through the file-source node, as a table of damages: a cut at every byte,
// a flipped bit in every event-header and bank-header byte, zero and huge sizes, garbage between
// events, and .gz and .lz4 streams cut short or corrupted. In every case: no crash and no read
// outside a buffer (checked by the sanitizer build), the events before the damage delivered
// exactly, and at most one "ended on error" line, which is there whenever the reading stopped
// before the end of the stream.
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/plugins/midas-file-source/MidasFile.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace mw = midaswriter;
using Bytes = std::vector<std::uint8_t>;

namespace {

/// What the source delivered, one entry per event: the header and data bytes of an event, or
/// "BOR:"/"EOR:" and the text of a run event.
using Item = std::string;

/// Takes every output of the source and walks the banks of every event it receives.
class Collector : public PFBase {
public:
    Collector() : PFBase(nullptr, "collector") {
        inputs.emplace_back("event", pf::handler<&Collector::event>(), pf::kPointer, "");
        inputs.emplace_back("bor", pf::handler<&Collector::bor>(), pf::kCString, "");
        inputs.emplace_back("eor", pf::handler<&Collector::eor>(), pf::kCString, "");
    }
    void event(void* p) {
        auto* e = static_cast<TMidasEvent*>(p);
        const char* header = reinterpret_cast<const char*>(e->GetEventHeader());
        Item item(header, sizeof(EventHeader_t));
        item.append(e->GetData(), e->GetDataSize());
        items.push_back(item);
        // The bank walk of a decoder: every listed bank looked up and its bytes read.
        const char* list = e->GetBankList();
        for (int i = 0; list && i < e->SetBankList(); ++i) {
            int length = 0;
            int type = 0;
            void* data = nullptr;
            if (e->FindBank(std::string(list + 4 * i, 4).c_str(), &length, &type, &data) && data) {
                const int size = TidSize(static_cast<std::uint32_t>(type));
                checksum += Sum(static_cast<const unsigned char*>(data), size ? length * size : length);
            }
        }
    }
    void bor(char* text) { items.push_back("BOR:" + std::string(text)); }
    void eor(char* text) { items.push_back("EOR:" + std::string(text)); }

    std::vector<Item> items;
    unsigned checksum = 0;

private:
    static unsigned Sum(const unsigned char* p, int n) {
        unsigned s = 0;
        for (int i = 0; i < n; ++i) s += p[i];
        return s;
    }
};

struct Outcome {
    std::vector<Item> items;
    int errorLines = 0;
    std::string out;
};

Outcome ReadThroughSource(const fs::path& file) {
    Outcome o;
    pftest::CaptureFd quietErr(2);
    o.out = pftest::StdoutOf([&] {
        MidasFile source("src");
        Collector collector;
        for (int i = 0; i < 3; ++i) source.AddReceiver(i, &collector, i);
        source.SetInput("file", file.string());
        source.Init();
        source.Start();
        o.items = collector.items;
    });
    for (std::size_t at = o.out.find("\" ended on error: "); at != std::string::npos;
         at = o.out.find("\" ended on error: ", at + 1))
        ++o.errorLines;
    return o;
}

/// A small run with several banks per event: begin of run, four data events (16-bit bank
/// headers, the third with 32-bit ones), end of run.
struct SampleRun {
    std::vector<Bytes> events;
    std::vector<Item> items;       ///< as the source delivers them
    std::vector<std::size_t> ends; ///< byte offset of each event's end in the stream
    Bytes bytes;

    SampleRun() {
        events.push_back(mw::MakeRunEvent(EVENTID_BOR, 7, 1700000000, "<?xml version=\"1.0\"?><odb/>"));
        for (std::uint32_t i = 0; i < 4; ++i) {
            mw::EventBuilder b(i == 2);
            b.addBank("ADC0", TID_DWORD, std::vector<std::uint32_t>{i, 0x1000 + i, 0x2000})
                .addBank("WRD0", TID_WORD, std::vector<std::uint16_t>{1, 2, 3})
                .addBank("TXT0", TID_CHAR, std::vector<char>{'a', 'b', 'c', 'd', 'e'})
                .addBank("DBL0", TID_DOUBLE, std::vector<double>{0.5 * i});
            events.push_back(b.build(1, 1, i, 1700000001 + i));
        }
        events.push_back(mw::MakeRunEvent(EVENTID_EOR, 7, 1700000100, "<?xml version=\"1.0\"?><odb/>"));
        for (const Bytes& e : events) {
            bytes.insert(bytes.end(), e.begin(), e.end());
            ends.push_back(bytes.size());
            std::uint16_t id;
            std::memcpy(&id, e.data(), 2);
            const std::string data(e.begin() + 16, e.end());
            if (id == EVENTID_BOR || id == EVENTID_EOR)
                items.push_back((id == EVENTID_BOR ? "BOR:" : "EOR:") + std::string(data.c_str()));
            else
                items.emplace_back(e.begin(), e.end());
        }
    }
    /// Number of events that end at or before byte `offset`.
    std::size_t intactBefore(std::size_t offset) const {
        std::size_t n = 0;
        while (n < ends.size() && ends[n] <= offset) ++n;
        return n;
    }
};

const SampleRun& SmallRun() {
    static const SampleRun run;
    return run;
}

void WritePlain(const fs::path& file, const Bytes& bytes) {
    pftest::WriteFile(file, std::string(bytes.begin(), bytes.end()));
}

Bytes Compressed(const fs::path& file, const Bytes& bytes) {
    mw::FileWriter writer(file.string());
    writer.write(bytes);
    writer.close();
    const std::string text = pftest::ReadFile(file);
    return Bytes(text.begin(), text.end());
}

/// The events before the damage arrived exactly and in order; `error`, when known, says whether the
/// one "ended on error" line is expected.
void ExpectOutcome(const Outcome& o, const std::vector<Item>& expected, std::size_t intact,
                   std::optional<bool> error, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_GE(o.items.size(), intact) << o.out;
    for (std::size_t i = 0; i < intact; ++i) ASSERT_EQ(o.items[i], expected[i]) << "event " << i;
    EXPECT_LE(o.errorLines, 1) << o.out;
    if (error) {
        EXPECT_EQ(o.errorLines, *error ? 1 : 0) << o.out;
    }
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}

} // namespace

TEST(CorruptFiles, CutAtEveryByte) {
    const SampleRun& run = SmallRun();
    pftest::TempDir dir;
    for (std::size_t cut = 0; cut <= run.bytes.size(); ++cut) {
        WritePlain(dir / "cut.mid", Bytes(run.bytes.begin(), run.bytes.begin() + cut));
        const Outcome o = ReadThroughSource(dir / "cut.mid");
        const std::size_t intact = run.intactBefore(cut);
        const bool atBoundary = cut == 0 || (intact > 0 && run.ends[intact - 1] == cut);
        ExpectOutcome(o, run.items, intact, !atBoundary, "cut at " + std::to_string(cut));
        EXPECT_EQ(o.items.size(), intact) << "cut at " << cut;
    }
}

TEST(CorruptFiles, FlippedBitInEveryHeaderByte) {
    const SampleRun& run = SmallRun();
    pftest::TempDir dir;
    // Header bytes: every event header, and in data events the bank-list header and each bank
    // header.
    std::vector<std::size_t> offsets;
    std::size_t start = 0;
    for (const Bytes& e : run.events) {
        for (std::size_t i = 0; i < 16; ++i) offsets.push_back(start + i);
        std::uint16_t id;
        std::memcpy(&id, e.data(), 2);
        if (id == 1) {
            std::uint32_t flags;
            std::memcpy(&flags, e.data() + 20, 4);
            const std::size_t headerSize = flags & BANK_FLAG_32BIT ? 12 : 8;
            for (std::size_t i = 16; i < 24; ++i) offsets.push_back(start + i);
            for (std::size_t pos = 24; pos + headerSize <= e.size();) {
                for (std::size_t i = 0; i < headerSize; ++i) offsets.push_back(start + pos + i);
                std::uint32_t size = 0;
                std::memcpy(&size, e.data() + pos + headerSize - (headerSize == 12 ? 4 : 2),
                            headerSize == 12 ? 4 : 2);
                pos += headerSize + ((size + 7) & ~7u);
            }
        }
        start += e.size();
    }
    for (std::size_t at : offsets) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes bytes = run.bytes;
            bytes[at] ^= static_cast<std::uint8_t>(1u << bit);
            WritePlain(dir / "flip.mid", bytes);
            const Outcome o = ReadThroughSource(dir / "flip.mid");
            ExpectOutcome(o, run.items, run.intactBefore(at), std::nullopt,
                          "bit " + std::to_string(bit) + " of byte " + std::to_string(at));
        }
    }
}

TEST(CorruptFiles, SizesAndGarbage) {
    const SampleRun& run = SmallRun();
    const std::size_t second = run.ends[1]; // start of the second data event
    const std::size_t area = second + 16;   // its bank-list header
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::size_t intact;  // events delivered exactly before the damage
        const char* message; // the error text, "" for none, nullptr when not fixed
    };
    const Case cases[] = {
        {"event size 0", [&](Bytes& b) { Put32(b, second + 12, 0); }, 2, "Invalid event size"},
        {"event size 0xFFFFFFFF", [&](Bytes& b) { Put32(b, second + 12, 0xFFFFFFFF); }, 2,
         "Invalid event size"},
        {"event size 500 MiB", [&](Bytes& b) { Put32(b, second + 12, MIDAS_MAX_EVENT_SIZE); }, 2,
         "Truncated event"},
        // Damaged banks: the event itself is still delivered, and every event after it.
        {"bank-list size 0", [&](Bytes& b) { Put32(b, area, 0); }, 2, ""},
        {"bank-list size 0xFFFFFFFF", [&](Bytes& b) { Put32(b, area, 0xFFFFFFFF); }, 2, ""},
        {"bank size 0", [&](Bytes& b) { Put16(b, area + 8 + 6, 0); }, 2, ""},
        {"bank size 0xFFFF", [&](Bytes& b) { Put16(b, area + 8 + 6, 0xFFFF); }, 2, ""},
        {"32-bit bank size 0xFFFFFFFF", [&](Bytes& b) { Put32(b, run.ends[2] + 16 + 8 + 8, 0xFFFFFFFF); }, 3,
         ""},
        {"sixteen 0xFF bytes between events",
         [&](Bytes& b) { b.insert(b.begin() + static_cast<std::ptrdiff_t>(second), 16, 0xFF); }, 2,
         "Invalid event size"},
        {"sixteen zero bytes between events",
         [&](Bytes& b) { b.insert(b.begin() + static_cast<std::ptrdiff_t>(second), 16, 0); }, 2,
         "Invalid event size"},
        {"seven bytes of text between events",
         [&](Bytes& b) {
             const std::string text = "garbage";
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(second), text.begin(), text.end());
         },
         2, nullptr},
    };
    pftest::TempDir dir;
    for (const Case& c : cases) {
        Bytes bytes = run.bytes;
        c.damage(bytes);
        WritePlain(dir / "bad.mid", bytes);
        const Outcome o = ReadThroughSource(dir / "bad.mid");
        std::optional<bool> error;
        if (c.message) error = *c.message != '\0';
        ExpectOutcome(o, run.items, c.intact, error, c.what);
        if (c.message && *c.message) {
            EXPECT_NE(o.out.find(std::string("\" ended on error: ") + c.message + "\n"), std::string::npos)
                << c.what << "\n"
                << o.out;
        }
        if (c.message && !*c.message) {
            EXPECT_EQ(o.items.size(), run.items.size()) << c.what;
            for (std::size_t i = c.intact + 1; i < o.items.size(); ++i) EXPECT_EQ(o.items[i], run.items[i]);
        }
    }
}

TEST(CorruptFiles, CompressedStreamsCutOrCorrupted) {
    const SampleRun& run = SmallRun();
    pftest::TempDir dir;
    for (const char* suffix : {".gz", ".lz4"}) {
        const fs::path file = dir / (std::string("run.mid") + suffix);
        const Bytes compressed = Compressed(file, run.bytes);
        for (std::size_t cut = 0; cut <= compressed.size(); ++cut) {
            // Cut short: only whole events, in order, then the message.
            pftest::WriteFile(file, std::string(compressed.begin(), compressed.begin() + cut));
            const Outcome shortened = ReadThroughSource(file);
            const std::string what = std::string(suffix) + " cut at " + std::to_string(cut);
            ExpectOutcome(shortened, run.items, shortened.items.size(), cut > 0 && cut < compressed.size(),
                          what);
            if (cut == compressed.size()) {
                EXPECT_EQ(shortened.items.size(), run.items.size());
            }
            if (cut == compressed.size()) continue;

            // Corrupted at the same byte: at least what the intact bytes before it gave.
            Bytes bytes = compressed;
            bytes[cut] ^= 0x5A;
            pftest::WriteFile(file, std::string(bytes.begin(), bytes.end()));
            const Outcome corrupted = ReadThroughSource(file);
            ExpectOutcome(corrupted, run.items, shortened.items.size(), std::nullopt,
                          std::string(suffix) + " corrupted at " + std::to_string(cut));
        }
    }
}

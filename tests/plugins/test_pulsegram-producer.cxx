// The pulsegram-producer node: bank selection and reassembly, one Pulsegram per module event with
// its module number, analysis, references, whole written runs, and the Pulsegram example graphs.
#include "BoardTestSupport.h"
#include "VF48TestSupport.h"
#include <pulseflow/boards/VF48Words.h>
#include <pulseflow/plugins/pulsegram-producer/PulsegramProducer.h>

#include <pulseflow/pulsegram/Pulsegram.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

using boardtest::Dwords;
using boardtest::MakeEvent;
namespace w = boards::vf48;

namespace {

/// What a receiver saw of one Pulsegram during its call.
struct Seen {
    // What the receiver saw of one Pulsegram. `movingSums` holds only the size of each channel's
    // moving sum, which stays 0 unless analysis ran.
    int module = 0;
    bool good = false;
    unsigned header = 0, trailer = 0;
    std::uint64_t stamp = 0;
    int references = 0;
    std::vector<int> channels;
    std::vector<std::vector<unsigned short>> samples;
    std::vector<std::size_t> movingSums;
};

/// Records every Pulsegram it receives; with `keep`, also keeps a reference to each.
class Receiver : public PFBase {
public:
    Receiver() : PFBase(nullptr, "receiver") {
        inputs.emplace_back("vf_event", pf::handler<&Receiver::take>(), pf::kPointer, "Pulsegrams");
    }
    // Releases every reference taken in `take`, once each.
    ~Receiver() override {
        for (Pulsegram* p : kept) p->release();
    }
    void take(Pulsegram* p) {
        // Everything is copied during the call. Without `keep`, the test cannot rely on the
        // Pulsegram still being there once delivery returns.
        Seen s;
        s.module = p->GetModuleNr();
        s.good = p->IsGood();
        s.header = p->GetHeaderTrigger();
        s.trailer = p->GetTrailerTrigger();
        s.stamp = p->GetTimeStamp();
        s.references = p->GetReferenceCount();
        for (const VFChannel* c : p->GetChannels()) {
            s.channels.push_back(c->GetChannel());
            s.samples.push_back(c->GetWaveForm());
            s.movingSums.push_back(c->GetMovingSum().size());
        }
        seen.push_back(s);
        if (keep) {
            // Takes a reference before storing the pointer, so the Pulsegram outlives the
            // producer's own release.
            p->retain();
            kept.push_back(p);
        }
    }

    std::vector<Seen> seen;
    bool keep = false;
    std::vector<Pulsegram*> kept;
};

struct Node {
    std::unique_ptr<PulsegramProducer> node;
    Receiver receiver;
    std::string out;

    explicit Node(const std::string& bank = "WF%2d", const std::string& analyze = "false") {
        // Construction and setup are captured, so `out` holds only "pg instantiated". The receiver
        // takes output 0.
        out = pftest::StdoutOf([&] {
            node = std::make_unique<PulsegramProducer>("pg");
            EXPECT_TRUE(node->SetInput("bank", bank));
            EXPECT_TRUE(node->SetInput("analyze", analyze));
            node->AddReceiver(0, &receiver, 0);
        });
    }
    // Resetting in the destructor body removes the producer before `receiver`, which is declared
    // later and is destroyed first among the members.
    ~Node() {
        pftest::StdoutOf([&] { node.reset(); });
    }
    std::string Produce(const std::vector<boardtest::Bank>& banks) {
        // The event lives only for this call. Pulsegrams that must last longer are kept by the
        // receiver.
        TMidasEvent event = MakeEvent(banks);
        return pftest::StdoutOf([&] { PFBase::Deliver(node.get(), 0, &event); });
    }
};

/// A raw bank of one module: group 1's run first, then group 0's, each with its own header,
/// time stamps and trailer, as the digitiser writes them.
std::vector<std::uint32_t> RawModuleEvent(std::uint32_t trigger, std::uint64_t stamp) {
    // Group 1 comes first, with channel 2, and is followed by group 0 with channel 5 and a charge
    // word. Both groups carry the same trigger and stamp, and the producer must merge them into
    // one module event.
    return {w::GroupMarker(1),
            w::EventHeader(trigger),
            w::TimeStampLow(stamp),
            w::TimeStampHigh(stamp),
            w::ChannelHeader(2),
            w::Samples(11, 12),
            w::EventTrailer(trigger),
            w::GroupMarker(0),
            w::EventHeader(trigger),
            w::TimeStampLow(stamp),
            w::TimeStampHigh(stamp),
            w::ChannelHeader(5),
            w::Charge(9),
            w::Samples(21, 22),
            w::EventTrailer(trigger)};
}

} // namespace

TEST(PulsegramProducer, Ports) {
    Node n;
    EXPECT_EQ(n.out, "pg instantiated\n");
    EXPECT_EQ(
        boardtest::Ports(n.node->inputs),
        (std::vector<std::string>{
            "event|18|Midas event from MidasOnline or -File",
            "bank|13|Four-characters MIDAS bank name. If the module number is encoded in the bank name, "
            "use %nd (dec) or %nx (hex) with n = number of digits. \"WF%2d\", for instance. The number (0 to "
            "15) becomes the Pulsegram's module number, which selects the VF48 word layout. A name without "
            "it gives one Pulsegram per matching bank, from the bank's second word, in the TIGRESS layout. "
            "Empty (default): every bank.",
            "analyze|8|Analyse every waveform before sending (pedestal, maximum, integral, trigger "
            "position, moving sums); default false"}));
    ASSERT_EQ(n.node->outputs.size(), 1u);
    EXPECT_EQ(n.node->outputs[0].name, "vf_event");
    EXPECT_EQ(n.node->outputs[0].pf_type, pf::kPointer);
    // The bank text "WF%2d" is held as the pattern "WF%%".
    EXPECT_STREQ(n.node->bankPattern().pattern(), "WF%%");
    boardtest::ExpectDescribed("pulsegram-producer", {"vf_event", "bank", "analyze", "retain()"});
}

TEST(PulsegramProducer, OnePulsegramPerModuleBankReassembled) {
    Node n;
    const std::string out =
        n.Produce({Dwords("WX03", RawModuleEvent(1, 5)), Dwords("WF03", RawModuleEvent(7, 0x123456789)),
                   Dwords("WF16", RawModuleEvent(2, 5)), Dwords("WF15", RawModuleEvent(8, 6))});
    EXPECT_EQ(out, "pg: Invalid module number, 16\n");
    ASSERT_EQ(n.receiver.seen.size(), 2u);
    const Seen& s = n.receiver.seen[0];
    EXPECT_EQ(s.module, 3);
    EXPECT_TRUE(s.good);
    EXPECT_EQ(s.header, 7u);
    EXPECT_EQ(s.trailer, 7u);
    EXPECT_EQ(s.stamp, 0x123456789u);
    EXPECT_EQ(s.references, 1); // the producer's own reference during delivery
    // Group 0 first: channel 8 * 0 + 5, then group 1's channel 8 * 1 + 2, in the VF48 layout.
    EXPECT_EQ(s.channels, (std::vector<int>{5, 10}));
    EXPECT_EQ(s.samples, (std::vector<std::vector<unsigned short>>{{21, 22}, {11, 12}}));
    EXPECT_EQ(s.movingSums, (std::vector<std::size_t>{0, 0})); // not analysed
    EXPECT_EQ(n.receiver.seen[1].module, 15);
    EXPECT_EQ(n.node->sent(), 2u);
}

TEST(PulsegramProducer, LeavesTheMidasEventAsItCame) {
    Node n;
    const std::vector<std::uint32_t> raw = RawModuleEvent(7, 5);
    TMidasEvent aligned = MakeEvent({Dwords("WF03", raw)});
    // The same event with its data one byte off a word boundary.
    std::vector<char> buffer(aligned.GetDataSize() + 1);
    std::memcpy(buffer.data() + 1, aligned.GetData(), aligned.GetDataSize());
    TMidasEvent shifted;
    shifted.GetEventHeader()->fEventId = 1;
    ASSERT_TRUE(shifted.SetData(aligned.GetDataSize(), buffer.data() + 1));
    // Both events must keep their bank words unchanged after delivery and give the same channels,
    // 5 and 10. Reading misaligned data therefore neither writes into the event nor changes the
    // result.
    for (TMidasEvent* event : {&aligned, &shifted}) {
        pftest::StdoutOf([&] { PFBase::Deliver(n.node.get(), 0, event); });
        EXPECT_EQ(boardtest::BankWords(*event, "WF03"), raw);
    }
    ASSERT_EQ(n.receiver.seen.size(), 2u);
    for (const Seen& s : n.receiver.seen) EXPECT_EQ(s.channels, (std::vector<int>{5, 10}));
}

TEST(PulsegramProducer, SeveralModuleEventsInOneBank) {
    Node n;
    const std::vector<std::uint32_t> one = {w::EventHeader(1),   w::TimeStampLow(10), w::TimeStampHigh(10),
                                            w::ChannelHeader(1), w::Samples(1, 2),    w::EventTrailer(1)};
    std::vector<std::uint32_t> words = one;
    words.insert(words.end(), one.begin(), one.end());
    // These last words have no header or trailer. They still give a third Pulsegram with channel
    // 3, whose `good` flag is not checked.
    words.push_back(w::ChannelHeader(3)); // an unfinished third event
    words.push_back(w::Samples(3, 4));
    n.Produce({Dwords("WF02", words)});
    ASSERT_EQ(n.receiver.seen.size(), 3u);
    EXPECT_TRUE(n.receiver.seen[0].good);
    EXPECT_TRUE(n.receiver.seen[1].good);
    EXPECT_EQ(n.receiver.seen[2].channels, std::vector<int>{3});
    for (const Seen& s : n.receiver.seen) EXPECT_EQ(s.module, 2);
}

TEST(PulsegramProducer, Analysis) {
    Node on("WF%2d", "true");
    on.Produce({Dwords("WF00", RawModuleEvent(1, 1))});
    ASSERT_EQ(on.receiver.seen.size(), 1u);
    // With analysis on, each channel has a moving sum of size 2, matching its two samples.
    EXPECT_EQ(on.receiver.seen[0].movingSums, (std::vector<std::size_t>{2, 2}));
    EXPECT_TRUE(on.node->analyzing());
}

TEST(PulsegramProducer, PatternWithoutModuleNumber) {
    // The first word of the bank is skipped; the TIGRESS layout gives the module from the header.
    Node n("VF48");
    // Only the bank named exactly "VF48" matches, so VF49 sends nothing. The expected module,
    // channel and samples are the ones produced from the remaining words.
    n.Produce({Dwords("VF48", {0xDEADBEEF, 0x80000004, 0xC0000335, 5u << 16 | 2, 0xE0000004, 0x80000005}),
               Dwords("VF49", {0, 0x80000001})});
    ASSERT_EQ(n.receiver.seen.size(), 1u);
    const Seen& s = n.receiver.seen[0];
    EXPECT_EQ(s.module, 2);
    EXPECT_EQ(s.channels, std::vector<int>{35});
    EXPECT_EQ(s.samples[0], (std::vector<unsigned short>{2, 20}));
    EXPECT_TRUE(s.good);
}

TEST(PulsegramProducer, OddInput) {
    Node n;
    // A null event, an empty dword bank and a byte bank each send nothing.
    PFBase::Deliver(n.node.get(), 0, nullptr);
    n.Produce({Dwords("WF01", {}), boardtest::Bytes("WF02", TID_BYTE, {0x01, 0x02, 0x03})});
    EXPECT_TRUE(n.receiver.seen.empty());
}

TEST(PulsegramProducer, ReceiverKeepsPulsegramsBeyondTheEvent) {
    Node n;
    n.receiver.keep = true;
    // The event is destroyed when Produce returns. Each kept Pulsegram then has reference count 1,
    // the receiver's own, and still holds its channels and data.
    n.Produce({Dwords("WF01", RawModuleEvent(3, 77)), Dwords("WF02", RawModuleEvent(3, 78))});
    ASSERT_EQ(n.receiver.kept.size(), 2u);
    // The event is gone; the Pulsegrams live on with the receiver's reference only.
    for (Pulsegram* p : n.receiver.kept) {
        EXPECT_EQ(p->GetReferenceCount(), 1);
        EXPECT_EQ(p->GetChannels().size(), 2u);
        EXPECT_EQ(p->GetDataSize(), 11); // the reassembled words of its module event
    }
    EXPECT_EQ(n.receiver.kept[1]->GetTimeStamp(), 78u);
}

TEST(PulsegramProducer, WrittenRunGivesTheWrittenHits) {
    pftest::TempDir dir;
    // Writes a run file in which each trigger records its module stamps and hits. Each read event
    // is compared with those records.
    vf48test::WrittenRun run(dir / "run.mid", 25, 4);
    Node n;
    std::size_t event = 0;
    pftest::StdoutOf([&] {
        boardtest::ForEachFileEvent(dir / "run.mid", [&](TMidasEvent& e) {
            // Cleared for each event, so `seen` holds only this event's Pulsegrams.
            n.receiver.seen.clear();
            PFBase::Deliver(n.node.get(), 0, &e);
            ASSERT_LT(event, run.triggers.size());
            const auto& trigger = run.triggers[event];
            // One Pulsegram per module stamp, in module order 0, 1, and so on. Each carries the
            // trigger index as its header, and each module's hits, channels and samples appear in
            // the order they were written.
            ASSERT_EQ(n.receiver.seen.size(), trigger.stamps.size()) << "event " << event;
            for (std::size_t m = 0; m < trigger.stamps.size(); ++m) {
                const Seen& s = n.receiver.seen[m];
                EXPECT_EQ(s.module, static_cast<int>(m));
                EXPECT_TRUE(s.good);
                EXPECT_EQ(s.header, trigger.index);
                EXPECT_EQ(s.stamp, trigger.stamps[m]);
                std::vector<int> channels;
                std::vector<std::vector<unsigned short>> samples;
                for (const auto& h : trigger.hits) {
                    if (h.module != static_cast<int>(m)) continue;
                    channels.push_back(h.channel);
                    samples.emplace_back(h.samples.begin(), h.samples.end());
                }
                EXPECT_EQ(s.channels, channels) << "event " << event << " module " << m;
                EXPECT_EQ(s.samples, samples) << "event " << event << " module " << m;
            }
            ++event;
        });
    });
    // Every written trigger must have come back as one file event, no more and no fewer.
    EXPECT_EQ(event, run.triggers.size());
}

TEST(PulsegramProducer, FirmwareValuesOfAWrittenRun) {
    pftest::TempDir dir;
    vf48test::WrittenRun run(dir / "run.mid", 5, 9);
    // A receiver that compares each channel's firmware values with what the board wrote.
    struct Values : PFBase {
        const std::vector<midaswriter::boards::VF48Trigger>* triggers;
        std::size_t compared = 0;
        Values() : PFBase(nullptr, "values") {
            inputs.emplace_back("vf_event", pf::handler<&Values::take>(), pf::kPointer, "");
        }
        void take(Pulsegram* p) {
            // The header trigger serves as the index into the written triggers, so a wrong header
            // shows up as the wrong hits.
            for (const auto& h : (*triggers)[p->GetHeaderTrigger()].hits) {
                if (h.module != p->GetModuleNr()) continue;
                const VFChannel* c = p->GetChannelWithNumber(static_cast<unsigned>(h.channel));
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(c->GetCfdTime(), h.cfd);
                EXPECT_EQ(c->GetCharge(), static_cast<int>(h.charge));
                EXPECT_EQ(c->GetPMaxtime(), static_cast<int>(h.peakTime));
                EXPECT_EQ(c->GetPulsewidth(), static_cast<int>(h.width));
                // The expected height is the written height minus the pedestal sum scaled by 4/14.
                // A pedestal sum of 140, for example, subtracts 40.
                EXPECT_EQ(c->GetPulseheight(),
                          static_cast<int>(h.height) - static_cast<int>(h.pedestalSum * 4 / 14));
                // The written height is above the pedestal: the Pulsegram's height is the pulse's.
                EXPECT_GT(c->GetPulseheight(), 0);
                ++compared;
            }
        }
    } values;
    values.triggers = &run.triggers;
    Node n;
    // A second receiver on output 0, beside the one the Node already attached.
    n.node->AddReceiver(0, &values, 0);
    pftest::StdoutOf([&] {
        boardtest::ForEachFileEvent(dir / "run.mid",
                                    [&](TMidasEvent& e) { PFBase::Deliver(n.node.get(), 0, &e); });
    });
    std::size_t hits = 0;
    for (const auto& t : run.triggers) hits += t.hits.size();
    // Every written hit must have been found and compared. The lower bound keeps the comparison
    // from passing with no hits at all.
    EXPECT_EQ(values.compared, hits);
    EXPECT_GT(hits, 10u);
}

// ---- The example graphs, on a run written by midas-write ----

namespace {

/// How many lines of `text` are exactly `line`.
std::size_t Lines(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    std::size_t n = 0;
    // Counts whole-line matches only, so "4" does not count a line "14".
    for (std::string l; std::getline(in, l);) n += l == line;
    return n;
}

struct ExampleRun {
    pftest::TempDir dir;
    std::filesystem::path file = dir / "vf48.mid";
    ExampleRun() { EXPECT_TRUE(boardtest::WriteBoardFile("vf48", file, 20, 1)); }
    /// Runs `example` from the source folder, with extra arguments.
    pftest::CommandResult Run(const std::string& example, const std::string& args = "") const {
        // The command runs from the temporary folder, so files the example writes, such as the
        // histogram folder, land there. The run file is passed with `--set`, and `args` are
        // appended after it.
        return pftest::RunCommand("cd " + pftest::ShellQuote(dir.path().string()) + " && " +
                                  pftest::ShellQuote(pftest::PfhostPath().string()) + " run " +
                                  pftest::ShellQuote((pftest::SourceDir() / "examples" / example).string()) +
                                  " --set " + pftest::ShellQuote("src.file=" + file.string()) + " " + args);
    }
};

} // namespace

TEST(PulsegramExamples, ProducerToPrinter) {
    ExampleRun run;
    const auto r = run.Run("pulsegram-print.yaml");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 80 Pulsegrams, 20 for each of the modules 0 to 3. The last trigger, 19, appears once per
    // module, which gives 4 matching header and trailer pairs.
    EXPECT_EQ(boardtest::Count(r.out, "Pulsegram:\n"), 80u);
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ(boardtest::Count(r.out, "Module # :    " + std::to_string(m) + "\n"), 20u);
    EXPECT_EQ(boardtest::Count(r.out, "Header trigger:  19\nTrailer trigger: 19\n"), 4u);
}

TEST(PulsegramExamples, ProducerToCoincidenceGroupSizes) {
    ExampleRun run;
    const auto r = run.Run("pulsegram-coincidence.yaml");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Every trigger's four modules form one group; the last group still waits at the end.
    EXPECT_EQ(Lines(r.out, "4"), 19u) << r.out;
    EXPECT_NE(r.out.find("coin: Lost 1 event groups.\n"), std::string::npos);
    // A window of 1 us keeps the modules apart: groups of one; the last trigger's four wait.
    const auto apart = run.Run("pulsegram-coincidence.yaml", "--set coin.c_time=1e-6");
    ASSERT_EQ(apart.exitCode, 0) << apart.err;
    EXPECT_EQ(Lines(apart.out, "1"), 76u) << apart.out;
    EXPECT_NE(apart.out.find("coin: Lost 4 event groups.\n"), std::string::npos);
}

TEST(PulsegramExamples, ProducerToSplitterPrinterAndHistograms) {
    ExampleRun run;
    const auto r = run.Run("pulsegram-split.yaml");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The folder appears under the temporary folder because the example runs from there.
    const auto folder = run.dir / "pulsegram-histograms";
    EXPECT_TRUE(std::filesystem::exists(folder / "index.html"));
    const std::string json = pftest::ReadFile(folder / "histograms.json");
    EXPECT_NE(json.find("\"height\""), std::string::npos);
    EXPECT_NE(json.find("\"pos\""), std::string::npos);
    // One printed height per hit.
    std::size_t lines = 0;
    // Counts newline characters in the output. More than 80 lines means more than one printed
    // height per Pulsegram.
    for (std::size_t at = r.out.find('\n'); at != std::string::npos; at = r.out.find('\n', at + 1)) ++lines;
    EXPECT_GT(lines, 80u);
}

#pragma once
// Helpers for the board-decoder tests: MIDAS events built in memory, a node that records what a
// decoder sends, generated and real event files, and the parsing of flow-printer output.

#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PFBase.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midas/TMidasFile.h>
#include <pulseflow/midaswriter/Board.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace boardtest {

/// A bank to put into a test event.
struct Bank {
    std::string name;
    std::uint32_t type = TID_DWORD;
    std::vector<std::uint8_t> bytes;
};

inline Bank Dwords(const std::string& name, const std::vector<std::uint32_t>& words) {
    Bank b{name, TID_DWORD, {}};
    b.bytes.resize(words.size() * 4);
    if (!words.empty()) std::memcpy(b.bytes.data(), words.data(), b.bytes.size());
    return b;
}

inline Bank Bytes(const std::string& name, std::uint32_t type, std::vector<std::uint8_t> bytes) {
    return Bank{name, type, std::move(bytes)};
}

/// A bank of `type` holding `values` as they lie in memory.
template <class T> Bank Elements(const std::string& name, std::uint32_t type, const std::vector<T>& values) {
    Bank b{name, type, std::vector<std::uint8_t>(values.size() * sizeof(T))};
    if (!values.empty()) std::memcpy(b.bytes.data(), values.data(), b.bytes.size());
    return b;
}

/// An event of id 1 whose data area is `data`, as the file reader leaves it: an owned buffer of
/// exactly that size, converted to host order, bank list built.
inline TMidasEvent EventFromData(const std::vector<std::uint8_t>& data) {
    TMidasEvent event;
    EventHeader_t* header = event.GetEventHeader();
    header->fEventId = 1;
    header->fTriggerMask = 1;
    header->fSerialNumber = 0;
    header->fTimeStamp = 0;
    header->fDataSize = static_cast<std::uint32_t>(data.size());
    char* area = event.GetData();
    std::memcpy(area, data.data(), data.size());
    event.SwapBytes(false);
    event.SetBankList();
    return event;
}

/// An event of id 1 holding `banks` (see EventFromData()). With `tight`, the padding after the last
/// bank is cut off, so the buffer ends with that bank's last byte and any read past it is caught
/// by the address sanitizer.
inline TMidasEvent MakeEvent(const std::vector<Bank>& banks, bool bank32 = false, bool tight = true) {
    midaswriter::EventBuilder builder(bank32);
    for (const Bank& b : banks) builder.addBank(b.name, b.type, std::span<const std::uint8_t>(b.bytes));
    std::vector<std::uint8_t> data = builder.buildData();
    if (tight && !banks.empty()) {
        const std::size_t size = banks.back().bytes.size();
        data.resize(data.size() - (((size + 7) & ~std::size_t{7}) - size));
    }
    return EventFromData(data);
}

/// A node that records every flow event and every vector<short> delivered to it.
class Catcher : public PFBase {
public:
    Catcher() : PFBase(nullptr, "catcher") {
        inputs.emplace_back("fevent", pf::handler<&Catcher::takeEvent>(), pf::kFlowEvent, "flow events");
        inputs.emplace_back("signal", pf::handler<&Catcher::takeSignal>(), pf::kVectorShort, "signals");
    }
    void takeEvent(FlowEvent* event) {
        events.push_back(event);
        texts.push_back(event->str());
    }
    void takeSignal(std::vector<short>* signal) { signals.push_back(*signal); }

    std::vector<FlowEvent*> events;
    std::vector<std::string> texts;
    std::vector<std::vector<short>> signals;
};

/// A plain decoder (alternative flow-event input 0, "bank" parameter, flow-event output 0) with its
/// bank set and Init() run, its output wired to a Catcher.
template <class Decoder> struct DecoderFixture {
    Decoder decoder;
    Catcher catcher;
    DecoderFixture(const std::string& name, const std::string& bank) : decoder(name) {
        decoder.SetInput("bank", bank);
        decoder.Init();
        decoder.AddReceiver(0, &catcher, 0);
    }
    /// Delivers `shared` to the alternative flow-event input as the host does; returns what the
    /// decoder wrote.
    std::string Adopt(FlowEvent& shared) {
        return pftest::StdoutOf([&] { PFBase::Deliver(&decoder, 0, &shared); });
    }
};

/// A case of a word-decoding table: the words of one bank, what decoding them gives and what the
/// decoder writes meanwhile.
template <class Expected> struct DecodeCase {
    const char* name;
    std::vector<std::uint32_t> words;
    Expected expected;
    std::string messages;
};

/// Runs a word-decoding table: for each case a fresh `Decoder` named `node`, reading `bank`, decodes
/// an event that holds the case's words in that bank; it must write the case's messages and send
/// its flow event once, which `check` then examines.
template <class Decoder, class Expected, class Check>
void ExpectDecodes(const std::string& node, const std::string& bank,
                   const std::vector<DecodeCase<Expected>>& cases, const Check& check) {
    for (const DecodeCase<Expected>& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderFixture<Decoder> f(node, bank);
        TMidasEvent event = MakeEvent({Dwords(bank, c.words)});
        EXPECT_EQ(pftest::StdoutOf([&] { f.decoder.decode(&event); }), c.messages);
        ASSERT_EQ(f.catcher.events.size(), 1u);
        EXPECT_EQ(f.catcher.events[0], f.decoder.CurrentFlowEvent());
        check(c, *f.catcher.events[0]);
    }
}

/// The values of a vector property as whole numbers.
template <class T> std::vector<long long> Values(const FlowEvent& event, const std::string& name) {
    auto it = event.properties.find(name);
    if (it == event.properties.end() || !it->second.data) return {};
    const auto& v = *static_cast<const std::vector<T>*>(it->second.data);
    return std::vector<long long>(v.begin(), v.end());
}

/// Every line "NAME:\t..." of a flow-printer output, in order, as the numbers it holds.
inline std::vector<std::vector<long long>> PrintedValues(const std::string& out, const std::string& name) {
    std::vector<std::vector<long long>> all;
    std::istringstream lines(out);
    std::string line;
    const std::string prefix = name + ":\t";
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::istringstream numbers(line.substr(prefix.size()));
        std::vector<long long> v;
        long long x;
        while (numbers >> x) v.push_back(x);
        all.push_back(v);
    }
    return all;
}

/// How often `needle` occurs in `text`.
inline std::size_t Count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

/// Reads every data event of a file (begin- and end-of-run events skipped) and calls `fn` on it.
inline bool ForEachFileEvent(const std::filesystem::path& file, const std::function<void(TMidasEvent&)>& fn) {
    TMidasFile reader;
    if (!reader.Open(file.string())) return false;
    TMidasEvent event;
    while (reader.Read(&event)) {
        if (event.GetEventId() == EVENTID_BOR || event.GetEventId() == EVENTID_EOR) continue;
        event.SetBankList();
        fn(event);
    }
    return true;
}

/// The 32-bit words of the first bank `name` of an event; empty when it has none.
inline std::vector<std::uint32_t> BankWords(const TMidasEvent& event, const char* name) {
    int length = 0, type = 0;
    void* data = nullptr;
    if (!event.FindBank(name, &length, &type, &data) || !data) return {};
    std::vector<std::uint32_t> words(static_cast<std::size_t>(length));
    if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
    return words;
}

/// The lines a decoder writes for the front-end marker words of a bank (those whose top 24 bits
/// are `marker`'s): `format` applied to each such word, in bank order.
inline std::string MarkerLines(const std::vector<std::uint32_t>& words, std::uint32_t marker,
                               const char* format) {
    std::string out;
    char line[80];
    for (std::uint32_t w : words)
        if ((w & 0xFFFFFF00u) == marker) {
            std::snprintf(line, sizeof line, format, w);
            out += line;
        }
    return out;
}

/// Decodes in process the first `count` events of `file` that hold bank `bank`, on one `Decoder`
/// named `node`: for each, the decoder must write exactly `reports(words)` and send its flow event,
/// which `check(words, event)` then examines.
template <class Decoder, class Reports, class Check>
void ExpectFirstEvents(const std::filesystem::path& file, const std::string& node, const std::string& bank,
                       std::size_t count, const Reports& reports, const Check& check) {
    DecoderFixture<Decoder> f(node, bank);
    std::size_t checked = 0;
    ASSERT_TRUE(ForEachFileEvent(file, [&](TMidasEvent& e) {
        if (checked >= count) return;
        const std::vector<std::uint32_t> words = BankWords(e, bank.c_str());
        if (words.empty()) return;
        EXPECT_EQ(pftest::StdoutOf([&] { f.decoder.decode(&e); }), reports(words));
        check(words, *f.decoder.CurrentFlowEvent());
        ++checked;
    }));
    EXPECT_EQ(checked, count);
    EXPECT_EQ(f.catcher.events.size(), count);
}

/// Runs midas-write for `board` into `file`; true on success.
inline bool WriteBoardFile(const std::string& board, const std::filesystem::path& file, int events,
                           int seed) {
    auto r = pftest::RunCommand(pftest::ShellQuote((pftest::BuildDir() / "bin" / "midas-write").string()) +
                                " --board " + board + " --events " + std::to_string(events) + " --seed " +
                                std::to_string(seed) + " " + pftest::ShellQuote(file.string()));
    return r.exitCode == 0;
}

/// Writes a run whose data events carry the banks of several board generators together, as a
/// combined set-up would: begin of run, `events` events of id 1, end of run.
inline void WriteCombinedFile(const std::filesystem::path& file, const std::vector<std::string>& boards,
                              int events, std::uint64_t seed) {
    std::vector<std::unique_ptr<midaswriter::BoardGenerator>> generators;
    for (const std::string& name : boards) generators.push_back(midaswriter::MakeBoard(name));
    midaswriter::Rng rng(seed);
    midaswriter::FileWriter writer(file.string());
    const std::uint32_t start = 1700000000;
    writer.writeBeginRun(1, start, midaswriter::OdbXml(1, start));
    midaswriter::EventBuilder event;
    for (int i = 0; i < events; ++i) {
        event.clear();
        for (auto& g : generators) g->fillEvent(event, static_cast<std::uint32_t>(i), rng);
        writer.write(event, 1, 1, static_cast<std::uint32_t>(i), start + static_cast<std::uint32_t>(i) / 10);
    }
    writer.writeEndRun(1, start + 100, midaswriter::OdbXml(1, start, {}, start + 100));
    writer.close();
}

/// Runs an example graph of the source tree on `file`, with extra arguments.
inline pftest::CommandResult RunExample(const std::string& example, const std::filesystem::path& file,
                                        const std::string& args = "") {
    return pftest::RunCommand(pftest::ShellQuote(pftest::PfhostPath().string()) + " run " +
                              pftest::ShellQuote((pftest::SourceDir() / "examples" / example).string()) +
                              " --set " + pftest::ShellQuote("src.file=" + file.string()) + " " + args);
}

/// `pfhost describe PLUGIN`.
inline pftest::CommandResult Describe(const std::string& plugin) {
    return pftest::RunCommand(pftest::ShellQuote(pftest::PfhostPath().string()) + " describe " + plugin);
}

/// The inputs or outputs of a node as "name|type|description" lines.
template <class Port> std::vector<std::string> Ports(const std::vector<Port>& ports) {
    std::vector<std::string> out;
    for (const auto& p : ports) out.push_back(p.name + "|" + std::to_string(p.pf_type) + "|" + p.description);
    return out;
}

/// Checks the description, the first three inputs and the one output of a plain decoder (a board
/// may add inputs of its own after the three).
inline void ExpectPlainDecoderPorts(const PFBase& node, const std::string& description,
                                    const std::string& output) {
    EXPECT_EQ(node.GetDescription(), description);
    const std::vector<std::string> inputs = Ports(node.inputs);
    EXPECT_EQ(
        std::vector<std::string>(inputs.begin(), inputs.begin() + std::min<std::size_t>(inputs.size(), 3)),
        (std::vector<std::string>{"FlowEvent|100|Alternative flow event, generated by FlowEventGenerator.",
                                  "event|18|Midas event from MidasOnline or -File",
                                  "bank|19|Four-characters MIDAS bank name."}));
    EXPECT_EQ(Ports(node.outputs), std::vector<std::string>{"fevent|100|" + output});
}

/// Checks that `pfhost describe PLUGIN` runs and mentions every one of `texts`.
inline void ExpectDescribed(const std::string& plugin, const std::vector<std::string>& texts) {
    auto r = Describe(plugin);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& text : texts)
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

/// Runs a graph whose file source is named "src" on `file`, with extra arguments.
inline pftest::CommandResult RunGraphOnFile(const std::filesystem::path& dir, const std::string& yaml,
                                            const std::filesystem::path& file, const std::string& args = "") {
    return pftest::RunGraph(dir, yaml,
                            "--set " + pftest::ShellQuote("src.file=" + file.string()) + " " + args);
}

/// A graph that feeds every event of the source "src" to `plugin` (node "dec", reading `bank`)
/// and counts its flow events in the counter "count".
inline std::string CountGraph(const std::string& plugin, const std::string& bank) {
    return "nodes:\n  - name: src\n    plugin: midas-file-source\n  - name: dec\n    plugin: " + plugin +
           "\n    params: { bank: " + bank + " }\n  - name: count\n    plugin: counter\n" +
           "wires:\n  - src.event -> dec.event\n  - dec.fevent -> count.in\nrun: [src]\n";
}

/// A decoder node of SharedEventGraph().
struct GraphDecoder {
    std::string name;
    std::string plugin;
    std::string bank;
};

/// A graph in which a flow-event generator hands its event to two decoders, `first` wired (and so
/// fed) first; both decode every event of the source "src" (`steps` of them, 0 for all) and the
/// flow events of `second` go to a flow printer.
inline std::string SharedEventGraph(const GraphDecoder& first, const GraphDecoder& second, int steps = 0) {
    std::string yaml = "nodes:\n"
                       "  - name: gen\n"
                       "    plugin: flow-event-generator\n"
                       "  - name: src\n"
                       "    plugin: midas-file-source\n";
    if (steps > 0) yaml += "    params: { steps: " + std::to_string(steps) + " }\n";
    for (const GraphDecoder* d : {&first, &second})
        yaml += "  - name: " + d->name + "\n    plugin: " + d->plugin + "\n    params: { bank: " + d->bank +
                " }\n";
    yaml += "  - name: out\n"
            "    plugin: flow-printer\n"
            "wires:\n";
    for (const GraphDecoder* d : {&first, &second}) yaml += "  - gen.fevent -> " + d->name + ".FlowEvent\n";
    for (const GraphDecoder* d : {&first, &second}) yaml += "  - src.event -> " + d->name + ".event\n";
    return yaml + "  - " + second.name + ".fevent -> out.fevent\nrun: [src]\n";
}

/// Runs every event of `file` through `plugin` reading `bank` into a counter, checks that it sent
/// `sent` flow events, and returns pfhost's output.
inline std::string RunWholeFile(const std::filesystem::path& file, const std::string& plugin,
                                const std::string& bank, std::size_t sent) {
    pftest::TempDir dir;
    auto r = RunGraphOnFile(dir.path(), CountGraph(plugin, bank), file);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("count: " + std::to_string(sent) + "\n"), std::string::npos)
        << r.out.substr(0, 2000);
    return r.out;
}

/// What a call writes to standard output and to standard error.
struct Written {
    std::string out;
    std::string err;
};
inline Written WrittenBy(const std::function<void()>& fn) {
    pftest::CaptureFd err(2);
    pftest::CaptureFd out(1);
    fn();
    Written w;
    w.out = out.finish();
    w.err = err.finish();
    return w;
}

} // namespace boardtest

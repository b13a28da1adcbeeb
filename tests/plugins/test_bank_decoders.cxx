// What every bank decoder shares, run over each plain decoder (its ports and properties, the bank
// lookup, safe reads of any bank type, adoption of another node's flow event, `pfhost describe`,
// whole real runs), and the chaining variant of the base on a small decoder of its own.
#include "BankDecoderList.h"
#include "BoardTestSupport.h"
#include <pulseflow/boards/BankDecoder.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using boardtest::Catcher;
using boardtest::Dwords;
using boardtest::MakeEvent;

namespace banktest {

/// Flow-printer text with the line of one more property, placed in name order as the printer
/// writes it.
std::string WithLine(const std::string& text, const std::string& name, const std::string& value) {
    // Walks whole lines while the name before a line's colon sorts below `name`, then inserts the
    // new line there. For text "A:\t1\nZ:\t2\n" and name "Other", "A" sorts below it and "Z" does
    // not, so the result is "A:\t1\nOther:\t42\nZ:\t2\n". Every line of `text` is expected to end
    // with a newline, as the printer's lines do.
    std::size_t at = 0;
    while (at < text.size() && text.substr(at, text.find(':', at) - at) < name) at = text.find('\n', at) + 1;
    return text.substr(0, at) + name + ":\t" + value + "\n" + text.substr(at);
}

/// The bytes of 32-bit words.
std::vector<std::uint8_t> BytesOf(const std::vector<std::uint32_t>& words) {
    // The words are copied in host order, four bytes each; the check skips memcpy for an empty
    // vector, whose data() may be null.
    std::vector<std::uint8_t> bytes(words.size() * 4);
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Each Traits gives the Decoder type, Facts() and Containers(decoder); the nested Fixture lets a
// typed test build a wired, initialised decoder with the traits' node name and bank and no
// arguments.
template <class Traits> class PlainBankDecoder : public ::testing::Test {
protected:
    using Decoder = typename Traits::Decoder;
    struct Fixture : boardtest::DecoderFixture<Decoder> {
        Fixture()
            : boardtest::DecoderFixture<Decoder>(Traits::Facts().names.node, Traits::Facts().names.bank) {}
    };
    // One DWORD bank holding the facts' words, built tight, so the event buffer ends on the bank's
    // last byte.
    static TMidasEvent SmallEvent() {
        return MakeEvent({Dwords(Traits::Facts().names.bank, Traits::Facts().words)});
    }
    /// Decodes `event`; returns what the decoder wrote.
    static std::string Decode(Decoder& decoder, TMidasEvent& event) {
        return pftest::StdoutOf([&] { decoder.decode(&event); });
    }
};

// Every decoder whose row in plugins/boards.cmake has TYPED (BankDecoderList.h).
TYPED_TEST_SUITE(PlainBankDecoder, PlainDecoders);

// Ports are checked before Init(), properties after it. The names must come out of the event in
// the facts' order, which is name order, and each property's data must be the address of the
// decoder's own container.
TYPED_TEST(PlainBankDecoder, RegistersPortsAndProperties) {
    const DecoderFacts& facts = TypeParam::Facts();
    using Decoder = typename TypeParam::Decoder;
    // Construction and destruction run inside the capture, so the decoder may write only its
    // "instantiated" and "deleted" lines; Init() and the port checks must write nothing.
    const std::string out = pftest::StdoutOf([&] {
        Decoder d(facts.names.node);
        boardtest::ExpectPlainDecoderPorts(d, facts.names.description, facts.names.output);
        d.Init();
        const FlowEvent& e = *d.CurrentFlowEvent();
        std::vector<std::string> names;
        for (const auto& [name, p] : e) names.push_back(name);
        std::vector<std::string> expected;
        for (const PropertySpec& x : facts.properties) expected.push_back(x.name);
        ASSERT_EQ(names, expected);
        for (const PropertySpec& x : facts.properties) {
            const FlowProperty& p = e.properties.at(x.name);
            EXPECT_EQ(p.type, x.type) << x.name;
            EXPECT_EQ(p.binning.min, x.min) << x.name;
            EXPECT_EQ(p.binning.max, x.max) << x.name;
            EXPECT_EQ(p.binning.bins, x.bins) << x.name;
        }
        for (const auto& [name, data] : TypeParam::Containers(d))
            EXPECT_EQ(e.properties.at(name).data, data) << name;
    });
    EXPECT_EQ(out, std::string(facts.names.node) + " instantiated\n" + facts.names.node + " deleted\n");
}

// Wiring the catcher must deliver nothing. A valid small bank is decoded silently and sends the
// decoder's own flow event exactly once, printing as facts.text.
TYPED_TEST(PlainBankDecoder, SendsItsFlowEventForABank) {
    const DecoderFacts& facts = TypeParam::Facts();
    typename TestFixture::Fixture f;
    EXPECT_TRUE(f.catcher.events.empty()) << "wiring announces nothing";
    TMidasEvent event = TestFixture::SmallEvent();
    EXPECT_EQ(TestFixture::Decode(f.decoder, event), "");
    ASSERT_EQ(f.catcher.events.size(), 1u);
    EXPECT_EQ(f.catcher.events[0], f.decoder.CurrentFlowEvent());
    EXPECT_EQ(f.catcher.texts[0], facts.text);
}

// Each miss first decodes a full small bank, so the event holds values, then must send nothing and
// leave the event printing as textWithoutBank.
TYPED_TEST(PlainBankDecoder, EventWithoutTheBankSendsNothing) {
    const DecoderFacts& facts = TypeParam::Facts();
    typename TestFixture::Fixture f;
    const std::string bank = facts.names.bank;
    // Changes only the fourth character: "ABCD" gives "ABCX", and "ABCX" gives "ABCY", so the
    // result always differs from the bank.
    const std::string fourthDiffers = bank.substr(0, 3) + (bank[3] == 'X' ? 'Y' : 'X');
    struct Miss {
        const char* name;
        std::string bank;
        TMidasEvent event;
    };
    std::vector<Miss> misses;
    misses.push_back({"other bank only", bank, MakeEvent({Dwords("OTHR", facts.words)})});
    misses.push_back({"no banks", bank, MakeEvent({})});
    misses.push_back({"empty bank", bank, MakeEvent({Dwords(bank, {})})});
    // The event holds the bank, but an empty name must match nothing.
    misses.push_back({"empty bank name", "", TestFixture::SmallEvent()});
    misses.push_back({"name differs in the fourth character", fourthDiffers, TestFixture::SmallEvent()});
    misses.push_back(
        {"bank differs in the fourth character", bank, MakeEvent({Dwords(fourthDiffers, facts.words)})});
    std::size_t sent = 0;
    for (Miss& m : misses) {
        SCOPED_TRACE(m.name);
        // The real bank is restored before every case, since the previous case may have set
        // another name.
        ASSERT_TRUE(f.decoder.SetInput("bank", bank));
        TMidasEvent full = TestFixture::SmallEvent();
        TestFixture::Decode(f.decoder, full);
        ASSERT_EQ(f.catcher.events.size(), ++sent);
        ASSERT_TRUE(f.decoder.SetInput("bank", m.bank));
        EXPECT_EQ(TestFixture::Decode(f.decoder, m.event), "");
        EXPECT_EQ(f.catcher.events.size(), sent);
        EXPECT_EQ(f.decoder.CurrentFlowEvent()->str(), facts.textWithoutBank);
    }
    // Only the first four characters of the name are looked up.
    ASSERT_TRUE(f.decoder.SetInput("bank", bank + "-module-block"));
    // The lookup ignores the characters after the fourth, so this long name still finds the small
    // bank.
    TMidasEvent full = TestFixture::SmallEvent();
    TestFixture::Decode(f.decoder, full);
    ASSERT_EQ(f.catcher.events.size(), sent + 1);
    EXPECT_EQ(f.catcher.texts.back(), facts.text);
}

// For a small bank of three words under TID_BYTE, the bytes are 12 + 3 = 15 and the message reads
// "declares 15 elements in 15 bytes; only 3 whole 32-bit words decoded". Under TID_WORD it is 14
// bytes and 7 elements.
TYPED_TEST(PlainBankDecoder, NeverReadsPastABankWhateverItsType) {
    const DecoderFacts& facts = TypeParam::Facts();
    // The small bank's words followed by a partial word of 0xFF bytes, declared as 8- or 16-bit
    // elements: the decoder takes the whole words only. The event buffer ends with the bank, so an
    // over-read is caught by the address sanitizer; a partial word read as a word would show.
    struct Case {
        // The MIDAS type the bank is declared with, the byte size of one element of it, and how
        // many 0xFF bytes follow the words.
        std::uint32_t type;
        std::size_t elementSize;
        std::size_t tail;
    };
    const std::string name = facts.names.node;
    const std::string bank = facts.names.bank;
    const std::vector<std::uint32_t>& words = facts.words;
    for (const Case& c :
         {Case{TID_WORD, 2, 2}, Case{TID_SHORT, 2, 2}, Case{TID_BYTE, 1, 3}, Case{TID_CHAR, 1, 1}})
        for (bool bank32 : {false, true}) {
            // Both the 16-bit and the 32-bit bank-header layouts are tried, since they place the
            // bank data differently.
            SCOPED_TRACE("type " + std::to_string(c.type) + (bank32 ? ", 32-bit headers" : ""));
            typename TestFixture::Fixture f;
            std::vector<std::uint8_t> bytes = BytesOf(words);
            bytes.insert(bytes.end(), c.tail, 0xFF);
            TMidasEvent event = MakeEvent({boardtest::Bytes(bank, c.type, bytes)}, bank32);
            EXPECT_EQ(TestFixture::Decode(f.decoder, event),
                      name + ": bank " + bank + " declares " + std::to_string(bytes.size() / c.elementSize) +
                          " elements in " + std::to_string(bytes.size()) + " bytes; only " +
                          std::to_string(words.size()) + " whole 32-bit words decoded\n");
            // The message is only a warning: the whole words are still decoded and sent, and the
            // text equals the plain small bank's, so the tail bytes were ignored.
            ASSERT_EQ(f.catcher.events.size(), 1u);
            EXPECT_EQ(f.catcher.texts[0], facts.text);
        }
    // Fewer than four bytes hold no word: nothing is decoded or sent.
    typename TestFixture::Fixture f;
    // Three bytes give no whole word, so the warning is still written but no flow event is sent.
    TMidasEvent three = MakeEvent({boardtest::Bytes(bank, TID_BYTE, {1, 2, 3})}, /*bank32=*/true);
    EXPECT_EQ(TestFixture::Decode(f.decoder, three),
              name + ": bank " + bank +
                  " declares 3 elements in 3 bytes; only 0 whole 32-bit words decoded\n");
    EXPECT_TRUE(f.catcher.events.empty());
}

// A plain decoder adopts every flow event delivered to input 0, with or without the
// definition-pass flag. Adopting it makes that event the current one and adds the decoder's
// properties to it, pointing at its own containers. The properties an adopted event already has
// are kept.
TYPED_TEST(PlainBankDecoder, AdoptsEachGivenFlowEventInTurnAndKeepsItsProperties) {
    const DecoderFacts& facts = TypeParam::Facts();
    typename TestFixture::Fixture f;
    FlowEvent first, second;
    int other = 42;
    second["Other"] = FlowProperty(pf::kInt, FlowBinning(), &other);
    second.definitionPass = true; // adopted in a definition pass or not
    const std::size_t own = facts.properties.size();
    for (FlowEvent* shared : {&first, &second}) {
        SCOPED_TRACE(shared == &first ? "first" : "second");
        EXPECT_EQ(f.Adopt(*shared), "");
        EXPECT_EQ(f.decoder.CurrentFlowEvent(), shared);
        for (const auto& [name, data] : TypeParam::Containers(f.decoder))
            EXPECT_EQ(shared->properties.at(name).data, data) << name << " is made at adoption";
    }
    // Cleared so that the later decode is printed as values, not as a definition pass.
    second.definitionPass = false;
    // Adopting the second event leaves the first one with its own properties only.
    EXPECT_EQ(first.properties.size(), own);
    EXPECT_EQ(second.properties.size(), own + 1);
    EXPECT_EQ(second.properties.at("Other").data, &other);
    EXPECT_TRUE(f.catcher.events.empty()) << "adopting sends nothing";

    // The bank fills and sends the last adopted event, and the foreign property is printed among
    // the decoder's lines in name order.
    TMidasEvent event = TestFixture::SmallEvent();
    TestFixture::Decode(f.decoder, event);
    ASSERT_EQ(f.catcher.events.size(), 1u);
    EXPECT_EQ(f.catcher.events[0], &second);
    EXPECT_EQ(second.properties.size(), own + 1);
    EXPECT_EQ(f.catcher.texts[0], WithLine(facts.text, "Other", "42"));
    // A null event leaves the last adopted event current.
    PFBase::Deliver(&f.decoder, 0, nullptr);
    EXPECT_EQ(f.decoder.CurrentFlowEvent(), &second) << "a null event is not adopted";
}

// No Init() here: decode() must build the properties itself before filling them, or the text would
// lack lines.
TYPED_TEST(PlainBankDecoder, DecodeWithoutInitMakesThePropertiesFirst) {
    const DecoderFacts& facts = TypeParam::Facts();
    typename TypeParam::Decoder decoder(facts.names.node);
    Catcher catcher;
    decoder.SetInput("bank", facts.names.bank);
    decoder.AddReceiver(0, &catcher, 0);
    TMidasEvent event = TestFixture::SmallEvent();
    decoder.decode(&event);
    ASSERT_EQ(catcher.texts.size(), 1u);
    EXPECT_EQ(catcher.texts[0], facts.text);
}

TYPED_TEST(PlainBankDecoder, DescribeListsInputsAndOutputs) {
    const DecoderFacts& facts = TypeParam::Facts();
    boardtest::ExpectDescribed(facts.names.plugin,
                               {facts.names.description, "FlowEvent", "event", "bank",
                                "Alternative flow event, generated by FlowEventGenerator.",
                                "Midas event from MidasOnline or -File", "Four-characters MIDAS bank name.",
                                "fevent", facts.names.output});
}

// ---- The decoders whose banks the shared real runs hold ----

template <class Traits> class RealRunBankDecoder : public ::testing::Test {};

// The rows with TYPED ... REAL_RUNS.
TYPED_TEST_SUITE(RealRunBankDecoder, RealRunDecoders);

// For each real run, counts in process the events holding the bank and the words the traits say
// are reported. Then pfhost, running the whole file through the decoder into a counter, must count
// exactly those events and print the report text exactly that many times.
TYPED_TEST(RealRunBankDecoder, WholeFileThroughThePipeline) {
    const DecoderFacts& facts = TypeParam::Facts();
    for (const char* run : {"run00575.mid.gz", "run00626.mid.gz"}) {
        SCOPED_TRACE(run);
        PF_REQUIRE_REAL_DATA(run);
        const auto file = pftest::RealDataDir() / run;
        std::size_t withBank = 0, reported = 0;
        ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
            auto words = boardtest::BankWords(e, facts.names.bank);
            if (words.empty()) return;
            ++withBank;
            for (std::uint32_t w : words) reported += TypeParam::Reported(w);
        }));
        // The run must hold the bank in more than a thousand events, so the comparison covers many
        // events.
        ASSERT_GT(withBank, 1000u);
        const std::string out = boardtest::RunWholeFile(file, facts.names.plugin, facts.names.bank, withBank);
        EXPECT_EQ(boardtest::Count(out, TypeParam::kReport), reported);
    }
}

// ---- The chaining variant of the base ----

/// A chaining decoder with two flow-event outputs around one of another type; its word loop keeps
/// the bank's words.
class ChainDecoder : public boards::BankDecoder {
public:
    // Output order matters to the tests: 0 and 2 carry flow events, 1 carries an int, so wiring by
    // index exercises an output of another type between them.
    explicit ChainDecoder(const std::string& name) : BankDecoder(name, Adoption::kChaining) {
        AddFlowEventInput("fevent");
        AddEventInput();
        AddBankInput();
        outputs.emplace_back("fevent", pf::kFlowEvent, "first");
        outputs.emplace_back("count", pf::kInt, "words decoded");
        outputs.emplace_back("copy", pf::kFlowEvent, "second");
    }
    // Adds Words to whichever event BeginProperties() gives, the decoder's own or an adopted one;
    // `inits` counts the calls, so a test can see that adoption runs Init() again.
    void Init() override {
        FlowEvent& event = BeginProperties();
        event["Words"] = FlowProperty(pf::kVectorInt, FlowBinning(), &words_);
        ++inits;
    }
    int inits = 0;

private:
    void ClearValues() override { words_.clear(); }
    void DecodeWords(const boards::BankWords& words) override {
        // Each 32-bit word is cast to int and appended to the container behind the Words property.
        for (std::size_t i = 0; i < words.size(); ++i) words_.push_back(static_cast<int>(words[i]));
    }
    std::vector<int> words_;
};

/// Records what reaches its inputs, in order.
class Recorder : public PFBase {
public:
    // The text is printed at delivery, because the event is shared and later refilled or extended.
    struct Seen {
        std::string input;
        const FlowEvent* event;
        bool definitionPass;
        std::string text;
    };
    Recorder() : PFBase(nullptr, "recorder") {
        inputs.emplace_back("first", pf::handler<&Recorder::takeFirst>(), pf::kFlowEvent, "flow events");
        inputs.emplace_back("count", pf::handler<&Recorder::takeCount>(), pf::kInt, "numbers");
        inputs.emplace_back("second", pf::handler<&Recorder::takeSecond>(), pf::kFlowEvent, "flow events");
    }
    void takeFirst(FlowEvent* event) {
        seen.push_back({"first", event, event->definitionPass, event->str()});
    }
    // The int input carries no event, so only the input name is kept.
    void takeCount(int*) { seen.push_back({"count", nullptr, false, ""}); }
    void takeSecond(FlowEvent* event) {
        seen.push_back({"second", event, event->definitionPass, event->str()});
    }

    /// Each delivery as "input:pass" or "input:event".
    std::vector<std::string> Inputs() const {
        std::vector<std::string> out;
        for (const Seen& s : seen) out.push_back(s.input + (s.definitionPass ? ":pass" : ":event"));
        return out;
    }
    std::vector<Seen> seen;
};

/// A chaining decoder, initialised, with its outputs wired to the like-named inputs of a recorder.
struct Chain {
    // Init() runs before wiring, so each announced event already holds Words. Output o goes to
    // recorder input o, so the int output reaches the count input.
    ChainDecoder decoder{"chain"};
    Recorder recorder;
    Chain() {
        decoder.SetInput("bank", "WRDS");
        decoder.Init();
        for (int o = 0; o < 3; ++o) EXPECT_TRUE(decoder.AddReceiver(o, &recorder, o));
    }
};

} // namespace banktest

using namespace banktest;

// Of the three wires made by Chain, only the two flow-event outputs announce anything.
TEST(BankDecoderChaining, AnnouncesItsEventToEachNewFlowEventReceiver) {
    Chain c;
    // The int output receives no flow event; each flow-event output announces the decoder's own event.
    EXPECT_EQ(c.recorder.Inputs(), (std::vector<std::string>{"first:pass", "second:pass"}));
    for (const Recorder::Seen& s : c.recorder.seen) {
        EXPECT_EQ(s.event, c.decoder.CurrentFlowEvent());
        EXPECT_EQ(s.text, "Words:\tvector<int>\n") << "announced in a definition pass";
    }
    // The announcement leaves the flag cleared on the decoder's own event.
    EXPECT_FALSE(c.decoder.CurrentFlowEvent()->definitionPass);
    // A refused wire delivers nothing.
    EXPECT_FALSE(c.decoder.AddReceiver(0, &c.recorder, 0));
    EXPECT_FALSE(c.decoder.AddReceiver(0, &c.recorder, 7));
    EXPECT_EQ(c.recorder.seen.size(), 2u);
    // The announcement ends with the pass cleared, whatever the flag was before.
    Recorder late;
    // Set beforehand to show that the flag is cleared after the announcement even when it was
    // already true.
    c.decoder.CurrentFlowEvent()->definitionPass = true;
    EXPECT_TRUE(c.decoder.AddReceiver(2, &late, 2));
    EXPECT_EQ(late.Inputs(), std::vector<std::string>{"second:pass"});
    EXPECT_FALSE(c.decoder.CurrentFlowEvent()->definitionPass);
}

TEST(BankDecoderChaining, AdoptsOnlyInADefinitionPassAndPassesTheEventOn) {
    Chain c;
    c.recorder.seen.clear();
    FlowEvent* own = c.decoder.CurrentFlowEvent();
    FlowEvent shared;
    short other = 7;
    shared["Other"] = FlowProperty(pf::kShort, FlowBinning(), &other);

    PFBase::Deliver(&c.decoder, 0, &shared); // not a definition pass: ignored
    EXPECT_EQ(c.decoder.CurrentFlowEvent(), own);
    EXPECT_EQ(shared.properties.size(), 1u);
    EXPECT_TRUE(c.recorder.seen.empty());

    // Delivered as a definition pass, the shared event is adopted: Init() runs again (a second
    // time in all), adds Words to it, and the event is passed on over outputs 0 and 2 only.
    AnnounceFlowEvent(shared, &c.decoder, 0);
    EXPECT_EQ(c.decoder.CurrentFlowEvent(), &shared);
    EXPECT_EQ(c.decoder.inits, 2);
    ASSERT_EQ(c.recorder.Inputs(), (std::vector<std::string>{"first:pass", "second:pass"}))
        << "sent on every flow-event output, in output order";
    for (const Recorder::Seen& s : c.recorder.seen) {
        EXPECT_EQ(s.event, &shared);
        // The foreign Other sorts before Words, and both print as types because this is a
        // definition pass.
        EXPECT_EQ(s.text, "Other:\tshort\nWords:\tvector<int>\n");
    }

    // The adopted event is what new receivers are told of and what a decoded bank fills.
    Recorder late;
    EXPECT_TRUE(c.decoder.AddReceiver(0, &late, 0));
    ASSERT_EQ(late.seen.size(), 1u);
    EXPECT_EQ(late.seen[0].event, &shared);
    TMidasEvent event = MakeEvent({Dwords("WRDS", {5, 6})});
    c.decoder.decode(&event);
    EXPECT_EQ(late.Inputs(), (std::vector<std::string>{"first:pass", "first:event"}));
    // Decoding the words 5 and 6 fills Words in the adopted event, next to the foreign value 7.
    EXPECT_EQ(late.seen[1].text, "Other:\t7\nWords:\t   5    6 \n");
    EXPECT_EQ(c.recorder.Inputs().back(), "first:event")
        << "a decoded bank goes out on the first output only";

    // A null delivery keeps the adopted event.
    PFBase::Deliver(&c.decoder, 0, nullptr);
    EXPECT_EQ(c.decoder.CurrentFlowEvent(), &shared);
}

// Wiring a to b makes b adopt a's event. b to a and a's second output to b then close a loop,
// which must end, leaving both nodes on one event whose Words, added under the same name, is a
// single property.
TEST(BankDecoderChaining, WiringLoopEnds) {
    const std::string out = pftest::StdoutOf([&] {
        ChainDecoder a("a"), b("b");
        a.Init();
        b.Init();
        EXPECT_TRUE(a.AddReceiver(0, &b, 0));
        EXPECT_EQ(b.CurrentFlowEvent(), a.CurrentFlowEvent());
        EXPECT_TRUE(b.AddReceiver(0, &a, 0));
        EXPECT_TRUE(a.AddReceiver(2, &b, 0));
        EXPECT_EQ(a.CurrentFlowEvent(), b.CurrentFlowEvent());
        EXPECT_EQ(a.CurrentFlowEvent()->properties.size(), 1u);
    });
    // Only the destructor lines appear, b before a, the reverse of declaration order.
    EXPECT_EQ(out, "b deleted\na deleted\n");
}

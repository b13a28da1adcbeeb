// The event identifier filter: outputs made from the list, routing, the node's size, and its
// outputs wired in a pfhost graph after the parameter that makes them.
#include "BoardTestSupport.h"
#include <pulseflow/plugins/midas-event-filter/MidasSplitter.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mw = midaswriter;

namespace {

/// Records which of its inputs received which event.
class Taker : public PFBase {
public:
    // Three pointer inputs named a, b and c, all bound to take; the input index given to
    // AddReceiver picks which of them an output feeds.
    Taker() : PFBase(nullptr, "taker") {
        for (const char* name : {"a", "b", "c"})
            inputs.emplace_back(name, pf::handler<&Taker::take>(), pf::kPointer, "events");
    }
    // currentInput is read during the call, so each entry pairs the index of the input the event
    // came in on with the event pointer, and got keeps the order of arrival.
    void take(TMidasEvent* event) { got.emplace_back(currentInput, event); }
    std::vector<std::pair<int, TMidasEvent*>> got;
};

TMidasEvent EventOfId(std::uint16_t id) {
    // One DWORD bank keeps the data area non-empty, and only the header's event id is then
    // overwritten, so the same payload can carry any id a routing case needs.
    TMidasEvent event = boardtest::MakeEvent({boardtest::Dwords("ADC0", {1})});
    event.GetEventHeader()->fEventId = id;
    return event;
}

std::vector<std::string> OutputNames(const PFBase& node) {
    std::vector<std::string> names;
    for (const auto& out : node.outputs) names.push_back(out.name);
    return names;
}

} // namespace

TEST(MidasEventFilter, RegistersItsInputsAndNoOutputs) {
    std::string out = pftest::StdoutOf([] {
        MidasSplitter s("filter");
        EXPECT_EQ(s.GetDescription(), "");
        EXPECT_EQ(boardtest::Ports(s.inputs),
                  (std::vector<std::string>{"event|18|Midas event to split", "IDs|21|Event ID selection"}));
        EXPECT_TRUE(s.outputs.empty());
    });
    EXPECT_EQ(out, "filter instantiated\nfilter deleted\n");
}

TEST(MidasEventFilter, MakesOneOutputPerIdentifierAndFitsItsSize) {
    struct Case {
        const char* ids;
        std::vector<std::string> outputs;
        int height;
    };
    // Repeated ids get an output each, and names keep the text as written, so 32768 and -4 give
    // ID32768 and ID-4. The expected height grows by 20 per output beyond two: 68 for none or two,
    // 88 for three and 128 for five. The width stays 120.
    const std::vector<Case> cases = {
        {"1 2 1", {"ID1", "ID2", "ID1"}, 88},
        {"", {}, 68},
        {"1 2 3 4 5", {"ID1", "ID2", "ID3", "ID4", "ID5"}, 128},
        {"32768 -4", {"ID32768", "ID-4"}, 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids);
        MidasSplitter s("filter");
        // A first list of six outputs is set so that each case shows a new list replacing every
        // old output rather than adding to them.
        ASSERT_TRUE(s.SetInput("IDs", "7 8 9 10 11 12")) << "outputs made before";
        ASSERT_TRUE(s.SetInput("IDs", c.ids));
        EXPECT_EQ(OutputNames(s), c.outputs);
        for (const auto& out : s.outputs) {
            EXPECT_EQ(out.pf_type, pf::kPointer);
            EXPECT_EQ(out.description, "");
            EXPECT_EQ(pf::CppTypeName(out.Carries()), "TMidasEvent");
        }
        EXPECT_EQ(s.Width(), 120);
        EXPECT_EQ(s.Height(), c.height);
    }
}

TEST(MidasEventFilter, RoutesEventsByIdentifier) {
    MidasSplitter s("filter");
    Taker t;
    // The outputs are 0 ID1, 1 ID2, 2 ID1, 3 ID-1 and 4 ID32768. Output 3 is left unwired, and
    // outputs 1 and 4 both go to input 1.
    s.SetInput("IDs", "1 2 1 -1 32768");
    ASSERT_TRUE(s.AddReceiver(0, &t, 0));
    ASSERT_TRUE(s.AddReceiver(1, &t, 1));
    ASSERT_TRUE(s.AddReceiver(2, &t, 2));
    ASSERT_TRUE(s.AddReceiver(4, &t, 1));

    struct Case {
        std::uint16_t id;
        std::vector<int> inputs;
    };
    const std::vector<Case> cases = {
        {1, {0, 2}},                          // outputs 0 and 2, in that order
        {2, {1}},      {3, {}}, {0xFFFF, {}}, // -1 never matches
        {0x8000, {1}},                        // begin of run
    };
    // Traced: id 1 matches outputs 0 and 2, so it reaches inputs 0 then 2. Id 2 takes output 1 to
    // input 1. Id 0x8000 equals 32768, so it leaves on output 4 for input 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        t.got.clear();
        TMidasEvent event = EventOfId(c.id);
        const std::uint32_t size = event.GetDataSize();
        s.processEvent(&event);
        std::vector<int> inputs;
        // Each receiver must get the very pointer passed in, and the event's id and data size must
        // be unchanged afterwards, so routing neither copies nor edits the event.
        for (const auto& [input, e] : t.got) {
            inputs.push_back(input);
            EXPECT_EQ(e, &event);
        }
        EXPECT_EQ(inputs, c.inputs);
        EXPECT_EQ(event.GetEventId(), c.id);
        EXPECT_EQ(event.GetDataSize(), size);
    }
}

TEST(MidasEventFilter, NewListDropsTheWiresOfTheOldOutputs) {
    MidasSplitter s("filter");
    Taker t;
    s.SetInput("IDs", "1 2");
    ASSERT_TRUE(s.AddReceiver(1, &t, 0));
    ASSERT_EQ(t.GetSenders().size(), 1u);
    // Output 1 was ID2 and the new list again makes an ID2, yet the wire is gone: the taker lists
    // no senders, and an id-2 event reaches nobody.
    s.SetInput("IDs", "2");
    EXPECT_TRUE(t.GetSenders().empty());
    TMidasEvent event = EventOfId(2);
    s.processEvent(&event);
    EXPECT_TRUE(t.got.empty());
}

class MidasEventFilterGraph : public testing::Test {
protected:
    void SetUp() override {
        // Events of ids 1, 2, 1, 5, 2, 1 between begin and end of run.
        mw::FileWriter writer(file.string());
        writer.writeBeginRun(7, 1700000000, mw::OdbXml(7, 1700000000));
        mw::EventBuilder event;
        event.addBank("ADC0", TID_DWORD, std::vector<std::uint32_t>{1});
        std::uint32_t serial = 0;
        for (std::uint16_t id : {1, 2, 1, 5, 2, 1}) {
            writer.write(event, id, 1, serial, 1700000000 + serial);
            ++serial;
        }
        writer.writeEndRun(7, 1700000100, mw::OdbXml(7, 1700000000, {}, 1700000100));
        writer.close();
    }
    std::string graph(const std::string& wires) const {
        // The IDs parameter makes outputs ID1 and ID2. The case's wires are appended after the
        // fixed wire from the source, and only src is run.
        return "nodes:\n"
               "  - name: src\n    plugin: midas-file-source\n"
               "  - name: filter\n    plugin: midas-event-filter\n    params: { IDs: [1, 2] }\n"
               "  - name: ones\n    plugin: counter\n"
               "  - name: twos\n    plugin: counter\n"
               "wires:\n  - src.event -> filter.event\n" +
               wires + "run: [src]\n";
    }
    pftest::TempDir dir;
    std::filesystem::path file = dir / "ids.mid";
};

TEST_F(MidasEventFilterGraph, OutputsMadeByTheListAreWiredAfterIt) {
    auto r = boardtest::RunGraphOnFile(dir.path(),
                                       graph("  - filter.ID1 -> ones.in\n  - filter.ID2 -> twos.in\n"), file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // ID1 occurs three times and ID2 twice among the six events, hence the counts 3 and 2.
    EXPECT_NE(r.out.find("ones: 3\ntwos: 2\n"), std::string::npos) << r.out;
}

TEST_F(MidasEventFilterGraph, WireToAnOutputTheListDoesNotMakeIsAnError) {
    auto r = boardtest::RunGraphOnFile(dir.path(), graph("  - filter.ID3 -> ones.in\n"), file);
    // The list makes only ID1 and ID2, so wiring ID3 makes the host exit with code 2 and name the
    // outputs that do exist.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("node \"filter\" has no output \"ID3\" (outputs: ID1, ID2)"), std::string::npos)
        << r.err;
}

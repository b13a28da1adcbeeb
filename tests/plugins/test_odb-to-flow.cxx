// odb-to-flow: mapping inputs and texts, one flow event per ODB text, failures, properties that
// never point at released storage, real XML and JSON ODBs, and a graph from a real run.
#include <pulseflow/plugins/odb-to-flow/MidasODBToFE.h>
#include <pulseflow/testing/OdbTestData.h>

#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

/// Counts the flow events it receives.
class Receiver : public PFBase {
public:
    // Input 0 of the receiver takes flow events. The fixture connects the node's output 0 to it.
    Receiver() : PFBase(nullptr, "receiver") {
        inputs.emplace_back("fevent", pf::handler<&Receiver::receive>(), pf::kFlowEvent, "");
    }
    // Keeps only a count and the last pointer. Tests compare `last` with `&node->Event()`, which
    // shows the node sends its own event object.
    void receive(FlowEvent* event) {
        ++count;
        last = event;
    }
    int count = 0;
    FlowEvent* last = nullptr;
};

/// A node named "odb" with a receiver behind it; console lines are captured.
struct Fixture : testing::Test {
    Fixture() {
        // The constructor writes "odb instantiated". Capturing it keeps that line out of the
        // checked output, so Process returns only what one delivery writes.
        pftest::StdoutOf([&] { node = std::make_unique<MidasODBToFE>("odb"); });
        node->AddReceiver(0, &receiver, 0);
    }
    // The node is reset in the destructor body, while `receiver` is still alive. Members are
    // destroyed in reverse order, so `receiver`, declared later, would otherwise go first.
    ~Fixture() override {
        pftest::StdoutOf([&] { node.reset(); });
    }
    /// Creates the mapping inputs and sets each from its text.
    void Map(const std::vector<std::string>& texts) {
        // Builds the names with a leading space, one per text: two texts give " m0 m1". Input 1
        // then creates the mapping inputs from index 2, so text i is set on input i + 2. Calling
        // Map again with the same count sets the same names again, which lets a loop rebind input
        // 2 on every pass.
        std::string names;
        for (std::size_t i = 0; i < texts.size(); ++i) names += " m" + std::to_string(i);
        ASSERT_TRUE(node->SetInput(1, names));
        for (std::size_t i = 0; i < texts.size(); ++i)
            ASSERT_TRUE(node->SetInput(static_cast<int>(i) + 2, texts[i]));
    }
    /// Delivers one ODB text; returns what the node wrote.
    std::string Process(const std::string& text) {
        // `processODB` takes a mutable `char*`, so the text is copied into a string whose `data()`
        // is writable.
        std::string copy = text;
        return pftest::StdoutOf([&] { node->processODB(copy.data()); });
    }
    // `at` throws for a name that no mapping text has created, which makes a test fail instead of
    // reading a default property.
    FlowProperty& Property(const std::string& name) { return node->Event().properties.at(name); }
    /// The property as the flow-event printer writes it.
    std::string Printed(const std::string& name) {
        std::ostringstream os;
        os << Property(name);
        return os.str();
    }

    // One expected mapping: the text, the pf type the property must take, and the text the
    // flow-event printer must write for it.
    struct RealCase {
        std::string mapping;
        int type;
        std::string printed;
    };
    /// Maps `cases` and then `unsupported` (a key of a type without values), delivers `odb` and
    /// checks each property's type and printed value.
    void ExpectMapped(const std::string& odb, const std::vector<RealCase>& cases,
                      const std::string& unsupported) {
        std::vector<std::string> texts;
        for (const RealCase& c : cases) texts.push_back(c.mapping);
        texts.push_back(unsupported);
        Map(texts);
        // The unsupported key is mapped last. The LINK message is the only expected line, so every
        // key in `cases` must resolve in `odb`.
        EXPECT_EQ(Process(odb), "odb: MIDAS ODB type LINK not supported\n");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // PropertyNames follows mapping order, and `cases` were mapped first and in order, so
            // index `i` names the property of `cases[i]`.
            const std::string name = node->PropertyNames()[i];
            SCOPED_TRACE(name);
            EXPECT_EQ(Property(name).type, cases[i].type);
            EXPECT_EQ(Printed(name), cases[i].printed);
        }
    }

    std::unique_ptr<MidasODBToFE> node;
    Receiver receiver;
};

} // namespace

TEST(MidasODBToFE, RegistersInputsAndOutputAndWritesItsLines) {
    std::string out = pftest::StdoutOf([] {
        MidasODBToFE node("map");
        // Init writes the "initialized." line and Reset writes nothing, as the expected output
        // shows.
        EXPECT_EQ(node.GetDescription(), "Maps values from the MIDAS ODB to FlowProperties.");
        EXPECT_EQ(
            odbtest::Ports(node.inputs),
            (std::vector<std::string>{"odb|13|The MIDAS ODB string. This triggers the output.",
                                      "inputs|26|Names of the inputs to be created. Each one represents a "
                                      "ODB/FlowProperty mapping."}));
        EXPECT_EQ(odbtest::Ports(node.outputs),
                  std::vector<std::string>{"fevent|100|The resulting Flow Event"});
        node.Init();
        node.Reset();
    });
    EXPECT_EQ(out, "map instantiated\nmap initialized.\nmap deleted\n");
}

// Two fixed inputs come first, so three names give 5 inputs, with the mapping inputs at indices 2
// to 4. A mapping input that was never set has an empty property name and an empty path. That is
// why setting only input 3 gives {"", "G", ""}.
TEST_F(Fixture, InputsMakesOneMappingInputPerName) {
    ASSERT_TRUE(node->SetInput("inputs", "run gains flag"));
    ASSERT_EQ(node->inputs.size(), 5u);
    const char* names[] = {"run", "gains", "flag"};
    for (int i = 0; i < 3; ++i) {
        const PFBase::Input& in = node->inputs[static_cast<std::size_t>(i) + 2];
        EXPECT_EQ(in.name, names[i]);
        EXPECT_EQ(in.pf_type, pf::kString);
        EXPECT_EQ(in.description, "Syntax: <FlowProperty> = <Midas ODB path>");
    }
    ASSERT_TRUE(node->SetInput(3, "G = /Det/Gains[*]"));
    EXPECT_EQ(node->PropertyNames(), (std::vector<std::string>{"", "G", ""}));
    EXPECT_EQ(node->Queries()[1].path, "/Det/Gains[*]");
    EXPECT_EQ(node->Queries()[0].path, "");
}

TEST_F(Fixture, MappingTextsBindThePropertyToTheKey) {
    // Each variant must give the same query: surrounding whitespace including tab and CRLF, a
    // doubled '=', quotes around the path, and repeated slashes are all accepted. An empty output
    // from Process means the key resolved without a message.
    for (const char* text : {"E = /Det/Run", "E=/Det/Run", "E == /Det/Run", " \tE\t=\t /Det/Run \r\n",
                             "E = \"/Det/Run\"", "E = //Det///Run"}) {
        SCOPED_TRACE(text);
        Map({text});
        EXPECT_EQ(node->Queries()[0].xpath, R"(/odb/dir[@name="Det"]/key[@name="Run"])");
        EXPECT_EQ(Process(odbtest::kXml), "");
        EXPECT_EQ(Property("E").type, pf::kInt);
        EXPECT_EQ(*static_cast<int*>(Property("E").data), 1234);
    }
    // A path may contain spaces. Here the same run value, 1234, is read from the JSON layout.
    Map({"R = /Runinfo/Run number"});
    Process(odbtest::kJson);
    EXPECT_EQ(*static_cast<int*>(Property("R").data), 1234);
}

TEST_F(Fixture, MalformedMappingTextsAreIgnored) {
    Map({"E = /Det/Run"});
    // Each of these texts is missing a name, a '=' or a path. Each one leaves the earlier binding
    // of E and its path unchanged, and none creates a property, so the map keeps one entry.
    for (const char* text : {"", "   ", "E /Det/Run", "E =", "E ==  \t", "E", "  E  "}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(node->SetInput(2, text));
        EXPECT_EQ(node->PropertyNames()[0], "E");
        EXPECT_EQ(node->Queries()[0].path, "/Det/Run");
    }
    EXPECT_EQ(node->Event().properties.size(), 1u);
}

TEST_F(Fixture, PropertiesTakeTheKeysTypeAtTheFirstTextThatHasIt) {
    Map({"E = /Det/Run", "G = /Det/Gains[*]", "F = /Det/Flags[*]"});
    // Before any ODB text arrives, each property already exists as an unbound pointer, with
    // kPointer type and null data.
    for (const char* name : {"E", "G", "F"}) {
        EXPECT_EQ(Property(name).type, pf::kPointer);
        EXPECT_EQ(Property(name).data, nullptr);
    }
    Process(odbtest::kXml);
    EXPECT_EQ(Property("E").type, pf::kInt);
    // The property's data points at the query's own value storage, so later texts update the
    // property without rebinding it.
    EXPECT_EQ(Property("E").data, node->Queries()[0].value);
    EXPECT_EQ(Property("G").type, pf::kVectorFloat);
    EXPECT_EQ(*static_cast<std::vector<float>*>(Property("G").data), (std::vector<float>{1.5f, 2.5f, -3.5f}));
    EXPECT_EQ(Property("F").type, pf::kVectorBool);
    EXPECT_EQ(receiver.last, &node->Event());
}

TEST_F(Fixture, EveryTextSendsOnceAndEveryFailureWritesALine) {
    // Three mapping inputs are created but only two are set. The third keeps an empty path, which
    // gives the "Could not resolve ODB path " line with nothing after it.
    ASSERT_TRUE(node->SetInput(1, "a b c"));
    ASSERT_TRUE(node->SetInput(2, "E = /Det/Run"));
    ASSERT_TRUE(node->SetInput(3, "N = /Det/Nope"));
    // An unknown key fails at node lookup. That differs from a text that does not parse, where
    // every query fails path resolution, as the next call shows.
    EXPECT_EQ(Process(odbtest::kXml), "odb: ODBQuery: Could not resolve node for ODB path /Det/Nope\n"
                                      "odb: ODBQuery: Could not resolve ODB path \n");
    EXPECT_EQ(receiver.count, 1);
    EXPECT_EQ(Process("<odb><dir"), "odb: ODBQuery: Could not resolve ODB path /Det/Run\n"
                                    "odb: ODBQuery: Could not resolve ODB path /Det/Nope\n"
                                    "odb: ODBQuery: Could not resolve ODB path \n");
    EXPECT_EQ(receiver.count, 2);
    // Even a null text sends the event, so the count rises by one for every call, whatever fails.
    pftest::StdoutOf([&] { node->processODB(nullptr); });
    EXPECT_EQ(receiver.count, 3);
    // The failed texts left the binding and the value of the first one.
    EXPECT_EQ(*static_cast<int*>(Property("E").data), 1234);
}

TEST_F(Fixture, DroppedMappingsLeaveUnboundProperties) {
    Map({"E = /Det/Run", "G = /Det/Gains[*]"});
    Process(odbtest::kXml);
    void* run = Property("E").data;
    // Shrinking to one name drops the second mapping input and its query. G's property stays in
    // the event but goes back to an unbound kPointer with null data, while E keeps the same
    // storage.
    ASSERT_TRUE(node->SetInput(1, "m0"));
    EXPECT_EQ(node->inputs.size(), 3u);
    EXPECT_EQ(node->Queries().size(), 1u);
    EXPECT_EQ(Property("G").data, nullptr);
    EXPECT_EQ(Property("G").type, pf::kPointer);
    EXPECT_EQ(Property("E").data, run);
    // Growing again keeps the mapping that stayed, in place.
    ASSERT_TRUE(node->SetInput(1, "m0 m1 m2 m3 m4 m5 m6 m7"));
    EXPECT_EQ(node->PropertyNames()[0], "E");
    EXPECT_EQ(node->Queries()[0].value, run);
    Process(odbtest::kJson);
    EXPECT_EQ(Property("E").data, run);
}

TEST_F(Fixture, KeyOfUnsupportedTypeUnbindsItsProperty) {
    Map({"E = /Det/Run"});
    Process(odbtest::kXml);
    ASSERT_NE(Property("E").data, nullptr);
    // A key of type LINK writes a message and unbinds the property, giving null data and kPointer
    // type. The next text with a supported key binds it again.
    EXPECT_EQ(Process("<odb><dir name=\"Det\"><key name=\"Run\" type=\"LINK\">/x</key></dir></odb>"),
              "odb: MIDAS ODB type LINK not supported\n");
    EXPECT_EQ(Property("E").data, nullptr);
    EXPECT_EQ(Property("E").type, pf::kPointer);
    Process(odbtest::kJson);
    EXPECT_EQ(*static_cast<int*>(Property("E").data), 1234);
}

TEST_F(Fixture, NewMappingTextUnbindsTheOldProperty) {
    Map({"E = /Det/Ints[0]"});
    Process(odbtest::kXml);
    // Replacing the text on input 2 renames the mapping. The old property E stays, unbound, and F
    // waits as kPointer until a text is processed.
    ASSERT_TRUE(node->SetInput(2, "F = /Det/Ints[*]"));
    EXPECT_EQ(Property("E").data, nullptr);
    EXPECT_EQ(Property("F").type, pf::kPointer);
    Process(odbtest::kXml);
    EXPECT_EQ(Property("F").type, pf::kVectorInt);
    EXPECT_EQ(*static_cast<std::vector<int>*>(Property("F").data), (std::vector<int>{-1, 0, 42}));
    EXPECT_EQ(Property("E").data, nullptr);
}

TEST_F(Fixture, MapsEverySupportedTypeOfTheRealK600Odb) {
    PF_REQUIRE_REAL_DATA("run00626_BOR_odb.xml");
    // Vectors print with padded elements, for example " 500  600 ". An indexed element such as
    // STOP[2] maps to a scalar kInt, not a vector.
    ExpectMapped(
        pftest::ReadFile(pftest::RealDataDir() / "run00626_BOR_odb.xml"),
        {
            {"Run = /Runinfo/Run number", pf::kInt, "626"},
            {"Check = /Programs/ODBEdit/Check interval", pf::kUInt32, "180000"},
            {"QDC = /Equipment/WireChamber/Variables/QDC0[0]", pf::kUInt32, "4194312192"},
            {"Id = /Equipment/Beamline/Common/Event ID", pf::kUInt16, "3"},
            {"Edge = /Equipment/WireChamber/Settings/V1190A_0/EdgeDetection", pf::kShort, "0"},
            {"Max = /History/Display/Default/Trigger rate/Maximum", pf::kFloat, "200"},
            {"Disk = /Logger/Channels/0/Statistics/Disk level", pf::kDouble, "0.0722223"},
            {"Required = /Programs/Logger/Required", pf::kBool, "1"},
            {"Client = /System/Clients/18482/Name", pf::kString, "ODBEdit"},
            {"Start = /System/Clients/16622/Transition START[*]", pf::kVectorInt, " 500  600 "},
            {"Factor = /History/Display/Default/Trigger rate/Factor[*]", pf::kVectorFloat, "   1    1 "},
            {"Stop = /System/Clients/16622/Transition STOP[2]", pf::kInt, "400"},
        },
        "Target = /Experiment/Status Items/Target");
}

TEST_F(Fixture, MapsEverySupportedTypeOfTheRealJsonOdb) {
    PF_REQUIRE_REAL_DATA("run00407sub0000.mid.lz4");
    const std::string odb = odbtest::RunText(pftest::RealDataDir() / "run00407sub0000.mid.lz4");
    // An empty text would make every case fail for a different reason, so the test stops here.
    ASSERT_FALSE(odb.empty());
    ExpectMapped(odb,
                 {
                     {"Run = /Runinfo/Run number", pf::kInt, "407"},
                     {"Timeout = /Experiment/ODB timeout", pf::kInt, "10000"},
                     {"Sysmsg = /Experiment/Buffer sizes/SYSMSG", pf::kUInt32, "100000"},
                     {"Id = /Equipment/MPMT-HighVoltage01/Common/Event ID", pf::kUInt16, "3"},
                     {"Size = /System/Buffers/SYSMSG/Size", pf::kDouble, "100000"},
                     {"Rpc = /Experiment/Security/Enable non-localhost RPC", pf::kBool, "1"},
                     {"Exp = /Experiment/Name", pf::kString, "hk"},
                     {"Wait = /Sequencer/State/Wait value", pf::kFloat, "0"},
                     {"Hv = /Equipment/MPMT-HighVoltage01/Variables/HV00[1]", pf::kFloat, "299.178"},
                     {"Rate = /Equipment/MPMT-HighVoltage01/Settings/Rate up[9]", pf::kInt, "15"},
                     {"Loop = /Sequencer/State/Loop start line[*]", pf::kVectorInt, "   0    0    0    0 "},
                     {"Hosts = /Experiment/Security/RPC hosts/Allowed hosts[0]", pf::kString, "localhost"},
                     {"Buttons = /Elog/Buttons[*]", pf::kVectorString, "  8h  24h   7d "},
                     {"Online = /Equipment/MPMT-HighVoltage01/Settings/Online[*]", pf::kVectorBool, ""},
                 },
                 "Boards = /Experiment/Status items/Number of MPMT boards");
    // The printer writes nothing for a bool vector, since its expected printed text is "". The
    // elements are therefore checked directly: 19 values, the first true and the second false.
    const auto& online = *static_cast<std::vector<bool>*>(Property("Online").data);
    ASSERT_EQ(online.size(), 19u);
    EXPECT_TRUE(online[0]);
    EXPECT_FALSE(online[1]);
}

TEST(MidasODBToFEGraph, MapsTheBeginOfRunOdbOfARealRun) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    pftest::TempDir dir;
    // Runs the odb-to-flow example graph on a real run, with `--set` replacing the source file.
    // The printed lines must match the values the XML test checks: run 626 and START " 500  600 ".
    const auto result = pftest::RunCommand(
        pftest::ShellQuote(pftest::PfhostPath().string()) + " run " +
        pftest::ShellQuote((pftest::SourceDir() / "examples" / "odb-to-flow.yaml").string()) +
        " --set src.file=" + pftest::ShellQuote((pftest::RealDataDir() / "run00626.mid.gz").string()));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Run:\t626\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Start:\t 500  600 \n"), std::string::npos) << result.out;
}

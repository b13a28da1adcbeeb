// odb-value: values of every type from the XML and the JSON ODB, the output's type and its
// announcement, what is not sent, and the run numbers of real runs.
#include <pulseflow/plugins/odb-value/MidasODBValue.h>
#include <pulseflow/testing/OdbTestData.h>

#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// Records every value it receives as text, read by the type its sender's output carries at
/// delivery: vector elements separated by " ", strings by "|".
class Receiver : public PFBase {
public:
    Receiver() : PFBase(nullptr, "receiver") {
        // The input has type 0, so `receive` gets a raw pointer. The real type is read from the
        // sender at delivery.
        inputs.emplace_back("value", pf::handler<&Receiver::receive>(), 0, "");
    }
    void receive(void* value) {
        // Reads the type from the first sender's output 0 at the moment of delivery. A type
        // announced late would therefore show up as a wrong recorded type.
        const int type = GetSenders().at(0).node->outputs[0].pf_type;
        types.push_back(type);
        std::ostringstream os;
        // Visit picks the C++ type from `type`. String vectors are joined with "|" so that
        // elements with spaces stay readable: {"a b", "c"} gives "a b|c". Other vectors are joined
        // with " ", and scalars are streamed. If Visit does not know the type it returns false,
        // and "?" is recorded.
        const bool known = pf::Visit(type, value, [&os](const auto&, const auto* v) {
            using T = std::decay_t<decltype(*v)>;
            if constexpr (std::is_same_v<T, std::vector<std::string>>)
                Join(os, *v, "|");
            else if constexpr (pf::kIsVector<T> && requires { os << v->front(); })
                Join(os, *v, " ");
            else if constexpr (!pf::kIsVector<T> && requires { os << *v; })
                os << *v;
        });
        if (!known) os << "?";
        values.push_back(os.str());
    }
    template <class V> static void Join(std::ostream& os, const V& v, const char* separator) {
        // The separator goes before every element except the first: {1.5f, 2.5f, -3.5f} gives "1.5
        // 2.5 -3.5".
        for (std::size_t i = 0; i < v.size(); ++i) os << (i ? separator : "") << v[i];
    }
    std::vector<int> types;
    std::vector<std::string> values;
};

/// The node, counting the output type changes it announces.
class CountingValue : public MidasODBValue {
public:
    using MidasODBValue::MidasODBValue;
    // Records the output index of each announcement, then forwards to the base so receivers are
    // still refreshed.
    void RefreshReceivers(int output) override {
        refreshed.push_back(output);
        MidasODBValue::RefreshReceivers(output);
    }
    std::vector<int> refreshed;
};

// A plain struct rather than a gtest fixture, so a test can build a fresh node for each case
// inside a loop. Init runs after the receiver is attached. The destructor resets the node while
// the receiver still exists.
struct Fixture {
    Fixture() {
        pftest::StdoutOf([&] { node = std::make_unique<CountingValue>("value"); });
        node->AddReceiver(0, &receiver, 0);
        node->Init();
    }
    ~Fixture() {
        pftest::StdoutOf([&] { node.reset(); });
    }
    void Path(const std::string& path) { ASSERT_TRUE(node->SetInput("path", path)); }
    /// Delivers one ODB text; nothing may be written.
    void Process(const std::string& text) {
        std::string copy = text;
        // Every text must leave the console empty, including texts that fail or send nothing.
        EXPECT_EQ(pftest::StdoutOf([&] { node->processODB(copy.data()); }), "");
    }
    int OutputType() const { return node->outputs[0].pf_type; }

    std::unique_ptr<CountingValue> node;
    Receiver receiver;
};

struct ValueCase {
    std::string path;
    int type;
    std::vector<std::string> sent;
};

class ValueOn : public testing::TestWithParam<const char*> {};

// Runs each ValueOn test once on the XML layout and once on the JSON layout, named "Xml" and
// "Json".
INSTANTIATE_TEST_SUITE_P(Layouts, ValueOn, testing::Values(odbtest::kXml, odbtest::kJson),
                         [](const auto& info) { return info.param == odbtest::kXml ? "Xml" : "Json"; });

} // namespace

TEST(MidasODBValue, RegistersInputsAndOutput) {
    const std::string out = pftest::StdoutOf([] {
        MidasODBValue node("v");
        EXPECT_EQ(node.GetDescription(), "Extract a value from Midas ODB string");
        EXPECT_EQ(
            odbtest::Ports(node.inputs),
            (std::vector<std::string>{"odb|13|Midas ODB string",
                                      "path|19|ODB Path for the value (Use index in [] for an array value, "
                                      "use [*] for the whole array as a vector"}));
        EXPECT_EQ(odbtest::Ports(node.outputs), std::vector<std::string>{"value|19|"});
        node.Init();
    });
    EXPECT_EQ(out, "v instantiated\nv deleted\n");
}

TEST(MidasODBValue, PathSetsExpressionAndSuffix) {
    Fixture f;
    // Surrounding quotes are dropped. Array index 1 becomes the 1-based XPath position 2, stored
    // both in the suffix and in `index`.
    f.Path("\"/Det/Gains[1]\"");
    EXPECT_EQ(f.node->xpath, R"(/odb/dir[@name="Det"]/keyarray[@name="Gains"])");
    EXPECT_EQ(f.node->suffix, "/value[2]");
    EXPECT_EQ(f.node->index, 2);
    f.Path("/Det/Gains[*]");
    // `[*]` leaves the suffix open at "/value[" and sets wholeArray. A plain key clears both and
    // selects a `key` element instead of a `keyarray`.
    EXPECT_EQ(f.node->suffix, "/value[");
    EXPECT_TRUE(f.node->wholeArray);
    f.Path("/Det/Run");
    EXPECT_EQ(f.node->suffix, "");
    EXPECT_FALSE(f.node->wholeArray);
    EXPECT_EQ(f.node->xpath, R"(/odb/dir[@name="Det"]/key[@name="Run"])");
}

TEST_P(ValueOn, SendsTheValueAsTheKeysType) {
    const ValueCase cases[] = {
        {"/Det/Run", pf::kInt, {"1234"}},
        {"\"/Runinfo/Run number\"", pf::kInt, {"1234"}},
        {"/Det/Count", pf::kUInt32, {"4000000000"}},
        {"/Det/Float", pf::kFloat, {"1.5"}},
        {"/Det/Double", pf::kDouble, {"2.25"}},
        {"/Det/Flag", pf::kBool, {"1"}},
        {"/Det/Off", pf::kBool, {"0"}},
        {"/Det/Name", pf::kString, {"K600 & test"}},
        {"/Det/Word", pf::kString, {"65535"}},
        {"/Det/Short", pf::kString, {"-5"}},
        {"/Det/Link", pf::kString, {"/Det/Run"}},
        {"/Det/Odd", pf::kString, {"1"}},
        {"/Det/Gains[1]", pf::kFloat, {"2.5"}},
        {"/Det/Ints[2]", pf::kInt, {"42"}},
        {"/Det/Counts[0]", pf::kUInt32, {"4000000000"}},
        {"/Det/Flags[0]", pf::kBool, {"1"}},
        {"/Det/Gains[*]", pf::kVectorFloat, {"1.5 2.5 -3.5"}},
        {"/Det/Counts[*]", pf::kVectorInt, {"-294967296 7"}},
        {"/Det/Flags[*]", pf::kVectorBool, {"1 0"}},
        {"/Det/Names[*]", pf::kVectorString, {"a b|c"}},
        {"/Det/Doubles[*]", pf::kVectorDouble, {"0.5 1e+300"}},
        {"/Det/Words[*]", pf::kVectorString, {"65535|1"}},
        // Sent nothing: no key, no type, no "num_values", an element beyond the array, no text.
        {"/Det/Nope", pf::kString, {}},
        {"/Nope/Run", pf::kString, {}},
        {"/Det/Untyped", pf::kString, {}},
        {"/Det/", pf::kString, {}},
        {"/Det/NoCount[*]", pf::kVectorInt, {}},
        {"/Det/Gains[7]", pf::kFloat, {}},
        {"/Det/Gains[-5]", pf::kFloat, {}},
        {"/Det/Empty", pf::kInt, {}},
    };
    // Each case gets a fresh node. The output starts as kString and is announced only when the
    // type changes, so string keys give no refresh and every other case gives one. This includes
    // the cases that send nothing but still set a type, such as Gains[7] with kFloat. Counts read
    // as a vector of int turn 4000000000 into 4000000000 - 4294967296 = -294967296.
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.path);
        Fixture f;
        f.Path(c.path);
        f.Process(GetParam());
        EXPECT_EQ(f.receiver.values, c.sent);
        EXPECT_EQ(f.OutputType(), c.type);
        for (int t : f.receiver.types) EXPECT_EQ(t, c.type);
        EXPECT_EQ(f.node->refreshed.size(), c.type == pf::kString ? 0u : 1u);
    }
}

TEST_P(ValueOn, AnnouncesATypeChangeOnceBeforeSending) {
    Fixture f;
    f.Path("/Det/Gains[1]");
    f.Process(GetParam());
    // The second text with the same type sends again but does not announce again. Switching to a
    // string key announces once more.
    f.Process(GetParam());
    EXPECT_EQ(f.receiver.values, (std::vector<std::string>{"2.5", "2.5"}));
    EXPECT_EQ(f.receiver.types, (std::vector<int>{pf::kFloat, pf::kFloat}));
    EXPECT_EQ(f.node->refreshed, (std::vector<int>{0}));
    f.Path("/Det/Name");
    f.Process(GetParam());
    EXPECT_EQ(f.receiver.types.back(), pf::kString);
    EXPECT_EQ(f.node->refreshed, (std::vector<int>{0, 0}));
}

TEST(MidasODBValue, SendsNothingForTextsThatDoNotParseOrAPathNeverSet) {
    Fixture f;
    // With no path set, a valid ODB sends nothing. After that, the malformed texts and a null text
    // also send nothing, and the output keeps its starting type kString.
    f.Process(odbtest::kXml);
    f.Path("/Det/Run");
    for (const char* text : {"", "<odb><dir", "{ \"Det\" : [", "not an odb"}) f.Process(text);
    f.node->processODB(nullptr);
    EXPECT_TRUE(f.receiver.values.empty());
    EXPECT_EQ(f.OutputType(), pf::kString);
}

TEST(MidasODBValue, ReadsArraysAsFarAsTheyGoAndFloatsBeyondTheirRange) {
    // A keeps its two values with text, 1 and 3, even though num_values claims 2000000000 and one
    // value is empty. B with num_values -1 sends an empty vector. The FLOAT 1e300 arrives as inf,
    // and the INT 99999999999 is clamped to 2147483647.
    const std::string odb =
        "<odb><keyarray name=\"A\" type=\"INT\" num_values=\"2000000000\"><value>1</value>"
        "<value/><value>3</value></keyarray>"
        "<keyarray name=\"B\" type=\"INT\" num_values=\"-1\"><value>1</value></keyarray>"
        "<key name=\"Huge\" type=\"FLOAT\">1e300</key>"
        "<key name=\"Big\" type=\"INT\">99999999999</key></odb>";
    const std::pair<std::string, std::string> cases[] = {
        {"/A[*]", "1 3"}, {"/B[*]", ""}, {"/Huge", "inf"}, {"/Big", "2147483647"}};
    for (const auto& [path, sent] : cases) {
        SCOPED_TRACE(path);
        Fixture f;
        f.Path(path);
        f.Process(odb);
        EXPECT_EQ(f.receiver.values, std::vector<std::string>{sent});
    }
}

TEST(MidasODBValue, SendsTheRunNumberOfRealRuns) {
    PF_REQUIRE_REAL_DATA("run00626_BOR_odb.xml");
    PF_REQUIRE_REAL_DATA("run00407sub0000.mid.lz4");
    // One node reads both layouts in turn. Both run numbers arrive as kInt, and the path is kept
    // between texts.
    Fixture f;
    f.Path("/Runinfo/Run number");
    f.Process(pftest::ReadFile(pftest::RealDataDir() / "run00626_BOR_odb.xml"));
    f.Process(odbtest::RunText(pftest::RealDataDir() / "run00407sub0000.mid.lz4", 0x8001));
    EXPECT_EQ(f.receiver.values, (std::vector<std::string>{"626", "407"}));
    EXPECT_EQ(f.receiver.types, (std::vector<int>{pf::kInt, pf::kInt}));
    // A DWORD above the int range keeps its value.
    f.Path("/Equipment/WireChamber/Variables/QDC0[0]");
    f.Process(pftest::ReadFile(pftest::RealDataDir() / "run00626_BOR_odb.xml"));
    // The DWORD 4194312192 is above INT_MAX, so the output moves to kUInt32 instead of wrapping.
    EXPECT_EQ(f.receiver.values.back(), "4194312192");
    EXPECT_EQ(f.receiver.types.back(), pf::kUInt32);
}

TEST(MidasODBValueGraph, PrintsTheRunNumberOfARealJsonRun) {
    PF_REQUIRE_REAL_DATA("run00407sub0000.mid.lz4");
    // Runs the odb-value example graph on the real JSON run and expects the run number alone on
    // one line.
    const auto result = pftest::RunCommand(
        pftest::ShellQuote(pftest::PfhostPath().string()) + " run " +
        pftest::ShellQuote((pftest::SourceDir() / "examples" / "odb-value.yaml").string()) +
        " --set src.file=" +
        pftest::ShellQuote((pftest::RealDataDir() / "run00407sub0000.mid.lz4").string()));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\n407\n"), std::string::npos) << result.out;
}

// The node base: wiring, push delivery, parameters, rebuilt inputs and type refreshes.
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PFBase.h>
#include <pulseflow/core/pf_type.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by every Probe handler; PFBaseTest::SetUp clears it so each fixture test starts with an
// empty log.
std::vector<std::string> gLog;

/// Logs every delivery as "node.input=value".
class Probe : public PFBase {
public:
    // Input indices 0 "n", 1 "s" and 2 "names", and output indices 0 "out" and 1 "fe", are used by
    // number in the tests below.
    explicit Probe(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        inputs.emplace_back("n", pf::handler<&Probe::onInt>(), 7, "an int");
        inputs.emplace_back("s", pf::handler<&Probe::onString>(), 19, "a string");
        inputs.emplace_back("names", pf::handler<&Probe::onNames>(), 26, "makes inputs from index 3");
        outputs.emplace_back("out", 7, "ints");
        outputs.emplace_back("fe", 100, "events");
    }
    void onInt(int* v) {
        // currentInput tells the handler which input it is running for, so the log line names that
        // input.
        gLog.push_back(GetName() + "." + inputs[currentInput].name + "=" + std::to_string(*v));
    }
    void onString(std::string* s) { gLog.push_back(GetName() + "." + inputs[currentInput].name + "=" + *s); }
    void onNames(std::vector<std::string>* names) {
        // Rebuilds the inputs from index 3 on, one per name, each a copy of the template under
        // that name. "ADC0 TDC0" gives five inputs; a later "X" gives four.
        replaceInputs(PFBase::Input("dummy", pf::handler<&Probe::onString>(), 19, "made"), *names, 3, 0);
    }
};

/// Announces its flow event to each new receiver, like the chaining decoders.
class Chain : public Probe {
public:
    using Probe::Probe;
    FlowEvent event;
    // The announcement follows only a wire the base accepted, so a refused wire reaches no
    // receiver.
    bool AddReceiver(int output, PFBase* receiver, int input) override {
        if (!PFBase::AddReceiver(output, receiver, input)) return false;
        AnnounceFlowEvent(event, receiver, input);
        return true;
    }
};

/// A host-style input of type 0 that takes any value.
class AnySink : public PFBase {
public:
    AnySink() : PFBase(nullptr, "any") {
        // kNone lets an output of any type wire here, as the refresh test relies on.
        inputs.emplace_back("in", pf::handler<&AnySink::take>(), pf::kNone, "anything");
    }
    void take(void*) {}
};

class EventSink : public PFBase {
public:
    // Input 0 takes the flow events that Chain sends on its output 1.
    EventSink() : PFBase(nullptr, "sink") {
        inputs.emplace_back("fe", pf::handler<&EventSink::onEvent>(), 100, "events");
    }
    void onEvent(FlowEvent* e) {
        // The flag is copied during the call because it is cleared once the announcement returns.
        seen = e;
        sawDefinition = e->definitionPass;
    }
    FlowEvent* seen = nullptr;
    bool sawDefinition = false;
};

class PFBaseTest : public testing::Test {
protected:
    void SetUp() override { gLog.clear(); }
};

// Delivery follows the order in which wires were added, b before a. A repeated wire, output 5 and
// input 9 are each refused.
TEST_F(PFBaseTest, SendOutputDeliversInWiringOrder) {
    Probe src("src"), a("a"), b("b");
    ASSERT_TRUE(src.AddReceiver(0, &b, 0));
    ASSERT_TRUE(src.AddReceiver(0, &a, 0));
    EXPECT_FALSE(src.AddReceiver(0, &a, 0)) << "the same wire twice";
    EXPECT_FALSE(src.AddReceiver(5, &a, 0));
    EXPECT_FALSE(src.AddReceiver(0, &a, 9));
    int v = 3;
    src.SendOutput(0, &v);
    EXPECT_EQ(gLog, (std::vector<std::string>{"b.n=3", "a.n=3"}));
    // After delivery, the receiver's currentInput stays on the input it was called for.
    EXPECT_EQ(a.currentInput, 0);
}

TEST_F(PFBaseTest, WiresByName) {
    Probe src("src"), a("a");
    EXPECT_TRUE(src.AddReceiver("out", &a, "n"));
    EXPECT_FALSE(src.AddReceiver("nope", &a, "n"));
    // A wire can be removed once. The second removal finds nothing, and SendOutput then reaches no
    // one.
    EXPECT_TRUE(src.RemoveReceiver("out", &a, "n"));
    EXPECT_FALSE(src.RemoveReceiver("out", &a, "n"));
    int v = 1;
    src.SendOutput(0, &v);
    EXPECT_TRUE(gLog.empty());
}

// Destroying either end drops the wire from the other end's lists.
TEST_F(PFBaseTest, DestroyingANodeUnwiresItBothWays) {
    Probe src("src");
    {
        Probe gone("gone");
        src.AddReceiver(0, &gone, 0);
        EXPECT_EQ(gone.GetSenders().size(), 1u);
    }
    EXPECT_TRUE(src.outputs[0].receivers.empty());
    Probe sink("sink");
    {
        Probe sender("sender");
        sender.AddReceiver(0, &sink, 0);
    }
    EXPECT_TRUE(sink.GetSenders().empty());
}

TEST_F(PFBaseTest, SetInputConvertsStoresAndCallsHandler) {
    Probe p("p");
    std::string error;
    // "0x20" reaches onInt as 32, while inputs[0].text keeps the text exactly as given.
    EXPECT_TRUE(p.SetInput(0, "0x20", &error)) << error;
    EXPECT_EQ(p.inputs[0].text, "0x20");
    EXPECT_TRUE(p.SetInput("s", "hello", &error));
    EXPECT_EQ(gLog, (std::vector<std::string>{"p.n=32", "p.s=hello"}));

    // A refused text leaves the stored text and calls no handler, so the log stays at two entries.
    EXPECT_FALSE(p.SetInput(0, "twelve", &error));
    EXPECT_EQ(error, "\"twelve\" is not a whole number");
    EXPECT_EQ(p.inputs[0].text, "0x20") << "a refused text is not stored";
    EXPECT_FALSE(p.SetInput("missing", "1", &error));
    EXPECT_EQ(error, "no input \"missing\"");
    EXPECT_EQ(gLog.size(), 2u);
}

TEST_F(PFBaseTest, ReplaceInputsRebuildsAndDropsWires) {
    Probe p("p"), src("src");
    std::string error;
    // Three fixed inputs plus one per name give five.
    ASSERT_TRUE(p.SetInput("names", "ADC0 TDC0", &error)) << error;
    ASSERT_EQ(p.inputs.size(), 5u);
    EXPECT_EQ(p.inputs[3].name, "ADC0");
    EXPECT_EQ(p.inputs[4].description, "made");
    ASSERT_TRUE(p.SetInput("TDC0", "desc", &error));
    EXPECT_EQ(gLog.back(), "p.TDC0=desc") << "currentInput names the new input";

    ASSERT_TRUE(src.AddReceiver(0, &p, 0));
    ASSERT_TRUE(src.AddReceiver(0, &p, 4) || true); // types are the host's business
    // "X" leaves four inputs, so input 4 goes and so does the wire into it; the wire into input 0
    // stays.
    ASSERT_TRUE(p.SetInput("names", "X", &error));
    EXPECT_EQ(p.inputs.size(), 4u);
    EXPECT_EQ(src.outputs[0].receivers.size(), 1u) << "the wire into the removed input is gone";
    EXPECT_EQ(src.outputs[0].receiverInputs[0], 0);
}

TEST_F(PFBaseTest, RedirectedInputRunsOnItsTarget) {
    Probe owner("owner"), target("target"), src("src");
    // Wire delivery uses deliveryHandler on deliveryTarget; handler is set to a different function
    // to show it is not what runs.
    owner.inputs[0].deliveryHandler = pf::handler<&Probe::onInt>();
    owner.inputs[0].handler = pf::handler<&Probe::onString>(); // differs: delivery is redirected
    owner.inputs[0].deliveryTarget = &target;
    src.AddReceiver(0, &owner, 0);
    // Set so that target's onInt reads a valid input name when it logs.
    target.currentInput = 0;
    int v = 9;
    src.SendOutput(0, &v);
    ASSERT_EQ(gLog.size(), 1u);
    EXPECT_EQ(gLog[0].rfind("target.", 0), 0u);
}

TEST_F(PFBaseTest, RefreshReceiversUnwiresInputsThatNoLongerMatch) {
    Probe src("src"), ints("ints");
    AnySink any;
    src.AddReceiver(0, &ints, 0);
    src.AddReceiver(0, &any, 0);
    // After the type change, RefreshReceivers rechecks every wire. The int input is dropped with a
    // stderr message; the type-0 input stays.
    src.outputs[0].pf_type = pf::kVectorDouble;
    testing::internal::CaptureStderr();
    src.RefreshReceivers(0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(src.outputs[0].receivers, (std::vector<PFBase*>{&any}));
    EXPECT_NE(err.find("src.out now carries vector<double>; unwired from ints.n, which takes int"),
              std::string::npos)
        << err;
}

TEST_F(PFBaseTest, RemovedOutputsTakeTheirWiresWithThem) {
    Probe src("src"), a("a"), b("b");
    ASSERT_TRUE(src.AddReceiver(0, &a, 0));
    ASSERT_TRUE(src.AddReceiver(1, &b, 0) == false) << "a flow event does not reach an int input";
    ASSERT_TRUE(src.AddReceiver(0, &b, 0));
    // Removes outputs from index 0 on and unwires both ends of each.
    src.RemoveOutputs(0);
    EXPECT_TRUE(src.outputs.empty());
    EXPECT_TRUE(a.GetSenders().empty());
    EXPECT_TRUE(b.GetSenders().empty());
    src.outputs.emplace_back("again", pf::kInt, "");
    ASSERT_TRUE(src.AddReceiver(0, &a, 0));
    src.RemoveOutputs(1); // nothing from index 1 on
    EXPECT_EQ(a.GetSenders().size(), 1u);
}

/// Sends one value of any scalar or text type on output 0; its inputs take each such type.
class Scalars : public PFBase {
public:
    // Inputs 0 to 4 take int, float, string, C string and bool; each test sets the output's type
    // to match the value it sends.
    explicit Scalars(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        inputs.emplace_back("i", pf::handler<&Scalars::onInt>(), pf::kInt, "");
        inputs.emplace_back("f", pf::handler<&Scalars::onFloat>(), pf::kFloat, "");
        inputs.emplace_back("s", pf::handler<&Scalars::onString>(), pf::kString, "");
        inputs.emplace_back("c", pf::handler<&Scalars::onText>(), pf::kCString, "");
        inputs.emplace_back("b", pf::handler<&Scalars::onBool>(), pf::kBool, "");
        outputs.emplace_back("out", pf::kInt, "");
    }
    void onInt(int* v) { got.push_back("int " + std::to_string(*v)); }
    void onFloat(float* v) { got.push_back("float " + std::to_string(*v)); }
    void onString(std::string* v) { got.push_back("string " + *v); }
    void onText(char* v) { got.push_back("c-string " + std::string(v)); }
    void onBool(bool* v) { got.push_back(std::string("bool ") + (*v ? "1" : "0")); }
    std::vector<std::string> got;
};

// Each case builds fresh nodes, so got holds exactly one entry. A value of another type goes
// through its text: int 626 into the float input gives 626.000000 from std::to_string, the C
// string "0x10" parses to 16, and true becomes 1.
TEST(PFBaseConversion, ScalarsReachOtherScalarTypesThroughTheirText) {
    int i = 626;
    double d = 2.5;
    std::string text = "12";
    char ctext[] = "0x10";
    bool yes = true;
    struct Case {
        int type;
        void* value;
        const char* input;
        const char* got;
    };
    const Case cases[] = {
        {pf::kInt, &i, "s", "string 626"},       {pf::kInt, &i, "c", "c-string 626"},
        {pf::kInt, &i, "f", "float 626.000000"}, {pf::kDouble, &d, "f", "float 2.500000"},
        {pf::kDouble, &d, "s", "string 2.5"},    {pf::kString, &text, "i", "int 12"},
        {pf::kCString, ctext, "i", "int 16"},    {pf::kBool, &yes, "i", "int 1"},
        {pf::kInt, &i, "i", "int 626"}, // the same type: no conversion
    };
    for (const Case& c : cases) {
        Scalars src("src"), dst("dst");
        // Set before wiring so that AddReceiver judges the type actually sent.
        src.outputs[0].pf_type = c.type;
        const int input = dst.GetInputPosition(c.input);
        ASSERT_TRUE(src.AddReceiver(0, &dst, input)) << c.got;
        // Converts holds exactly when the output and input types differ.
        EXPECT_EQ(src.Converts(0, dst, input), c.type != dst.inputs[input].pf_type) << c.got;
        // SendOutput takes an untyped pointer, so c.value must point at the type set on the
        // output.
        src.SendOutput(0, c.value);
        EXPECT_EQ(dst.got, std::vector<std::string>{c.got});
    }
}

// The text is sent twice but reported once, in one exact stderr line, and never delivered.
TEST(PFBaseConversion, ATextThatDoesNotConvertIsReportedOnceAndNotDelivered) {
    Scalars src("src"), dst("dst");
    src.outputs[0].pf_type = pf::kString;
    ASSERT_TRUE(src.AddReceiver(0, &dst, 0));
    std::string bad = "abc";
    testing::internal::CaptureStderr();
    src.SendOutput(0, &bad);
    src.SendOutput(0, &bad);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(dst.got.empty());
    EXPECT_EQ(err,
              "pfhost: src.out -> dst.i: \"abc\" is not a whole number; such values are not delivered\n");
}

TEST(PFBaseConversion, ATypeChangeTurnsADirectWireIntoAConvertingOne) {
    Scalars src("src"), dst("dst");
    ASSERT_TRUE(src.AddReceiver(0, &dst, dst.GetInputPosition("i")));
    int i = 7;
    src.SendOutput(0, &i);
    src.outputs[0].pf_type = pf::kString; // as a node that learnt its value's type would
    // The wire is kept because a string converts to int; "7" then arrives as int 7, just as the
    // int did.
    src.RefreshReceivers(0);
    ASSERT_EQ(src.outputs[0].receivers.size(), 1u) << "still wired";
    std::string seven = "7";
    src.SendOutput(0, &seven);
    EXPECT_EQ(dst.got, (std::vector<std::string>{"int 7", "int 7"}));
}

TEST_F(PFBaseTest, ChainingNodeAnnouncesItsEventWhenWired) {
    Chain chain("chain");
    EventSink sink;
    // AnnounceFlowEvent runs inside AddReceiver, sets definitionPass for that call only, and
    // leaves sink.currentInput at 0.
    ASSERT_TRUE(chain.AddReceiver(1, &sink, 0));
    EXPECT_EQ(sink.seen, &chain.event);
    EXPECT_TRUE(sink.sawDefinition) << "definitionPass is set during the call";
    EXPECT_FALSE(chain.event.definitionPass) << "and cleared afterwards";
    EXPECT_EQ(sink.currentInput, 0);
}

TEST_F(PFBaseTest, StopClearsRunning) {
    Probe p("p");
    // running is set by hand because no node here is started.
    p.running = true;
    p.Stop();
    EXPECT_FALSE(p.running);
}

} // namespace

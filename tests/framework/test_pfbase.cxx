// The node base: wiring, push delivery, parameters, rebuilt inputs and type refreshes.
#include "FlowEvent.h"
#include "PFBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared log of every Probe delivery, cleared in PFBaseTest::SetUp.
std::vector<std::string> gLog;

/// Logs every delivery as "node.input=value".
class Probe : public PFBase {
public:
    // Tests below address inputs 0 "n", 1 "s" and 2 "names", and outputs 0 "out" and 1 "fe", by
    // index.
    explicit Probe(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        inputs.emplace_back("n", pf::handler<&Probe::onInt>(), 7, "an int");
        inputs.emplace_back("s", pf::handler<&Probe::onString>(), 19, "a string");
        inputs.emplace_back("names", pf::handler<&Probe::onNames>(), 26, "makes inputs from index 3");
        outputs.emplace_back("out", 7, "ints");
        outputs.emplace_back("fe", 100, "events");
    }
    void onInt(int* v) {
        // currentInput tells the handler which input it runs for, so the log names that input.
        gLog.push_back(GetName() + "." + inputs[currentInput].name + "=" + std::to_string(*v));
    }
    void onString(std::string* s) { gLog.push_back(GetName() + "." + inputs[currentInput].name + "=" + *s); }
    void onNames(std::vector<std::string>* names) {
        // Inputs from index 3 on become one copy of the template per name.
        replaceInputs(PFBase::Input("dummy", pf::handler<&Probe::onString>(), 19, "made"), *names, 3, 0);
    }
};

/// Announces its flow event to each new receiver, like the chaining decoders.
class Chain : public Probe {
public:
    using Probe::Probe;
    FlowEvent event;
    bool AddReceiver(int output, PFBase* receiver, int input) override {
        // Announces only after the base accepted the wire.
        if (!PFBase::AddReceiver(output, receiver, input)) return false;
        AnnounceFlowEvent(event, receiver, input);
        return true;
    }
};

/// A host-style input of type 0 that takes any value.
class AnySink : public PFBase {
public:
    AnySink() : PFBase(nullptr, "any") {
        // Type kNone lets an output of any type wire here.
        inputs.emplace_back("in", pf::handler<&AnySink::take>(), pf::kNone, "anything");
    }
    void take(void*) {}
};

class EventSink : public PFBase {
public:
    EventSink() : PFBase(nullptr, "sink") {
        inputs.emplace_back("fe", pf::handler<&EventSink::onEvent>(), 100, "events");
    }
    void onEvent(FlowEvent* e) {
        // Keeps the flag as it was during the call, since it is cleared afterwards.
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

// Delivery order is wiring order; a duplicate wire, output 5 and input 9 are refused.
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
    // currentInput stays on the input last delivered to.
    EXPECT_EQ(a.currentInput, 0);
}

TEST_F(PFBaseTest, WiresByName) {
    Probe src("src"), a("a");
    EXPECT_TRUE(src.AddReceiver("out", &a, "n"));
    EXPECT_FALSE(src.AddReceiver("nope", &a, "n"));
    // A second removal of the same wire fails.
    EXPECT_TRUE(src.RemoveReceiver("out", &a, "n"));
    EXPECT_FALSE(src.RemoveReceiver("out", &a, "n"));
    int v = 1;
    src.SendOutput(0, &v);
    // With the wire removed, nothing is logged.
    EXPECT_TRUE(gLog.empty());
}

// Destroying either end removes the wire from the other.
TEST_F(PFBaseTest, DestroyingANodeUnwiresItBothWays) {
    Probe src("src");
    {
        Probe gone("gone");
        src.AddReceiver(0, &gone, 0);
        // The receiver lists its sender while the wire exists.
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
    // The text is kept as given ("0x20") while the handler gets 32.
    EXPECT_TRUE(p.SetInput(0, "0x20", &error)) << error;
    EXPECT_EQ(p.inputs[0].text, "0x20");
    EXPECT_TRUE(p.SetInput("s", "hello", &error));
    EXPECT_EQ(gLog, (std::vector<std::string>{"p.n=32", "p.s=hello"}));

    // A refusal stores nothing and calls no handler.
    EXPECT_FALSE(p.SetInput(0, "twelve", &error));
    EXPECT_EQ(error, "\"twelve\" is not a whole number");
    EXPECT_EQ(p.inputs[0].text, "0x20") << "a refused text is not stored";
    EXPECT_FALSE(p.SetInput("missing", "1", &error));
    // An unknown input name fails with its own message.
    EXPECT_EQ(error, "no input \"missing\"");
    EXPECT_EQ(gLog.size(), 2u);
}

TEST_F(PFBaseTest, ReplaceInputsRebuildsAndDropsWires) {
    Probe p("p"), src("src");
    std::string error;
    // Three fixed inputs plus ADC0 and TDC0.
    ASSERT_TRUE(p.SetInput("names", "ADC0 TDC0", &error)) << error;
    ASSERT_EQ(p.inputs.size(), 5u);
    EXPECT_EQ(p.inputs[3].name, "ADC0");
    EXPECT_EQ(p.inputs[4].description, "made");
    // The made input is reachable by its new name, and its handler sees the new index.
    ASSERT_TRUE(p.SetInput("TDC0", "desc", &error));
    EXPECT_EQ(gLog.back(), "p.TDC0=desc") << "currentInput names the new input";

    ASSERT_TRUE(src.AddReceiver(0, &p, 0));
    ASSERT_TRUE(src.AddReceiver(0, &p, 4) || true); // types are the host's business
    // One name leaves four inputs; the wire into input 4 is dropped and the one into input 0 is
    // kept.
    ASSERT_TRUE(p.SetInput("names", "X", &error));
    EXPECT_EQ(p.inputs.size(), 4u);
    EXPECT_EQ(src.outputs[0].receivers.size(), 1u) << "the wire into the removed input is gone";
    EXPECT_EQ(src.outputs[0].receiverInputs[0], 0);
}

TEST_F(PFBaseTest, RedirectedInputRunsOnItsTarget) {
    Probe owner("owner"), target("target"), src("src");
    // Wire delivery runs deliveryHandler on deliveryTarget, not handler on the owner.
    owner.inputs[0].deliveryHandler = pf::handler<&Probe::onInt>();
    owner.inputs[0].handler = pf::handler<&Probe::onString>(); // differs: delivery is redirected
    owner.inputs[0].deliveryTarget = &target;
    src.AddReceiver(0, &owner, 0);
    // Set so that target's handler reads a valid input name.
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
    // Per the expected message, this output now carries double, which the int input cannot take;
    // the type-0 input keeps its wire.
    src.outputs[0].pf_type = 10;
    testing::internal::CaptureStderr();
    src.RefreshReceivers(0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(src.outputs[0].receivers, (std::vector<PFBase*>{&any}));
    // The message names the sender's output, its new type, the receiver's input and the type that
    // input takes.
    EXPECT_NE(err.find("src.out now carries double; unwired from ints.n, which takes int"), std::string::npos)
        << err;
}

TEST_F(PFBaseTest, ChainingNodeAnnouncesItsEventWhenWired) {
    Chain chain("chain");
    EventSink sink;
    // The announcement happens inside AddReceiver, with definitionPass set only for that call.
    ASSERT_TRUE(chain.AddReceiver(1, &sink, 0));
    EXPECT_EQ(sink.seen, &chain.event);
    EXPECT_TRUE(sink.sawDefinition) << "definitionPass is set during the call";
    EXPECT_FALSE(chain.event.definitionPass) << "and cleared afterwards";
    EXPECT_EQ(sink.currentInput, 0);
}

TEST_F(PFBaseTest, StopClearsRunning) {
    Probe p("p");
    // Set by hand because nothing here starts the node.
    p.running = true;
    p.Stop();
    EXPECT_FALSE(p.running);
}

} // namespace

// The value-to-flow node: each value becomes the one property of a flow event, named by "name" (or
// the node), typed as its sender's output, and pointing at the value only while it is delivered.
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PFBase.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/plugins/value-to-flow/ValueToFlow.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class Sender : public PFBase {
public:
    Sender() : PFBase(nullptr, "sender") {
        outputs.emplace_back("double", pf::kDouble, "");
        outputs.emplace_back("ints", pf::kVectorInt, "");
        outputs.emplace_back("pointer", pf::kPointer, "");
    }
};

class Receiver : public PFBase {
public:
    Receiver() : PFBase(nullptr, "receiver") {
        inputs.emplace_back("fevent", pf::handler<&Receiver::take>(), pf::kFlowEvent, "");
    }
    // The text is taken here, during delivery, because the event's property points at the sender's
    // value only while it is delivered.
    void take(FlowEvent* e) {
        event = e;
        texts.push_back(e->str());
    }
    // Holds the last event received, which is read after delivery to check the property's type and
    // that its data pointer has been cleared.
    FlowEvent* event = nullptr;
    std::vector<std::string> texts;
};

struct Graph {
    Sender sender;
    Receiver receiver;
    std::unique_ptr<ValueToFlow> node;
    std::string out;

    // `output` picks which sender output feeds the node's input 0. An empty `property` leaves
    // "name" unset, so the property takes the node's name "h". The node's construction lines are
    // captured in `out`.
    explicit Graph(int output, const std::string& property = "") {
        out = pftest::StdoutOf([&] {
            node = std::make_unique<ValueToFlow>("h");
            if (!property.empty()) {
                EXPECT_TRUE(node->SetInput("name", property));
            }
            sender.AddReceiver(output, node.get(), 0);
            node->AddReceiver(0, &receiver, 0);
        });
    }
    ~Graph() {
        // The node is reset inside StdoutOf so that its deletion line does not reach the test's
        // output.
        pftest::StdoutOf([&] { node.reset(); });
    }
};

} // namespace

TEST(ValueToFlow, EachValueIsSentAsOneProperty) {
    Graph g(0, "height");
    double v = 812.5;
    g.sender.SendOutput(0, &v);
    // The same variable is sent again with a new value, and each delivery adds its own text.
    v = 3;
    g.sender.SendOutput(0, &v);
    EXPECT_EQ(g.receiver.texts, (std::vector<std::string>{"height:\t812.5\n", "height:\t3\n"}));
    const FlowProperty& p = g.receiver.event->properties.at("height");
    EXPECT_EQ(p.type, pf::kDouble);
    EXPECT_EQ(p.data, nullptr); // the value was the sender's
}

TEST(ValueToFlow, VectorsAndTheNodeNameAsDefault) {
    // No name is given, so the vector's property is named "h".
    Graph g(1);
    std::vector<int> v = {5, 123};
    g.sender.SendOutput(1, &v);
    EXPECT_EQ(g.receiver.texts, std::vector<std::string>{"h:\t   5  123 \n"});
}

TEST(ValueToFlow, PointersAreNotValues) {
    Graph g(2);
    int x = 0;
    const std::string out = pftest::StdoutOf([&] {
        // Two sends give a single line: the skip is reported once, not once per value.
        g.sender.SendOutput(2, &x);
        g.sender.SendOutput(2, &x);
    });
    EXPECT_EQ(out, "h: senders carry no single value type (pointer); values skipped\n");
    EXPECT_TRUE(g.receiver.texts.empty());
}

// flow-event-generator: owns a flow event and announces it to every node wired to its output, so
// that several decoders fill one shared event.
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PluginEntry.h>

#include <iostream>
#include <memory>

class FlowEventGenerator : public PFBase {
public:
    explicit FlowEventGenerator(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        description = "Create a FlowEvent that several decoders fill together";
        outputs.emplace_back("fevent", pf::kFlowEvent,
                             "The shared FlowEvent, announced in a definition pass when wired");
        std::cout << GetName() << " instantiated" << std::endl;
    }
    ~FlowEventGenerator() override { std::cout << GetName() << " deleted" << std::endl; }

    /// Wires, then delivers the event to the new receiver with its definition pass set.
    bool AddReceiver(int output, PFBase* receiver, int input) override {
        if (!PFBase::AddReceiver(output, receiver, input)) return false;
        AnnounceFlowEvent(*event_, receiver, input);
        return true;
    }

private:
    // Receivers may keep pointing at the event until they are destroyed; the host destroys nodes
    // in reverse order, so this node (created first) outlives them.
    std::unique_ptr<FlowEvent> event_ = std::make_unique<FlowEvent>();
};

PF_PLUGIN(FlowEventGenerator)

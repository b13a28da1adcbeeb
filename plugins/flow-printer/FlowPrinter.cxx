// flow-printer: writes every flow event it receives to standard output.
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PluginEntry.h>

#include <iostream>

class FlowPrinter : public PFBase {
public:
    explicit FlowPrinter(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        description = "Write every incoming FlowEvent to STDOUT";
        // Flow events arriving on "fevent" reach print through this handler.
        inputs.emplace_back("fevent", pf::handler<&FlowPrinter::print>(), pf::kFlowEvent,
                            "FlowEvent to print");
        std::cout << GetName() << " instantiated" << std::endl;
    }
    ~FlowPrinter() override { std::cout << GetName() << " deleted" << std::endl; }

    // A null event prints nothing; any other is written as its str() text and a newline.
    void print(FlowEvent* event) {
        if (event) std::cout << event->str() << "\n";
    }
};

PF_PLUGIN(FlowPrinter)

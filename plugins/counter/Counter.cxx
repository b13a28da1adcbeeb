// counter: counts the values delivered on its input and prints the total when stopped.
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PluginEntry.h>
#include <pulseflow/core/SenderType.h>

#include <cstdint>
#include <iostream>

class Counter : public PFBase {
public:
    explicit Counter(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        description = "Count the values arriving on the input (not flow-event definition passes); print the "
                      "total at Stop()";
        // Type 0: any sender may be wired; nothing is read from the value.
        inputs.emplace_back("in", pf::handler<&Counter::count>(), pf::kNone, "Anything to count");
        std::cout << GetName() << " instantiated" << std::endl;
    }
    ~Counter() override { std::cout << GetName() << " deleted" << std::endl; }

    /// A flow event announced in a definition pass carries a layout, not values: it is not counted.
    void count(void* value) {
        if (value && ArrivingType(*this, 0) == pf::kFlowEvent &&
            static_cast<FlowEvent*>(value)->definitionPass)
            return;
        ++count_;
    }
    void Reset() override { count_ = 0; }
    void Stop() override {
        PFBase::Stop();
        std::cout << GetName() << ": " << count_ << std::endl;
    }

private:
    uint64_t count_ = 0;
};

PF_PLUGIN(Counter)

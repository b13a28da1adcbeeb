// order-probe: a test plug-in that reports every call the host makes on it.
#include <pulseflow/core/PluginEntry.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

// Every constructor, destructor, input handler and life-cycle call writes a line naming the node
// to standard output. A host test can then compare that output with the expected order of calls.
class OrderProbe : public PFBase {
public:
    explicit OrderProbe(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        description = "Reports every host call (tests only)";
        // The six fixed inputs take indexes 0 to 5, which kMadeFrom relies on.
        inputs.emplace_back("n", pf::handler<&OrderProbe::setN>(), pf::kInt,
                            "an int, sent on \"out\" at Start()");
        inputs.emplace_back("names", pf::handler<&OrderProbe::setNames>(), pf::kVectorString,
                            "makes one string input per name");
        inputs.emplace_back("in", pf::handler<&OrderProbe::receive>(), pf::kInt, "ints from other nodes");
        inputs.emplace_back("event", pf::handler<&OrderProbe::receive>(), pf::kPointer, "a pointer");
        // "in" and "event" share one counter, as both go to receive.
        inputs.emplace_back("throwAt", pf::handler<&OrderProbe::setThrowAt>(), pf::kInt,
                            "the value received on \"in\" or \"event\" with this number (from 1) throws");
        inputs.emplace_back("limit", pf::handler<&OrderProbe::setLimit>(), pf::kInt,
                            "refuses a value above 100");
        outputs.emplace_back("out", pf::kInt, "the value of n");
        outputs.emplace_back("ptr", pf::kPointer, "a pointer");
        std::cout << GetName() << " instantiated" << std::endl;
    }
    ~OrderProbe() override { std::cout << GetName() << " deleted" << std::endl; }

    void setN(int* v) {
        n_ = *v;
        std::cout << GetName() << ": n=" << n_ << std::endl;
    }
    void setNames(std::vector<std::string>* names) {
        // Each made input is a string input with setText as its handler, one per name. They start
        // at kMadeFrom, so the six fixed inputs keep their places.
        replaceInputs(PFBase::Input("dummy", pf::handler<&OrderProbe::setText>(), pf::kString, "made"),
                      *names, kMadeFrom, 0);
        std::cout << GetName() << ": " << names->size() << " inputs made" << std::endl;
    }
    void setText(std::string* s) {
        // All made inputs share setText, so currentInput tells which one is receiving.
        std::cout << GetName() << ": " << inputs[currentInput].name << "=" << *s << std::endl;
    }
    void setThrowAt(int* v) { throwAt_ = *v; }
    void setLimit(int* v) {
        if (*v > 100) RefuseInput("limit " + std::to_string(*v) + " is above 100");
    }
    void receive(void* v) {
        // received_ is at least 1 after the increment, so a throwAt_ of 0 or less never throws.
        if (++received_ == throwAt_)
            throw std::runtime_error("value " + std::to_string(received_) + " broke it");
        std::cout << GetName() << ": got";
        // The value is printed as an int only for an input whose pf_type is 7; otherwise just
        // "got" is printed.
        if (inputs[currentInput].pf_type == 7) std::cout << " " << *static_cast<int*>(v);
        std::cout << std::endl;
    }
    void Init() override { std::cout << GetName() << ": Init" << std::endl; }
    void Start() override {
        std::cout << GetName() << ": Start" << std::endl;
        // Sends n_ on output 0, "out", so receivers see the value set on "n".
        SendOutput(0, &n_);
    }
    void Stop() override {
        // The base Stop runs before the line is printed.
        PFBase::Stop();
        std::cout << GetName() << ": Stop" << std::endl;
    }

private:
    /// The inputs made by "names" follow the fixed ones.
    static constexpr int kMadeFrom = 6;
    int n_ = 0;
    int throwAt_ = 0;
    int received_ = 0;
};

PF_PLUGIN(OrderProbe)

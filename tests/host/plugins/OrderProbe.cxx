// order-probe: a test plug-in that reports every call the host makes on it.
#include "PluginEntry.h"

#include <iostream>
#include <vector>

// A plug-in that prints to standard output its construction, destruction, each value it receives
// and each Init, Start and Stop call, so the order in which the host drives a node can be checked
// from the output. It declares four inputs and two outputs. A value set on n before Start is the
// int sent on output 0. A vector given on names replaces inputs with string inputs built from one
// template and handled by setText.
class OrderProbe : public PFBase {
public:
    explicit OrderProbe(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        description = "Reports every host call (tests only)";
        inputs.emplace_back("n", pf::handler<&OrderProbe::setN>(), pf::kInt,
                            "an int, sent on \"out\" at Start()");
        inputs.emplace_back("names", pf::handler<&OrderProbe::setNames>(), pf::kVectorString,
                            "makes one string input per name");
        inputs.emplace_back("in", pf::handler<&OrderProbe::receive>(), pf::kInt, "ints from other nodes");
        inputs.emplace_back("event", pf::handler<&OrderProbe::receive>(), pf::kPointer, "a pointer");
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
        // Every input made from this template shares setText, which tells them apart by the name
        // of the input currently being delivered, read through currentInput.
        replaceInputs(PFBase::Input("dummy", pf::handler<&OrderProbe::setText>(), pf::kString, "made"),
                      *names, 4, 0);
        std::cout << GetName() << ": " << names->size() << " inputs made" << std::endl;
    }
    void setText(std::string* s) {
        std::cout << GetName() << ": " << inputs[currentInput].name << "=" << *s << std::endl;
    }
    void receive(void* v) {
        std::cout << GetName() << ": got";
        // The value is read as an int only when the delivering input's pf_type is 7; otherwise
        // only "got" is printed.
        if (inputs[currentInput].pf_type == 7) std::cout << " " << *static_cast<int*>(v);
        std::cout << std::endl;
    }
    void Init() override { std::cout << GetName() << ": Init" << std::endl; }
    void Start() override {
        std::cout << GetName() << ": Start" << std::endl;
        // Output 0 is "out"; if n was never set, 0 is sent.
        SendOutput(0, &n_);
    }
    void Stop() override {
        PFBase::Stop();
        std::cout << GetName() << ": Stop" << std::endl;
    }

private:
    int n_ = 0;
};

PF_PLUGIN(OrderProbe)

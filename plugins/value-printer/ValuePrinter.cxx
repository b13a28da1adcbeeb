// value-printer: writes every value it receives on one line; vectors on one line too.
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PluginEntry.h>
#include <pulseflow/core/SenderType.h>
#include <pulseflow/core/pf_type.h>

#include <iostream>

class ValuePrinter : public PFBase {
public:
    explicit ValuePrinter(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        description = "Write every incoming value to STDOUT";
        // Type 0: the input takes what its sender carries, unless "type" fixes it.
        inputs.emplace_back("value", pf::handler<&ValuePrinter::print>(), pf::kNone, "Value to print");
        inputs.emplace_back("type", pf::handler<&ValuePrinter::setType>(), pf::kString,
                            "Type of the values (int, double, vector<short>, ...); default: the sender's");
        std::cout << GetName() << " instantiated" << std::endl;
    }
    ~ValuePrinter() override { std::cout << GetName() << " deleted" << std::endl; }

    // An empty name resets the input to type 0, taking the sender's type again; an unknown name is
    // refused and the previous type kept.
    void setType(std::string* name) {
        int code = name->empty() ? 0 : pf::TypeFromName(*name);
        if (code < 0) {
            std::cout << GetName() << ": unknown type " << *name << std::endl;
            RefuseInput("unknown type " + *name);
            return;
        }
        inputs[0].pf_type = code;
    }

    void print(void* value) {
        int type = ArrivingType(*this, 0);
        // A negative arriving type means senders of different types. Once a type is fixed, values
        // of any other type are skipped as well, and only the first skip prints a warning.
        if (type < 0 || (inputs[0].pf_type != 0 && type != inputs[0].pf_type)) {
            if (!warned_)
                std::cout << GetName() << ": senders of different types ("
                          << (type < 0 ? std::string("mixed") : pf::TypeName(type)) << ", expected "
                          << pf::TypeName(inputs[0].pf_type) << "); values skipped" << std::endl;
            warned_ = true;
            return;
        }
        FlowProperty p(type, FlowBinning(), value);
        // A flow event prints through its own str(); any other value goes through FlowProperty's
        // output with default binning, and every value ends with a newline.
        if (type == pf::kFlowEvent)
            std::cout << static_cast<FlowEvent*>(value)->str();
        else
            std::cout << p;
        std::cout << "\n";
    }

private:
    bool warned_ = false;
};

PF_PLUGIN(ValuePrinter)

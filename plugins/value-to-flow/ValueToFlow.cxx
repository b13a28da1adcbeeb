/*
 * Wraps each incoming value as the single named property of an owned FlowEvent and sends that
 * event on. take points the property at the value, sends, then clears the pointer, because the
 * value belongs to the sender. setProperty drops the old property, so only the newest name remains
 * in the event.
 */
#include "ValueToFlow.h"

#include <pulseflow/core/SenderType.h>
#include <pulseflow/core/pf_type.h>

#include <iostream>

ValueToFlow::ValueToFlow(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Send every incoming value as the one property of a FlowEvent";
    // Type 0: the input takes what its sender carries.
    inputs.emplace_back("value", pf::handler<&ValueToFlow::take>(), pf::kNone, "Value to send");
    inputs.emplace_back("name", pf::handler<&ValueToFlow::setProperty>(), pf::kString,
                        "Name of the property; default: the node's name");
    outputs.emplace_back("fevent", pf::kFlowEvent, "FlowEvent holding the value while it is delivered");
    std::cout << GetName() << " instantiated" << std::endl;
}

ValueToFlow::~ValueToFlow() {
    std::cout << GetName() << " deleted" << std::endl;
}

void ValueToFlow::setProperty(std::string* name) {
    if (!name || name->empty()) return;
    event_.properties.erase(property_);
    property_ = *name;
}

void ValueToFlow::take(void* value) {
    const int type = ArrivingType(*this, 0);
    // Type 0, a negative mixed type, pointers and flow events leave no single value to wrap, so
    // they are skipped, with one warning.
    if (type <= 0 || type == pf::kPointer || type == pf::kFlowEvent) {
        if (!warned_)
            std::cout << GetName() << ": senders carry no single value type ("
                      << (type < 0 ? std::string("mixed") : pf::TypeName(type)) << "); values skipped"
                      << std::endl;
        warned_ = true;
        return;
    }
    // The node's name is taken at the first value if no name was set by then.
    if (property_.empty()) property_ = GetName();
    FlowProperty& p = event_[property_];
    p = FlowProperty(type, FlowBinning(), value);
    SendOutput(0, &event_);
    // The value is the sender's and is gone after this call.
    p.data = nullptr;
}

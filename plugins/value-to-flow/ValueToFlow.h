#pragma once
/// value-to-flow: puts every value it receives into a flow event as one named property and sends the
/// event, so that plain values can be histogrammed or printed like decoder output.

#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PFBase.h>

#include <string>

class ValueToFlow : public PFBase {
public:
    explicit ValueToFlow(const std::string& name);
    ~ValueToFlow() override;

    /// The property name; an empty text keeps the current one (by default the node's name).
    void setProperty(std::string* name);
    /// Sends `value` as the property, typed as its sender's output; the property points at the value
    /// only while the event is delivered. Values whose senders carry no single value type are skipped,
    /// with one message.
    void take(void* value);

private:
    FlowEvent event_;
    std::string property_;
    bool warned_ = false;
};

#pragma once
/// midas-event-filter: routes MIDAS events by their event identifier. The "IDs" list makes one
/// output per identifier, named "ID" and the identifier; every event goes out on each output
/// whose identifier it carries, and events of other identifiers are dropped.

#include <pulseflow/core/PFBase.h>

#include <string>
#include <vector>

class TMidasEvent;

class MidasSplitter : public PFBase {
public:
    explicit MidasSplitter(const std::string& name);
    ~MidasSplitter() override;

    /// Handler of "event": sends the event, unchanged, on every output whose identifier equals the
    /// event's, in output order.
    void processEvent(TMidasEvent* event);
    /// Handler of "IDs": replaces the list and the outputs (the old outputs lose their wires) and
    /// sets the node's size to fit its ports.
    void setIDs(std::vector<int>* ids);

    const std::vector<int>& IDs() const { return ids_; }

private:
    std::vector<int> ids_;
};

/*
 * A splitter node: the "IDs" input rebuilds the outputs, one per identifier in list order, and the
 * "event" input forwards each event pointer, unchanged, to every output whose identifier matches
 * the event's.
 */
#include "MidasSplitter.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>

#include <algorithm>
#include <iostream>

MidasSplitter::MidasSplitter(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    inputs.emplace_back("event", pf::handler<&MidasSplitter::processEvent>(), pf::kPointer,
                        "Midas event to split");
    inputs.emplace_back("IDs", pf::handler<&MidasSplitter::setIDs>(), pf::kVectorInt, "Event ID selection");
    std::cout << GetName() << " instantiated" << std::endl;
}

MidasSplitter::~MidasSplitter() {
    std::cout << GetName() << " deleted" << std::endl;
}

void MidasSplitter::setIDs(std::vector<int>* ids) {
    if (!ids) return;
    ids_ = *ids;
    // Removes every output from index 0 on, so output i always belongs to ids_[i]. A duplicate
    // identifier gets two outputs and receives the event on both.
    RemoveOutputs(0);
    for (int id : ids_)
        outputs.emplace_back("ID" + std::to_string(id), pf::kPointer, "", pf::cpp_type<TMidasEvent>());
    // With 3 identifiers and 2 inputs, rows is 3 and the height is 20 * 3 + 28 = 88.
    const int rows = static_cast<int>(std::max(outputs.size(), inputs.size()));
    SetSize(120, 20 * rows + 28);
}

void MidasSplitter::processEvent(TMidasEvent* event) {
    if (!event) return;
    const int id = event->GetEventId();
    // Indexes, not iterators: a receiver may set the list again while the event is delivered.
    for (std::size_t i = 0; i < ids_.size() && i < outputs.size(); ++i)
        if (ids_[i] == id) SendOutput(static_cast<unsigned>(i), event);
}

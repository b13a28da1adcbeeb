/*
 * Records which input each node reads, how many events and bytes came from it, and which output
 * folders nodes wrote. current_ maps a node to the index of its latest record in inputs_.
 * inputOpened starts a new record, and eventsRead and runBegun then add to that record. inputs()
 * returns a copy in which records with no run number get one taken from the file name; runInputs()
 * reduces those records to name and run pairs.
 */
#include "RunLog.h"

#include "PFBase.h"

#include <algorithm>

namespace pfhost {

void RunLog::inputOpened(const PFBase& node, const std::string& name) {
    // The index is taken before push_back, so it points at the record about to be added. A node
    // that opens a second file moves on to a fresh record, and the old record keeps its counts.
    current_[&node] = inputs_.size();
    Input in;
    in.node = node.GetName();
    in.name = name;
    inputs_.push_back(std::move(in));
}

void RunLog::eventsRead(const PFBase& node, std::uint64_t events, std::uint64_t bytes) {
    auto it = current_.find(&node);
    // Counts from a node that never opened an input are dropped.
    if (it == current_.end()) return;
    inputs_[it->second].events += events;
    inputs_[it->second].bytes += bytes;
}

void RunLog::runBegun(const PFBase& node, std::uint32_t number) {
    // A run begun before any input was opened gets an unnamed record to hold its number.
    if (!current_.count(&node)) inputOpened(node, "");
    Input& in = inputs_[current_.at(&node)];
    in.run = number;
    in.runFrom = "begin of run";
}

void RunLog::outputWritten(const PFBase& node, const std::string& folder) {
    Output out{node.GetName(), folder};
    auto same = [&](const Output& o) { return o.node == out.node && o.folder == out.folder; };
    // A repeated node and folder pair is stored once, in the order first seen.
    if (std::none_of(outputs_.begin(), outputs_.end(), same)) outputs_.push_back(std::move(out));
}

std::vector<RunLog::Input> RunLog::inputs() const {
    std::vector<Input> inputs = inputs_;
    for (Input& in : inputs) {
        // A number already set by runBegun takes precedence over the file name.
        if (in.run >= 0) continue;
        in.run = pf::RunNumberFromFileName(in.name);
        if (in.run >= 0) in.runFrom = "file name";
    }
    return inputs;
}

std::vector<pf::RunInput> RunLog::runInputs() const {
    std::vector<pf::RunInput> out;
    for (const Input& in : inputs()) out.push_back({in.name, in.run});
    return out;
}

} // namespace pfhost

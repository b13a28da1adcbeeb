/*
 * Records, per node, the inputs a run read and the outputs it wrote. inputOpened picks or creates
 * the entry that a node's later eventsRead and runBegun calls update, and current_ maps each node
 * to its entry's index in inputs_. outputWritten keeps one entry per node and folder. inputs()
 * returns a copy in which run numbers not seen at begin of run are filled in from the file names,
 * and runInputs reduces that copy to name and run pairs.
 */
#include <pulseflow/runtime/RunLog.h>

#include <pulseflow/core/PFBase.h>

#include <algorithm>
#include <filesystem>

namespace pfhost {

void RunLog::inputOpened(const PFBase& node, const std::string& name) {
    // An input the node opened and then replaced before reading anything from it (a "file"
    // followed by a "listfile") was not an input of the run.
    if (auto it = current_.find(&node); it != current_.end()) {
        const Input& last = inputs_[it->second];
        // Only the last entry can be dropped, because current_ holds indices into inputs_ that
        // removing an earlier entry would shift for other nodes.
        if (last.events == 0 && last.bytes == 0 && last.run < 0 && it->second + 1 == inputs_.size()) {
            inputs_.pop_back();
            current_.erase(it);
        }
    }
    // One entry per input and node: what is read from it again counts there.
    for (size_t i = 0; i < inputs_.size(); ++i) {
        if (inputs_[i].node == node.GetName() && inputs_[i].name == name) {
            current_[&node] = i;
            return;
        }
    }
    current_[&node] = inputs_.size();
    Input in;
    in.node = node.GetName();
    in.name = name;
    inputs_.push_back(std::move(in));
}

void RunLog::eventsRead(const PFBase& node, std::uint64_t events, std::uint64_t bytes) {
    auto it = current_.find(&node);
    // Counts from a node that has no open input are dropped.
    if (it == current_.end()) return;
    inputs_[it->second].events += events;
    inputs_[it->second].bytes += bytes;
}

void RunLog::runBegun(const PFBase& node, std::uint32_t number) {
    // A begin of run that comes before any input was opened gets an entry with an empty name.
    if (!current_.count(&node)) inputOpened(node, "");
    Input& in = inputs_[current_.at(&node)];
    in.run = number;
    in.runFrom = "begin of run";
}

void RunLog::outputWritten(const PFBase& node, const std::string& folder) {
    std::error_code ec;
    Output out{node.GetName(), folder, std::filesystem::is_regular_file(folder, ec)};
    auto same = [&](const Output& o) { return o.node == out.node && o.folder == out.folder; };
    if (std::none_of(outputs_.begin(), outputs_.end(), same)) outputs_.push_back(std::move(out));
}

std::vector<RunLog::Input> RunLog::inputs() const {
    std::vector<Input> inputs = inputs_;
    for (Input& in : inputs) {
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

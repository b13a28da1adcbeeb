#pragma once
/// A node manager for nodes that run outside a Graph (the Python module's decoders, the tests): it
/// keeps what the nodes report (failures, warnings each once, outputs) and tells them about a run
/// given to it.

#include <pulseflow/core/PFBase.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pfhost {

class NodeReports : public PFManager {
public:
    void InputOpened(PFBase*, const std::string&) override {}
    void EventsRead(PFBase*, std::uint64_t, std::uint64_t) override {}
    void BytesExpected(PFBase*, std::uint64_t) override {}
    void NodeFailed(PFBase*, const std::string& what) override { failures.push_back(what); }
    void NodeWarned(PFBase*, const std::string& what) override {
        if (std::find(warnings.begin(), warnings.end(), what) == warnings.end()) warnings.push_back(what);
    }
    void OutputWritten(PFBase*, const std::string& path) override { outputs.push_back(path); }
    pf::RunInfo CurrentRun() const override { return run; }

    std::vector<std::string> failures;
    std::vector<std::string> warnings;
    std::vector<std::string> outputs;
    /// What the nodes are told about the run.
    pf::RunInfo run;
};

} // namespace pfhost

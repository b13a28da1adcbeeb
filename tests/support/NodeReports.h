#pragma once
/// A node manager for tests that records what nodes report: failures, warnings, outputs.

#include "PFBase.h"

#include <string>
#include <vector>

namespace pftest {

class NodeReports : public PFManager {
public:
    void OutputTypeChanged(PFBase*, int) override {}
    void InputsReplaced(PFBase*, int) override {}
    void OutputsRemoved(PFBase*, int) override {}
    void InputOpened(PFBase*, const std::string&) override {}
    void EventsRead(PFBase*, std::uint64_t, std::uint64_t) override {}
    void BytesExpected(PFBase*, std::uint64_t) override {}
    void NodeFailed(PFBase*, const std::string& what) override { failures.push_back(what); }
    void NodeWarned(PFBase*, const std::string& what) override { warnings.push_back(what); }
    void OutputWritten(PFBase*, const std::string& path) override { outputs.push_back(path); }
    pf::RunInfo CurrentRun() const override { return run; }

    std::vector<std::string> failures;
    std::vector<std::string> warnings;
    std::vector<std::string> outputs;
    /// What nodes are told about the run.
    pf::RunInfo run;
};

} // namespace pftest

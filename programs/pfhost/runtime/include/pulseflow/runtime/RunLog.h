#pragma once
/// What a run read and wrote, as its nodes report it: every input with its run number, events and
/// bytes, and the folders the nodes wrote their results into.

#include <pulseflow/core/RunInfo.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PFBase;

namespace pfhost {

class RunLog {
public:
    struct Input {
        std::string node;
        std::string name;
        std::int64_t run = -1; ///< -1: unknown
        /// Where the run number came from: "begin of run", "file name", or empty when unknown.
        std::string runFrom;
        std::uint64_t events = 0;
        std::uint64_t bytes = 0;
    };
    struct Output {
        std::string node;
        std::string folder; ///< the folder, or the file, the node wrote
        bool file = false;  ///< a file (a table): its run summary goes into the folder that holds it
    };

    /// `node` opened input `name`; what it reads next counts there. An input the node opened before
    /// and read nothing from yet is dropped; one it opened under that name before is counted on.
    void inputOpened(const PFBase& node, const std::string& name);
    /// Counts to the node's current input; ignored for a node that opened none.
    void eventsRead(const PFBase& node, std::uint64_t events, std::uint64_t bytes);
    /// The node's current input holds run `number` (an input without a name when it opened none).
    void runBegun(const PFBase& node, std::uint32_t number);
    /// `node` wrote its results into `folder`, or into a file of that name (recorded once per node
    /// and path).
    void outputWritten(const PFBase& node, const std::string& folder);

    /// The inputs in the order opened; an input without a begin-of-run number gets the one in its
    /// file name.
    std::vector<Input> inputs() const;
    const std::vector<Output>& outputs() const { return outputs_; }
    /// The inputs as nodes see them.
    std::vector<pf::RunInput> runInputs() const;

private:
    std::vector<Input> inputs_;
    std::map<const PFBase*, size_t> current_; ///< index of each node's current input
    std::vector<Output> outputs_;
};

} // namespace pfhost

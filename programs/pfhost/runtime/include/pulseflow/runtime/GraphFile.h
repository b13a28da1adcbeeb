#pragma once
/// Graph files: the nodes, their parameters, the wires and the nodes to run, read from YAML.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pfhost {

/// A problem in a graph description; the message names the file and the line.
class GraphError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Where something was written: file and 1-based line (0 when unknown).
struct Location {
    std::string file;
    int line = 0;
    std::string str() const;
};

struct ParamSpec {
    std::string input;
    std::string text;
    Location where;
};

struct NodeSpec {
    std::string name;
    std::string plugin;
    std::vector<ParamSpec> params; ///< in the order written
    Location where;
};

struct WireSpec {
    std::string fromNode, output, toNode, input;
    Location where;
};

struct RunSpec {
    std::string node;
    Location where;
};

struct GraphSpec {
    std::string file;
    std::vector<NodeSpec> nodes;
    std::vector<WireSpec> wires;
    std::vector<RunSpec> run;

    /// The node of that name, or null.
    const NodeSpec* find(const std::string& name) const;
};

/// Reads a graph file. Throws GraphError on unreadable files, YAML errors and wrong shapes.
GraphSpec LoadGraphFile(const std::string& path);
/// Reads a graph from YAML text; `file` names it in messages.
GraphSpec ParseGraph(const std::string& yaml, const std::string& file);

/// 16 hexadecimal digits that identify what a graph does: its nodes, plug-ins, parameters (in
/// order), wires and run nodes; comments, layout and the file's name do not count. Two runs of
/// one graph file, or of a copy of it, have the same digest.
std::string GraphDigest(const GraphSpec& spec);

/// Parses "node.name -> node.name"; throws GraphError naming `where`.
WireSpec ParseWire(const std::string& text, const Location& where);

/// Parses an override "NODE.INPUT=TEXT".
ParamSpec ParseOverride(const std::string& text, std::string& node);

/// Parsed overrides: node name and parameter, in the order given.
using Overrides = std::vector<std::pair<std::string, ParamSpec>>;

/// Puts every override of an input that the node's params set into the place of the first such
/// setting, in the order given, and drops the file's settings of that input. Returns the other
/// overrides, in their order, which are delivered after all the file's parameters.
Overrides PlaceOverrides(GraphSpec& spec, Overrides overrides);

} // namespace pfhost

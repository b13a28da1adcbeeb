/*
 * Reads a graph file's YAML into a GraphSpec of nodes, wires and run names, each entry carrying
 * the file and line it came from so later errors can point there. Structure is checked here (known
 * keys, a non-empty node list, unique dot-free names, wire syntax); whether plug-ins, ports and
 * values exist is left to the graph build. The same code also parses --set overrides, merges them
 * into the spec's parameter lists, and hashes a spec into a short digest.
 */
#include <pulseflow/runtime/GraphFile.h>

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace pfhost {
namespace {

Location At(const std::string& file, const YAML::Node& node) {
    return {file, node.Mark().is_null() ? 0 : node.Mark().line + 1};
}

[[noreturn]] void Fail(const Location& where, const std::string& what) {
    throw GraphError(where.str() + ": " + what);
}

// Strips only spaces and tabs; an all-blank string becomes empty.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

/// A parameter value as text: a scalar as written, a list of scalars joined by blanks, null empty.
std::string ValueText(const YAML::Node& value, const Location& where, const std::string& key) {
    // A null value gives empty text and a list such as [1, 2, 3] gives "1 2 3"; a nested list or a
    // map is refused.
    if (value.IsNull()) return "";
    if (value.IsScalar()) return value.Scalar();
    if (value.IsSequence()) {
        std::string text;
        for (const auto& item : value) {
            if (!item.IsScalar())
                Fail(At(where.file, item), "parameter \"" + key + "\": list items must be plain values");
            if (!text.empty()) text += ' ';
            text += item.Scalar();
        }
        return text;
    }
    Fail(where, "parameter \"" + key + "\" must be a value or a list of values");
}

// Accepts a map of name to value or a list of one-entry maps, keeping file order in both; a null
// params section adds nothing.
void ReadParams(const YAML::Node& params, const std::string& file, NodeSpec& node) {
    auto add = [&](const YAML::Node& key, const YAML::Node& value) {
        Location where = At(file, key);
        // Empty or non-text names are refused, so every parameter has an input name to look up.
        if (!key.IsScalar() || key.Scalar().empty()) Fail(where, "parameter names must be plain texts");
        node.params.push_back({key.Scalar(), ValueText(value, where, key.Scalar()), where});
    };
    if (params.IsNull()) return;
    if (params.IsMap()) {
        for (const auto& kv : params) add(kv.first, kv.second);
    } else if (params.IsSequence()) {
        // A list of one-entry maps allows one input to be set several times, in order.
        for (const auto& item : params) {
            if (!item.IsMap() || item.size() != 1)
                Fail(At(file, item), "each item of a parameter list is one \"name: value\"");
            for (const auto& kv : item) add(kv.first, kv.second);
        }
    } else {
        Fail(At(file, params),
             "\"params\" of node \"" + node.name + "\" must be a map of input names to values");
    }
}

// A missing key fails at the node's location, a wrong value at the value's own line.
std::string RequireText(const YAML::Node& map, const char* key, const std::string& file,
                        const Location& where) {
    YAML::Node v = map[key];
    if (!v) Fail(where, std::string("node has no \"") + key + "\"");
    if (!v.IsScalar() || v.Scalar().empty())
        Fail(At(file, v), std::string("\"") + key + "\" must be a plain text");
    return v.Scalar();
}

} // namespace

// Gives "file:line", or the bare file when no line is known.
std::string Location::str() const {
    if (line > 0) return file + ":" + std::to_string(line);
    return file;
}

const NodeSpec* GraphSpec::find(const std::string& name) const {
    for (const auto& n : nodes)
        if (n.name == name) return &n;
    return nullptr;
}

// Splits at the first "->" and at the first dot on each side, so "src.out -> dec.in" gives src,
// out, dec, in and "a.b.c -> d.e" gives output "b.c". Empty node or port names on either side are
// refused.
WireSpec ParseWire(const std::string& text, const Location& where) {
    size_t arrow = text.find("->");
    if (arrow == std::string::npos) Fail(where, "wire \"" + text + "\" is not \"node.output -> node.input\"");
    std::string from = Trim(text.substr(0, arrow)), to = Trim(text.substr(arrow + 2));
    size_t d1 = from.find('.'), d2 = to.find('.');
    if (d1 == std::string::npos || d2 == std::string::npos || d1 == 0 || d2 == 0 || d1 + 1 == from.size() ||
        d2 + 1 == to.size())
        Fail(where, "wire \"" + text + "\" is not \"node.output -> node.input\"");
    return {from.substr(0, d1), from.substr(d1 + 1), to.substr(0, d2), to.substr(d2 + 1), where};
}

// The dot must come before the first '=', so "dec.mode=a=b" gives node dec, input mode and text
// "a=b". The location has no line and names the option itself.
ParamSpec ParseOverride(const std::string& text, std::string& node) {
    Location where{"--set " + text, 0};
    size_t eq = text.find('=');
    size_t dot = text.find('.');
    if (eq == std::string::npos || dot == std::string::npos || dot > eq || dot == 0 || dot + 1 == eq)
        throw GraphError("--set " + text + ": expected NODE.INPUT=TEXT");
    node = text.substr(0, dot);
    return {text.substr(dot + 1, eq - dot - 1), text.substr(eq + 1), where};
}

// The first file parameter naming an overridden input is replaced by all its overrides in command
// order, and later file parameters of that input are dropped. Example: file a=1, b=2, a=3 with
// override a=9 yields a=9, b=2. Overrides of inputs the file never sets are returned for the
// caller to deliver after the file's parameters.
Overrides PlaceOverrides(GraphSpec& spec, Overrides overrides) {
    Overrides rest;
    std::set<std::pair<std::string, std::string>> placed;
    for (NodeSpec& node : spec.nodes) {
        std::vector<ParamSpec> params;
        for (ParamSpec& p : node.params) {
            const std::pair<std::string, std::string> key{node.name, p.input};
            if (placed.count(key)) continue;
            bool overridden = false;
            for (const auto& [name, o] : overrides) {
                if (name != node.name || o.input != p.input) continue;
                params.push_back(o);
                overridden = true;
            }
            if (overridden)
                placed.insert(key);
            else
                params.push_back(std::move(p));
        }
        node.params = std::move(params);
    }
    for (auto& o : overrides)
        if (!placed.count({o.first, o.second.input})) rest.push_back(std::move(o));
    return rest;
}

GraphSpec ParseGraph(const std::string& yaml, const std::string& file) {
    YAML::Node root;
    try {
        root = YAML::Load(yaml);
    } catch (const YAML::Exception& e) {
        // The zero-based mark line becomes the one-based line used in every other message.
        throw GraphError(file + ":" + std::to_string(e.mark.line + 1) + ": " + e.msg);
    }
    GraphSpec g;
    g.file = file;
    if (!root.IsMap()) Fail(At(file, root), "a graph file is a map with \"nodes\", \"wires\" and \"run\"");
    // Unknown top-level keys are refused, so a misspelt section cannot pass unnoticed.
    for (const auto& kv : root) {
        std::string key = kv.first.Scalar();
        if (key != "nodes" && key != "wires" && key != "run")
            Fail(At(file, kv.first), "unknown section \"" + key + "\" (expected nodes, wires, run)");
    }

    YAML::Node nodes = root["nodes"];
    if (!nodes || !nodes.IsSequence() || nodes.size() == 0)
        Fail(At(file, nodes ? nodes : root), "\"nodes\" must be a non-empty list");
    std::set<std::string> names;
    for (const auto& n : nodes) {
        Location where = At(file, n);
        if (!n.IsMap()) Fail(where, "each node is a map with \"name\", \"plugin\" and optional \"params\"");
        for (const auto& kv : n) {
            std::string key = kv.first.Scalar();
            if (key != "name" && key != "plugin" && key != "params")
                Fail(At(file, kv.first), "unknown node key \"" + key + "\" (expected name, plugin, params)");
        }
        NodeSpec spec;
        spec.where = where;
        spec.name = RequireText(n, "name", file, where);
        spec.plugin = RequireText(n, "plugin", file, where);
        // Dots are refused because wires and --set split node from port at the first dot.
        if (spec.name.find('.') != std::string::npos)
            Fail(At(file, n["name"]), "node name \"" + spec.name + "\" contains a dot");
        if (!names.insert(spec.name).second)
            Fail(At(file, n["name"]), "node name \"" + spec.name + "\" is used twice");
        if (n["params"]) ReadParams(n["params"], file, spec);
        g.nodes.push_back(std::move(spec));
    }

    // Wires are optional; a null section adds none.
    if (YAML::Node wires = root["wires"]) {
        if (!wires.IsSequence() && !wires.IsNull())
            Fail(At(file, wires), "\"wires\" must be a list of \"node.output -> node.input\"");
        for (const auto& w : wires) {
            if (!w.IsScalar()) Fail(At(file, w), "a wire is written \"node.output -> node.input\"");
            g.wires.push_back(ParseWire(w.Scalar(), At(file, w)));
        }
    }

    // run may be one name or a list; each name is checked against the nodes when the graph is
    // built.
    if (YAML::Node run = root["run"]) {
        if (run.IsScalar()) {
            g.run.push_back({run.Scalar(), At(file, run)});
        } else if (run.IsSequence()) {
            for (const auto& r : run) {
                if (!r.IsScalar()) Fail(At(file, r), "\"run\" lists node names");
                g.run.push_back({r.Scalar(), At(file, r)});
            }
        } else if (!run.IsNull()) {
            Fail(At(file, run), "\"run\" lists node names");
        }
    }
    return g;
}

std::string GraphDigest(const GraphSpec& spec) {
    // FNV-1a over every text with its length, so that no two different graphs read alike.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Each text is hashed as its length, a colon and the text, so "ab" is fed as "2:ab"; the
    // section tags keep a node's texts from reading like a wire's.
    auto add = [&hash](const std::string& text) {
        const std::string item = std::to_string(text.size()) + ":" + text;
        for (unsigned char c : item) {
            hash ^= c;
            hash *= 0x100000001b3ull;
        }
    };
    for (const NodeSpec& node : spec.nodes) {
        add("node");
        add(node.name);
        add(node.plugin);
        for (const ParamSpec& p : node.params) {
            add(p.input);
            add(p.text);
        }
    }
    for (const WireSpec& w : spec.wires) {
        add("wire");
        for (const std::string* part : {&w.fromNode, &w.output, &w.toNode, &w.input}) add(*part);
    }
    for (const RunSpec& r : spec.run) {
        add("run");
        add(r.node);
    }
    // Sixteen hex digits and the terminator fill the 17 bytes.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Reads the whole file and parses it with the path as the file name in every location.
GraphSpec LoadGraphFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw GraphError(path + ": cannot open graph file");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseGraph(text.str(), path);
}

} // namespace pfhost

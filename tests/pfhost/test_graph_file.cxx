// Graph files: the accepted shape and the errors, each naming the file and line.
#include <pulseflow/runtime/GraphFile.h>

#include <gtest/gtest.h>

namespace {

using pfhost::GraphError;
using pfhost::ParseGraph;

// ParseGraph takes the text and the file name used in messages. Parameters come back as an ordered
// list of input, text and 1-based source line, whether written as a block or a flow map.
TEST(GraphFile, ReadsTheDocumentedShape) {
    auto g = ParseGraph(R"(nodes:
  - name: src
    plugin: midas-file-source
    params:
      file: run00042.mid
      steps: 0
  - name: out
    plugin: midas-event-printer
    params: { option: a, list: [1, 2, 3] }
wires:
  - src.event -> out.event
run: [src]
)",
                        "g.yaml");
    ASSERT_EQ(g.nodes.size(), 2u);
    EXPECT_EQ(g.nodes[0].plugin, "midas-file-source");
    ASSERT_EQ(g.nodes[0].params.size(), 2u);
    EXPECT_EQ(g.nodes[0].params[0].input, "file");
    EXPECT_EQ(g.nodes[0].params[0].text, "run00042.mid");
    EXPECT_EQ(g.nodes[0].params[1].where.line, 6);
    EXPECT_EQ(g.nodes[1].params[1].text, "1 2 3") << "a YAML list becomes blank-separated items";
    ASSERT_EQ(g.wires.size(), 1u);
    EXPECT_EQ(g.wires[0].fromNode, "src");
    EXPECT_EQ(g.wires[0].output, "event");
    EXPECT_EQ(g.wires[0].toNode, "out");
    EXPECT_EQ(g.wires[0].input, "event");
    EXPECT_EQ(g.wires[0].where.line, 11);
    ASSERT_EQ(g.run.size(), 1u);
    EXPECT_EQ(g.run[0].node, "src");
}

// Writing params as a list of one-key maps lets a name repeat; each entry keeps its own position
// and line.
TEST(GraphFile, ParameterListKeepsRepeatsInOrder) {
    auto g = ParseGraph(
        "nodes:\n  - name: a\n    plugin: p\n    params:\n      - x: 1\n      - y: 2\n      - x: 3\n",
        "g.yaml");
    ASSERT_EQ(g.nodes[0].params.size(), 3u);
    EXPECT_EQ(g.nodes[0].params[2].input, "x");
    EXPECT_EQ(g.nodes[0].params[2].text, "3");
    EXPECT_EQ(g.nodes[0].params[2].where.line, 7);
}

// PrintTo makes gtest print the case's name instead of its raw bytes.
struct BadGraph {
    const char* name;
    const char* yaml;
    const char* message;
    friend void PrintTo(const BadGraph& c, std::ostream* os) { *os << c.name; }
};

// Each message is a prefix of the expected error. For NotYaml only the file and the line (2, after
// the last newline) are fixed.
const BadGraph kBad[] = {
    {"NotYaml", "nodes: [\n", "g.yaml:2: "},
    {"NotAMap", "- a\n", "g.yaml:1: a graph file is a map with \"nodes\", \"wires\" and \"run\""},
    {"NoNodes", "run: [a]\n", "g.yaml:1: \"nodes\" must be a non-empty list"},
    {"UnknownSection", "nodes:\n  - {name: a, plugin: p}\nwire: []\n",
     "g.yaml:3: unknown section \"wire\" (expected nodes, wires, run)"},
    {"NodeWithoutPlugin", "nodes:\n  - name: a\n", "g.yaml:2: node has no \"plugin\""},
    {"DotInName", "nodes:\n  - name: a.b\n    plugin: p\n", "g.yaml:2: node name \"a.b\" contains a dot"},
    {"DuplicateName", "nodes:\n  - {name: a, plugin: p}\n  - {name: a, plugin: q}\n",
     "g.yaml:3: node name \"a\" is used twice"},
    {"UnknownNodeKey", "nodes:\n  - name: a\n    plugin: p\n    param: {}\n",
     "g.yaml:4: unknown node key \"param\" (expected name, plugin, params)"},
    {"BadWire", "nodes:\n  - {name: a, plugin: p}\nwires:\n  - a.out > b.in\n",
     "g.yaml:4: wire \"a.out > b.in\" is not \"node.output -> node.input\""},
    {"WireWithoutInput", "nodes:\n  - {name: a, plugin: p}\nwires:\n  - a.out -> b\n",
     "g.yaml:4: wire \"a.out -> b\" is not \"node.output -> node.input\""},
    {"NestedParam", "nodes:\n  - name: a\n    plugin: p\n    params:\n      x: {y: 1}\n",
     "g.yaml:5: parameter \"x\" must be a value or a list of values"},
};

class GraphFileErrors : public testing::TestWithParam<BadGraph> {};

TEST_P(GraphFileErrors, NameFileAndLine) {
    try {
        ParseGraph(GetParam().yaml, "g.yaml");
        FAIL() << "accepted";
    } catch (const GraphError& e) {
        // rfind with a start of 0 can only match at the beginning, which makes this a starts-with
        // check.
        EXPECT_EQ(std::string(e.what()).rfind(GetParam().message, 0), 0u) << e.what();
    }
}

// The lambda names each instantiated test after its case, for example NotYaml.
INSTANTIATE_TEST_SUITE_P(Cases, GraphFileErrors, testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GraphFile, MissingFileIsAnError) {
    EXPECT_THROW(pfhost::LoadGraphFile("/nonexistent/graph.yaml"), GraphError);
}

// ParseOverride splits at the first "=", so later ones stay in the value, and takes the node from
// before the dot. An override with no dot, or with nothing before the dot, throws GraphError.
TEST(GraphFile, Overrides) {
    std::string node;
    auto p = pfhost::ParseOverride("src.file=a=b.mid", node);
    EXPECT_EQ(node, "src");
    EXPECT_EQ(p.input, "file");
    EXPECT_EQ(p.text, "a=b.mid");
    EXPECT_THROW(pfhost::ParseOverride("srcfile=1", node), GraphError);
    EXPECT_THROW(pfhost::ParseOverride(".x=1", node), GraphError);
}

} // namespace

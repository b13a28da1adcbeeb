// The pfhost command end to end: host order, parameters, errors and listings.
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

namespace {

using pftest::RunGraph;

// Returns the option that points pfhost at the test plug-ins; it goes before the subcommand.
std::string TestPlugins() {
    return pftest::TestPluginOption();
}

class Pfhost : public testing::Test {
protected:
    pftest::CommandResult run(const std::string& yaml, const std::string& args = "") {
        return pftest::RunCommand(pftest::ShellQuote(pftest::PfhostPath().string()) + " " + TestPlugins() +
                                  " run " + pftest::ShellQuote(graph(yaml)) + " " + args);
    }
    // Each call overwrites the same g.yaml, which is also the file that error messages must name.
    std::string graph(const std::string& yaml) {
        pftest::WriteFile(dir / "g.yaml", yaml);
        return (dir / "g.yaml").string();
    }
    pftest::TempDir dir;
};

// Nodes are made in file order. Parameters arrive node by node in file order: b's names makes two
// inputs, then Y, then n, where 0x10 reads as 16. Init and Start follow run order, with b getting
// a's 5 before its own Start. Stop goes a then b, and deletion reverses the order of making.
TEST_F(Pfhost, RunsInHostOrder) {
    auto r = run(R"(nodes:
  - name: a
    plugin: order-probe
    params: { n: 5 }
  - name: b
    plugin: order-probe
    params:
      names: [X, Y]
      Y: why
      n: 0x10
wires:
  - a.out -> b.in
run: [a, b]
)");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "a instantiated\nb instantiated\n"
                     "a: n=5\nb: 2 inputs made\nb: Y=why\nb: n=16\n"
                     "a: Init\nb: Init\n"
                     "a: Start\nb: got 5\nb: Start\n"
                     "a: Stop\nb: Stop\n"
                     "b deleted\na deleted\n");
}

TEST_F(Pfhost, WireIntoAnInputThatAParameterMakesComesAfterTheParameters) {
    // b's input X exists only once "names" is delivered; the int of a.out reaches it as text.
    auto r = run(R"(nodes:
  - name: a
    plugin: order-probe
    params: { n: 626 }
  - name: b
    plugin: order-probe
    params: { names: [X] }
wires:
  - a.out -> b.X
run: [a]
)");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // b is not named in run: yet still gets Init. Its input X exists before Init, and a's value
    // reaches it during a's Start.
    EXPECT_NE(r.out.find("a: n=626\nb: 1 inputs made\na: Init\nb: Init\na: Start\nb: X=626\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Pfhost, ReceiversStopAfterTheirSenders) {
    // b comes first in the file but receives from a: a stops first, so that what a sends from its
    // Stop() reaches a running b.
    auto r = run(R"(nodes:
  - {name: b, plugin: order-probe}
  - {name: c, plugin: order-probe}
  - {name: a, plugin: order-probe}
wires:
  - a.out -> b.in
run: [a]
)");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // c is wired to nothing and stops first. a stops before b, its receiver, even though b comes
    // first in the file.
    EXPECT_NE(r.out.find("c: Stop\na: Stop\nb: Stop\n"), std::string::npos) << r.out;
}

TEST_F(Pfhost, OverridesTakeThePlaceOfTheFilesValue) {
    const std::string graph = "nodes:\n  - name: a\n    plugin: order-probe\n    params: { n: 1 }\n"
                              "  - name: b\n    plugin: order-probe\n    params: { n: 5 }\n"
                              "  - name: c\n    plugin: order-probe\n";
    // The file's value of a.n is never delivered; c.n, which the file does not set, comes last.
    auto r = run(graph, "--set c.n=7 --set a.n=2 --set a.n=3");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // --set c.n is given first, yet c's value comes after a's and b's, because values go node by
    // node. a's two overrides arrive in the order they were given.
    EXPECT_NE(r.out.find("c instantiated\na: n=2\na: n=3\nb: n=5\nc: n=7\na: Init\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("a: n=1"), std::string::npos) << r.out;
}

struct HostError {
    const char* name;
    const char* yaml;
    const char* args;
    const char* message; // after "pfhost: <file>"
    friend void PrintTo(const HostError& c, std::ostream* os) { *os << c.name; }
};

// YAML lines count from 1. In UnknownOutput the wire is the fifth line (nodes, a, b, wires, wire),
// hence ":5:". The input lists include X once names has made it.
const HostError kErrors[] = {
    {"UnknownPlugin", "nodes:\n  - {name: a, plugin: no-such}\n", "",
     ":2: plug-in \"no-such\" not found; tried:"},
    {"UnknownOutput",
     "nodes:\n  - {name: a, plugin: order-probe}\n  - {name: b, plugin: order-probe}\nwires:\n  - a.nope -> "
     "b.in\n",
     "", ":5: node \"a\" has no output \"nope\" (outputs: out, ptr)"},
    {"UnknownInput", "nodes:\n  - {name: a, plugin: order-probe}\nwires:\n  - a.out -> a.nope\n", "",
     ":4: node \"a\" has no input \"nope\" (inputs: n, names, in, event, throwAt, limit)"},
    {"UnknownNodeInWire", "nodes:\n  - {name: a, plugin: order-probe}\nwires:\n  - a.out -> c.in\n", "",
     ":4: wire to unknown node \"c\""},
    {"InputNoParameterMakes",
     "nodes:\n  - name: a\n    plugin: order-probe\n    params: { names: [X] }\nwires:\n  - a.out -> a.Y\n",
     "", ":6: node \"a\" has no input \"Y\" (inputs: n, names, in, event, throwAt, limit, X)"},
    {"TypeMismatch", "nodes:\n  - {name: a, plugin: order-probe}\nwires:\n  - a.out -> a.event\n", "",
     ":4: cannot wire a.out (int) to a.event (pointer)"},
    {"FlowEventIntoMidasEventInput",
     "nodes:\n  - {name: gen, plugin: test-record-source}\n  - {name: adc, plugin: v785-decoder}\nwires:\n"
     "  - gen.fevent -> adc.event\n",
     "", ":5: cannot wire gen.fevent (FlowEvent) to adc.event (TMidasEvent)"},
    {"BadNumber", "nodes:\n  - name: a\n    plugin: order-probe\n    params:\n      n: many\n", "",
     ":5: a.n: \"many\" is not a whole number"},
    {"ParamOnPointerInput", "nodes:\n  - name: a\n    plugin: order-probe\n    params:\n      event: x\n", "",
     ":5: a.event takes pointer values from other nodes, not parameters"},
    {"UnknownParamInput", "nodes:\n  - name: a\n    plugin: order-probe\n    params:\n      m: 1\n", "",
     ":5: node \"a\" has no input \"m\" (inputs: n, names, in, event, throwAt, limit)"},
    {"UnknownRunNode", "nodes:\n  - {name: a, plugin: order-probe}\nrun: [b]\n", "",
     ":3: run names unknown node \"b\""},
};

class PfhostErrors : public Pfhost, public testing::WithParamInterface<HostError> {};

// rfind(expected, 0) == 0 checks that stderr starts with the expected text. Exit 2 and no Init
// show that the error stopped pfhost before any node ran.
TEST_P(PfhostErrors, StopBeforeRunningWithFileAndLine) {
    auto r = run(GetParam().yaml, GetParam().args);
    EXPECT_EQ(r.exitCode, 2);
    std::string expected = "pfhost: " + (dir / "g.yaml").string() + GetParam().message;
    EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("Init"), std::string::npos) << "nothing ran: " << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, PfhostErrors, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Errors in --set name the option itself instead of a file and line, and an unknown node is caught
// there too.
TEST_F(Pfhost, BadOverrideNamesTheOption) {
    auto r = run("nodes:\n  - {name: a, plugin: order-probe}\n", "--set a.n=x");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "pfhost: --set a.n=x: a.n: \"x\" is not a whole number\n");
    r = run("nodes:\n  - {name: a, plugin: order-probe}\n", "--set b.n=1");
    EXPECT_EQ(r.err, "pfhost: --set b.n=1: unknown node \"b\"\n");
}

// a is made before the bad wire is found, then deleted again, and nothing else is printed.
TEST_F(Pfhost, NodesMadeBeforeAnErrorAreDestroyed) {
    auto r = run("nodes:\n  - {name: a, plugin: order-probe}\nwires:\n  - a.out -> a.nope\n");
    EXPECT_EQ(r.out, "a instantiated\na deleted\n");
}

// Runs the example graph without the test plug-in option. Its output must match exactly, blank
// line included.
TEST_F(Pfhost, GeneratorIntoPrinterRuns) {
    auto r =
        pftest::RunCommand(pftest::ShellQuote(pftest::PfhostPath().string()) + " run " +
                           pftest::ShellQuote((pftest::SourceDir() / "examples" / "hello.yaml").string()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "gen instantiated\nout instantiated\ncount instantiated\n\ncount: 0\ncount deleted\nout "
                     "deleted\ngen deleted\n");
}

// describe lists each port with its index, name, type and help text, aligned in columns.
TEST_F(Pfhost, DescribeListsPorts) {
    auto r = pftest::RunCommand(pftest::ShellQuote(pftest::PfhostPath().string()) + " " + TestPlugins() +
                                " describe order-probe");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Inputs:\n   0  n        int             an int, sent on \"out\" at Start()\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Outputs:\n   0  out  int      the value of n\n   1  ptr  pointer  a pointer\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("instantiated"), std::string::npos) << "node chatter stays out of the listing";
}

TEST_F(Pfhost, PluginsListsDescriptions) {
    auto r = pftest::RunCommand(pftest::ShellQuote(pftest::PfhostPath().string()) + " " + TestPlugins() +
                                " plugins");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("order-probe"), std::string::npos);
    // Both a test plug-in's name and another plug-in's description must appear in the listing.
    EXPECT_NE(r.out.find("Write every incoming FlowEvent to STDOUT"), std::string::npos);
}

TEST_F(Pfhost, HelpOnEveryCommand) {
    // The empty command checks the top-level --help. Each command must exit 0 and print a usage
    // text.
    for (const char* cmd : {"", "run ", "plugins ", "describe "}) {
        auto r = pftest::RunCommand(pftest::ShellQuote(pftest::PfhostPath().string()) + " " + cmd + "--help");
        EXPECT_EQ(r.exitCode, 0) << cmd;
        EXPECT_NE(r.out.find("Usage:"), std::string::npos) << cmd;
    }
}

} // namespace

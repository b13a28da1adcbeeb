// odb-file-source: XML and JSON ODB files sent as ODB text to the ODB nodes, what the node reports
// to the host, and every kind of file that cannot be read failing the run with its name and reason.
#include <pulseflow/plugins/odb-file-source/MidasODBFile.h>
#include <pulseflow/plugins/odb-value/MidasODBValue.h>
#include <pulseflow/testing/OdbTestData.h>

#include <pulseflow/core/pf_type.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// Records what nodes report to the host.
class Reports : public PFManager {
public:
    void OutputTypeChanged(PFBase*, int) override {}
    void InputsReplaced(PFBase*, int) override {}
    void OutputsRemoved(PFBase*, int) override {}
    void InputOpened(PFBase*, const std::string& name) override { inputs.push_back(name); }
    // Sums across calls, so a second Start adds to the totals.
    void EventsRead(PFBase*, std::uint64_t events, std::uint64_t bytes) override {
        this->events += events;
        this->bytes += bytes;
    }
    void BytesExpected(PFBase*, std::uint64_t) override {}
    void NodeFailed(PFBase*, const std::string& what) override { failures.push_back(what); }
    void RunBegun(PFBase*, std::uint32_t number) override { runs.push_back(number); }

    std::vector<std::string> inputs, failures;
    std::vector<std::uint32_t> runs;
    std::uint64_t events = 0, bytes = 0;
};

/// Keeps every text it receives.
class TextReceiver : public PFBase {
public:
    TextReceiver() : PFBase(nullptr, "texts") {
        // A C-string input takes the ODB text as sent; each text is copied into a std::string.
        inputs.emplace_back("odb", pf::handler<&TextReceiver::receive>(), pf::kCString, "");
    }
    void receive(char* text) { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

/// Keeps the int values it receives.
class IntReceiver : public PFBase {
public:
    IntReceiver() : PFBase(nullptr, "ints") {
        // A type 0 input reads whatever the odb-value output carries, here as int.
        inputs.emplace_back("value", pf::handler<&IntReceiver::receive>(), 0, "");
    }
    void receive(void* value) { values.push_back(*static_cast<int*>(value)); }
    std::vector<int> values;
};

/// An odb-file-source "src" reading `file`, wired to a text receiver and to an odb-value node that
/// takes "/Runinfo/Run number".
struct Source {
    explicit Source(const std::string& file) {
        // Constructors print instantiated lines; capturing them keeps the outputs tested by Start
        // clean.
        pftest::StdoutOf([&] {
            node = std::make_unique<MidasODBFile>("src");
            value = std::make_unique<MidasODBValue>("run");
        });
        node->SetManager(&reports);
        // Output 0 feeds both the text receiver and the odb-value node, which passes the run
        // number on to the int receiver.
        node->AddReceiver(0, &texts, 0);
        node->AddReceiver(0, value.get(), 0);
        value->AddReceiver(0, &ints, 0);
        EXPECT_TRUE(value->SetInput("path", "/Runinfo/Run number"));
        // An empty name leaves the file input unset, for the no-file test.
        if (!file.empty()) {
            EXPECT_TRUE(node->SetInput("file", file));
        }
        value->Init();
        node->Init();
    }
    ~Source() {
        // Destructors print deleted lines; they are captured so they don't reach the test log.
        pftest::StdoutOf([&] {
            value.reset();
            node.reset();
        });
    }
    /// Runs the source; returns what it wrote.
    std::string Start() {
        return pftest::StdoutOf([&] { node->Start(); });
    }

    Reports reports;
    TextReceiver texts;
    IntReceiver ints;
    std::unique_ptr<MidasODBFile> node;
    std::unique_ptr<MidasODBValue> value;
};

} // namespace

TEST(MidasODBFile, RegistersItsInputAndOutput) {
    const std::string out = pftest::StdoutOf([] {
        MidasODBFile node("f");
        EXPECT_EQ(node.GetDescription(),
                  "Read an ODB file saved by Midas (.xml or .json) and send it as ODB string");
        EXPECT_EQ(odbtest::Ports(node.inputs), std::vector<std::string>{"file|19|ODB file (.xml or .json)"});
        EXPECT_EQ(odbtest::Ports(node.outputs), std::vector<std::string>{"odb|13|ODB as XML or JSON string"});
    });
    EXPECT_EQ(out, "f instantiated\nf deleted\n");
}

TEST(MidasODBFile, SendsXmlAndJsonFilesToTheOdbNodes) {
    pftest::TempDir dir;
    for (const auto& [name, text] :
         {std::pair{"odb.xml", odbtest::kXml}, std::pair{"odb.json", odbtest::kJson},
          // A run's ODB text cut out with its NUL; any name.
          std::pair{"bor-text", odbtest::kXml}}) {
        SCOPED_TRACE(name);
        std::string bytes = text;
        // The bor-text file ends with a NUL, yet the text sent and the byte count reported still
        // match the text without it.
        if (std::string(name) == "bor-text") bytes.push_back('\0');
        pftest::WriteFile(dir / name, bytes);
        Source s((dir / name).string());
        const std::string out = s.Start();
        EXPECT_EQ(out, "src: ODB file \"" + (dir / name).string() + "\" read.\n");
        EXPECT_EQ(s.texts.texts, std::vector<std::string>{text});
        EXPECT_EQ(s.ints.values, std::vector<int>{1234});
        EXPECT_EQ(s.reports.inputs, std::vector<std::string>{(dir / name).string()});
        EXPECT_EQ(s.reports.runs, std::vector<std::uint32_t>{1234});
        EXPECT_EQ(s.reports.events, 1u);
        // Bytes reported equal the text's length, one event per read file.
        EXPECT_EQ(s.reports.bytes, std::string(text).size());
        EXPECT_TRUE(s.reports.failures.empty());
        // Every run start sends the file again.
        s.Start();
        EXPECT_EQ(s.ints.values, (std::vector<int>{1234, 1234}));
    }
}

TEST(MidasODBFile, AnOdbWithoutRunNumberReportsNone) {
    pftest::TempDir dir;
    // Holds no /Runinfo, so no run begin is reported, but the text is still sent.
    pftest::WriteFile(dir / "part.xml",
                      R"(<odb root="/"><dir name="Det"><key name="A" type="INT">1</key></dir></odb>)");
    Source s((dir / "part.xml").string());
    s.Start();
    EXPECT_EQ(s.texts.texts.size(), 1u);
    EXPECT_TRUE(s.reports.runs.empty());
    EXPECT_TRUE(s.reports.failures.empty());
}

TEST(MidasODBFile, FilesThatCannotBeReadFailTheRun) {
    pftest::TempDir dir;
    struct Case {
        std::string name;
        std::string bytes; // written unless the name is "missing.xml" or "folder.xml"
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing.xml", "", "No such file or directory"},
        {"folder.xml", "", "a directory"},
        {"empty.xml", "", "an empty file"},
        {"nuls.xml", std::string(8, '\0'), "an empty file"},
        {"run.mid", std::string("\x00\x80\x00\x00\x72\x02\x00\x00", 8),
         "a MIDAS event file, not an ODB file"},
        {"odb.xml.gz", std::string("\x1f\x8b\x08\x00", 4), "a gzip file: decompress it first"},
        {"run.odb", "[/Runinfo]\nRun number = INT : 1\n", "MIDAS's .odb text format, which is not read"},
        {"inner-nul.xml", std::string("<odb>\0</odb>", 12), "a NUL byte at offset 5"},
        {"broken.xml", "<odb><dir name=\"A\"></odb>", "is no ODB: line 1: "},
        {"other.xml", "<html></html>", "is no ODB: the document element is <html>, not <odb>"},
        {"list.json", "[1, 2]", "is no ODB: the JSON text is not an object"},
        {"broken.json", "{\"A\": ", "is no ODB: [json.exception.parse_error"},
    };
    // A directory named like an ODB file, so reading it hits a directory rather than a missing
    // path.
    fs::create_directory(dir / "folder.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir / c.name).string();
        // missing.xml is never written and folder.xml is the directory, so both reach the source
        // as unreadable paths.
        if (c.name != "missing.xml" && c.name != "folder.xml") pftest::WriteFile(file, c.bytes);
        Source s(file);
        const std::string out = s.Start();
        EXPECT_TRUE(s.texts.texts.empty());
        ASSERT_EQ(s.reports.failures.size(), 1u);
        const std::string& failure = s.reports.failures[0];
        // Each failure names the file path and the reason; the node prints the same text prefixed
        // with its name.
        EXPECT_NE(failure.find("ODB file " + file), std::string::npos) << failure;
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        EXPECT_EQ(out, "src: " + failure + "\n");
    }
}

TEST(MidasODBFile, WithoutAFileTheRunFails) {
    Source s("");
    // With no file input set, Start fails the run and names the missing input.
    EXPECT_EQ(s.Start(), "src: no ODB file given (file)\n");
    EXPECT_EQ(s.reports.failures, std::vector<std::string>{"no ODB file given (file)"});
    EXPECT_TRUE(s.texts.texts.empty());
}

TEST(MidasODBFile, ReadsTheRealBeginOfRunOdb) {
    PF_REQUIRE_REAL_DATA("run00626_BOR_odb.xml");
    Source s((pftest::RealDataDir() / "run00626_BOR_odb.xml").string());
    s.Start();
    EXPECT_TRUE(s.reports.failures.empty());
    // The real file's run number reaches both the odb-value node and the host's run begin report.
    EXPECT_EQ(s.ints.values, std::vector<int>{626});
    EXPECT_EQ(s.reports.runs, std::vector<std::uint32_t>{626});
}

// The run number of begin-of-run ODB texts, XML and JSON, made up and real.
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midas/TMidasFile.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/odb/ODBLookup.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// One case pairs an ODB text with the run number RunNumberOfText must return, or nullopt when it
// must find none. PrintTo makes gtest print only the case name, not the long text.
struct OdbCase {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> run;
    friend void PrintTo(const OdbCase& c, std::ostream* os) { *os << c.name; }
};

// Wraps a Runinfo fragment in an XML ODB that already holds an Experiment directory, so cases
// differ only in what follows it. An empty fragment gives an ODB with no Runinfo at all.
std::string Xml(const std::string& runinfo) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<odb root=\"/\">\n  <dir name=\"Experiment\">\n"
           "    <key name=\"Name\" type=\"STRING\" size=\"32\">k600</key>\n  </dir>\n" +
           runinfo + "</odb>\n";
}

// Only a top-level Runinfo counts, so the one under Equipment gives nothing. Values with letters,
// a sign or more than 32 bits (4294967296) give nothing, and 4294967295 is the largest accepted. A
// JSON string "407" is read as a number, and names match without regard to case. A text cut to 150
// characters, one neither XML nor JSON, and an empty text give nothing.
const OdbCase kCases[] = {
    {"Xml",
     Xml("  <dir name=\"Runinfo\">\n    <key name=\"State\" type=\"INT\">1</key>\n"
         "    <key name=\"Run number\" type=\"INT\">626</key>\n  </dir>\n"),
     626},
    {"XmlOfTheWriter", midaswriter::OdbXml(4294967295u, 1700000000), 4294967295u},
    {"Json",
     "{\n  \"Runinfo\" : {\n    \"State\" : 1,\n    \"Run number/key\" : { \"type\" : 7 },\n"
     "    \"Run number\" : 407\n  }\n}\n",
     407},
    {"XmlWithoutRuninfo", Xml(""), std::nullopt},
    {"XmlRunNumberElsewhere",
     Xml("  <dir name=\"Equipment\">\n    <dir name=\"Runinfo\">\n      <key name=\"Run number\" "
         "type=\"INT\">5</key>\n    </dir>\n  </dir>\n"),
     std::nullopt},
    {"XmlNotANumber", Xml("  <dir name=\"Runinfo\"><key name=\"Run number\" type=\"INT\">42x</key></dir>\n"),
     std::nullopt},
    {"XmlNegative", Xml("  <dir name=\"Runinfo\"><key name=\"Run number\" type=\"INT\">-1</key></dir>\n"),
     std::nullopt},
    {"XmlTooLarge",
     Xml("  <dir name=\"Runinfo\"><key name=\"Run number\" type=\"INT\">4294967296</key></dir>\n"),
     std::nullopt},
    {"XmlCutShort",
     Xml("  <dir name=\"Runinfo\">\n    <key name=\"Run number\" type=\"INT\">626").substr(0, 150),
     std::nullopt},
    {"JsonRunNumberAsText", "{\"Runinfo\": {\"Run number\": \"407\"}}", 407},
    {"XmlOtherCase", Xml("  <dir name=\"RunInfo\"><key name=\"run number\" type=\"INT\">9</key></dir>\n"), 9},
    {"JsonNegative", "{\"Runinfo\": {\"Run number\": -3}}", std::nullopt},
    {"JsonCutShort", "{\"Runinfo\": {\"Run number\": 40", std::nullopt},
    {"NeitherXmlNorJson", "Run number = 42", std::nullopt},
    {"Empty", "", std::nullopt},
};

class OdbRunNumbers : public testing::TestWithParam<OdbCase> {};

// Standard error (fd 2) is captured around the call, so a case passes only if the number matches
// and nothing was printed, even for broken texts.
TEST_P(OdbRunNumbers, AreReadWithoutMessages) {
    const OdbCase& c = GetParam();
    pftest::CaptureFd err(2);
    const auto run = odb::RunNumberOfText(c.text.data(), c.text.size());
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(run, c.run);
}

INSTANTIATE_TEST_SUITE_P(Cases, OdbRunNumbers, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The size bounds the text. Dropping the final brace leaves invalid JSON, so the result is
// nullopt. A NUL ends the text before the size, so the bytes after it in padded are ignored. A
// null pointer gives nullopt even with a size of 10.
TEST(OdbRunNumber, EndsAtTheSizeOrAtANul) {
    const std::string text = "{\"Runinfo\": {\"Run number\": 12}}";
    EXPECT_EQ(odb::RunNumberOfText(text.data(), text.size() - 1), std::nullopt);
    const std::string padded = text + std::string("\0garbage", 8);
    EXPECT_EQ(odb::RunNumberOfText(padded.data(), padded.size()), 12u);
    EXPECT_EQ(odb::RunNumberOfText(nullptr, 10), std::nullopt);
}

TEST(OdbRunNumber, RealBeginOfRunXml) {
    // The test needs this real begin-of-run file, named to the macro.
    PF_REQUIRE_REAL_DATA("run00626_BOR_odb.xml");
    const std::string text = pftest::ReadFile(pftest::RealDataDir() / "run00626_BOR_odb.xml");
    EXPECT_EQ(odb::RunNumberOfText(text.data(), text.size()), 626u);
}

TEST(OdbRunNumber, RealBeginOfRunJson) {
    PF_REQUIRE_REAL_DATA("run00407sub0000.mid.lz4");
    TMidasFile file;
    ASSERT_TRUE(file.Open((pftest::RealDataDir() / "run00407sub0000.mid.lz4").string()));
    TMidasEvent event;
    ASSERT_TRUE(file.Read(event));
    // The first event must have id 0x8000; its data is passed whole as the ODB text, with the
    // event's data size as the bound.
    ASSERT_EQ(event.GetEventId(), 0x8000);
    EXPECT_EQ(odb::RunNumberOfText(event.GetData(), event.GetDataSize()), 407u);
}

} // namespace

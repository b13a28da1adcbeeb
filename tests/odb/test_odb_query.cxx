// ODB paths and their XPath form; ODBQuery on the XML and the JSON ODB: values of every type,
// elements, whole arrays, failures, and the life of the query's storage.
#include <pulseflow/odb/ODBDocument.h>
#include <pulseflow/odb/ODBQuery.h>
#include <pulseflow/testing/OdbTestData.h>

#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using odb::ODBDocument;
using odb::ODBPath;

namespace {

// ---- Paths ----

struct PathCase {
    std::string path;
    std::string xpath;
    bool wholeArray;
    int index;
    // Prints only the first 40 characters, so the 127-character cases keep readable parameter
    // names.
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << "path " << c.path.substr(0, 40); }
};

// Each directory becomes a dir step and the last name a key step.
const std::string kDetRun = R"(/odb/dir[@name="Det"]/key[@name="Run"])";
// A path with an element index ends in a keyarray step instead.
const std::string kGains = R"(/odb/dir[@name="Det"]/dir[@name="Setup"]/keyarray[@name="Gains"])";

class PathTranslation : public testing::TestWithParam<PathCase> {};

TEST_P(PathTranslation, GivesXPathAndElement) {
    const PathCase& c = GetParam();
    ODBQuery q;
    q.setODBPath(c.path);
    EXPECT_EQ(q.xpath, c.xpath);
    EXPECT_EQ(q.wholeArray, c.wholeArray);
    // index is one-based: [2] gives 3, [0] and a non-numeric [x] give 1, [-3] gives -2, an index
    // too large for int clamps to 2147483647, and [*] sets wholeArray with index 0.
    EXPECT_EQ(q.index, c.index);
}

// 127 characters: a component this long drops it and everything after it, while 126 characters
// still fit.
const std::string kLong(127, 'x');

// Outer quotes are stripped, repeated slashes collapse and the leading slash is optional. A
// trailing slash makes the last name a dir. Only the last bracket is an element, so Gains[1] stays
// a name and a bare [2] is a name with index 0. An empty path is /odb. Names holding a double
// quote are put in single quotes, and names holding both quotes are built with concat.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathTranslation,
    testing::Values(
        PathCase{"/Det/Run", kDetRun, false, 0}, PathCase{"\"/Det/Run\"", kDetRun, false, 0},
        PathCase{"//Det///Run", kDetRun, false, 0}, PathCase{"Det/Run", kDetRun, false, 0},
        PathCase{"/Det/Setup/Gains[2]", kGains, false, 3}, PathCase{"/Det/Setup/Gains[*]", kGains, true, 0},
        PathCase{"/Det/Setup/Gains[0]", kGains, false, 1}, PathCase{"/Det/Setup/Gains[x]", kGains, false, 1},
        PathCase{"/Det/Setup/Gains[-3]", kGains, false, -2},
        PathCase{"/Det/Setup/Gains[99999999999]", kGains, false, 2147483647},
        PathCase{"/Det/Setup/Gains[1][2]",
                 R"(/odb/dir[@name="Det"]/dir[@name="Setup"]/keyarray[@name="Gains[1]"])", false, 3},
        PathCase{"/Det/[2]", R"(/odb/dir[@name="Det"]/keyarray[@name="[2]"])", false, 0},
        PathCase{"/Det/Run/", R"(/odb/dir[@name="Det"]/dir[@name="Run"])", false, 0},
        PathCase{"/Run number", R"(/odb/key[@name="Run number"])", false, 0}, PathCase{"", "/odb", false, 0},
        PathCase{"\"\"", "/odb", false, 0},
        PathCase{"/Det/" + kLong + "/Run", R"(/odb/dir[@name="Det"])", false, 0},
        PathCase{"/" + kLong + "/Run", "/odb", false, 0},
        PathCase{"/" + kLong.substr(1), "/odb/key[@name=\"" + kLong.substr(1) + "\"]", false, 0},
        PathCase{"/a\"b", R"(/odb/key[@name='a"b'])", false, 0},
        PathCase{"/a\"b'c", R"(/odb/key[@name=concat("a", '"', "b'c")])", false, 0}));

TEST(PathTranslation, NewPathClearsTheElementOfTheOldOne) {
    ODBQuery q;
    q.setODBPath("/Det/Gains[*]");
    q.setODBPath("/Det/Gains[4]");
    EXPECT_FALSE(q.wholeArray);
    // [4] gives index 5, the one-based element.
    EXPECT_EQ(q.index, 5);
    q.setODBPath("/Det/Run");
    EXPECT_EQ(q.index, 0);
    EXPECT_EQ(q.path, "/Det/Run");
}

TEST(PathTranslation, KeepsTheComponentNamesForJson) {
    // Parse strips the outer quotes and empty components, removes the element suffix from the last
    // name and marks it with keyArray.
    const ODBPath p = ODBPath::Parse("\"//Det/Setup//Gains[2]\"");
    EXPECT_EQ(p.names, (std::vector<std::string>{"Det", "Setup", "Gains"}));
    EXPECT_TRUE(p.keyArray);
    EXPECT_FALSE(p.endsInDir);
    // Only a trailing slash sets endsInDir.
    EXPECT_TRUE(ODBPath::Parse("/Det/Setup/").endsInDir);
}

// ---- Evaluation on both layouts ----

/// The value as the flow-event printer writes it.
std::string Printed(const ODBQuery& q) {
    std::ostringstream os;
    // Streaming a FlowProperty over the query's value gives the printer's text, so each case
    // checks the type and the stored value together.
    os << FlowProperty(q.ValueType(), FlowBinning(), q.value);
    return os.str();
}

struct ValueCase {
    std::string path;
    int type;
    std::string printed;
};

class QueryOn : public testing::TestWithParam<const char*> {
protected:
    /// Evaluates `path` on the fixture in this test's layout.
    bool Evaluate(ODBQuery& q, const std::string& path) {
        q.setODBPath(path);
        // The test's layout text is parsed into a new document on every call.
        const ODBDocument doc(GetParam());
        return q.evaluate(doc);
    }
};

// Each QueryOn test runs once on the XML text and once on the JSON text, named Xml and Json.
INSTANTIATE_TEST_SUITE_P(Layouts, QueryOn, testing::Values(odbtest::kXml, odbtest::kJson),
                         [](const auto& info) { return info.param == odbtest::kXml ? "Xml" : "Json"; });

TEST_P(QueryOn, ReadsValuesOfEveryType) {
    // Scalars keep unsigned types, but whole WORD and DWORD arrays are stored as signed vectors:
    // 65535 prints as -1, and 4000000000 as 4000000000 - 2^32 = -294967296. An empty key reads as
    // 0.
    const ValueCase cases[] = {
        {"/Det/Run", pf::kInt, "1234"},
        {"\"/Runinfo/Run number\"", pf::kInt, "1234"},
        {"//Det///Run", pf::kInt, "1234"},
        {"/Det/Empty", pf::kInt, "0"},
        {"/Det/Count", pf::kUInt32, "4000000000"},
        {"/Det/Word", pf::kUInt16, "65535"},
        {"/Det/Short", pf::kShort, "-5"},
        {"/Det/Float", pf::kFloat, "1.5"},
        {"/Det/Double", pf::kDouble, "2.25"},
        {"/Det/Flag", pf::kBool, "1"},
        {"/Det/Off", pf::kBool, "0"},
        {"/Det/Name", pf::kString, "K600 & test"},
        {"\"/Det/Say \"hi\"\"", pf::kInt, "5"},
        {"/Det/Gains[0]", pf::kFloat, "1.5"},
        {"/Det/Gains[2]", pf::kFloat, "-3.5"},
        {"/Det/Words[0]", pf::kUInt16, "65535"},
        {"/Det/Counts[0]", pf::kUInt32, "4000000000"},
        {"/Det/Names[1]", pf::kString, "c"},
        {"/Det/Gains[*]", pf::kVectorFloat, " 1.5  2.5 -3.5 "},
        {"/Det/Words[*]", pf::kVectorShort, "  -1    1 "},
        {"/Det/Counts[*]", pf::kVectorInt, "-294967296    7 "},
        {"/Det/Ints[*]", pf::kVectorInt, "  -1    0   42 "},
        {"/Det/Doubles[*]", pf::kVectorDouble, " 0.5 1e+300 "},
        {"/Det/Names[*]", pf::kVectorString, " a b    c "},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.path);
        ODBQuery q;
        // q.error is shown when a path fails to evaluate.
        ASSERT_TRUE(Evaluate(q, c.path)) << q.error;
        EXPECT_EQ(q.ValueType(), c.type);
        EXPECT_EQ(Printed(q), c.printed);
    }
}

TEST_P(QueryOn, ReadsEightBitTypesAsOneCharacterAndBoolArrays) {
    ODBQuery q;
    ASSERT_TRUE(Evaluate(q, "/Det/Letter")) << q.error;
    EXPECT_EQ(q.ValueType(), pf::kChar);
    // Eight-bit types are read as one character by stream extraction, not as a number, as
    // convert_string<char>(" 65") giving '6' also shows.
    EXPECT_EQ(*static_cast<char*>(q.value), '6');
    ASSERT_TRUE(Evaluate(q, "/Det/Byte")) << q.error;
    EXPECT_EQ(q.ValueType(), pf::kByte);
    EXPECT_EQ(*static_cast<unsigned char*>(q.value), '7');
    ASSERT_TRUE(Evaluate(q, "/Det/Flags[*]")) << q.error;
    EXPECT_EQ(q.ValueType(), pf::kVectorBool);
    // Whole bool arrays come back as a vector<bool>.
    EXPECT_EQ(*static_cast<std::vector<bool>*>(q.value), (std::vector<bool>{true, false}));
}

TEST_P(QueryOn, ReportsWhatItCannotRead) {
    // A missing directory, or a path through a key, fails to resolve the path. A missing last
    // name, an element of a plain key or an array without an element fails to resolve the node. A
    // node whose type has no mapping gives the type message. The name in it is empty for unknown
    // types and for untyped nodes, such as a directory or the root.
    const std::pair<std::string, std::string> cases[] = {
        {"/Det/Nope", "ODBQuery: Could not resolve node for ODB path /Det/Nope"},
        {"/Nope/Run", "ODBQuery: Could not resolve ODB path /Nope/Run"},
        {"/Det/Run/x", "ODBQuery: Could not resolve ODB path /Det/Run/x"},
        {"/Det/Nope/", "ODBQuery: Could not resolve node for ODB path /Det/Nope/"},
        {"/Det/Run[0]", "ODBQuery: Could not resolve node for ODB path /Det/Run[0]"},
        {"/Det/Gains", "ODBQuery: Could not resolve node for ODB path /Det/Gains"},
        // A quote in a name cannot turn the name into an expression.
        {"/Det/x\" or @name=\"Run", "ODBQuery: Could not resolve node for ODB path /Det/x\" or @name=\"Run"},
        {"/Det/Odd", "MIDAS ODB type  not supported"},
        {"/Det/Untyped", "MIDAS ODB type  not supported"},
        {"/Det/", "MIDAS ODB type  not supported"},
        {"", "MIDAS ODB type  not supported"},
        {"/Det/Link", "MIDAS ODB type LINK not supported"},
        {"/Det/Nested[*]", "MIDAS ODB type ARRAY not supported"},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        ODBQuery q;
        EXPECT_FALSE(Evaluate(q, path));
        EXPECT_EQ(q.error, error);
        // A fresh query has no storage, so every failure here leaves value null.
        EXPECT_EQ(q.value, nullptr);
    }
}

TEST_P(QueryOn, UnsupportedTypeFailsAgainOnEveryEvaluation) {
    ODBQuery q;
    EXPECT_FALSE(Evaluate(q, "/Det/Nested[*]"));
    // The second evaluation fails the same way, and typeMap stays on the ARRAY entry after the
    // failure.
    EXPECT_FALSE(Evaluate(q, "/Det/Nested[*]"));
    EXPECT_EQ(q.error, "MIDAS ODB type ARRAY not supported");
    ASSERT_NE(q.typeMap, nullptr);
    EXPECT_STREQ(q.typeMap->name, "ARRAY");
}

TEST_P(QueryOn, ElementBeyondTheArrayKeepsTheValue) {
    ODBQuery q;
    ASSERT_TRUE(Evaluate(q, "/Det/Gains[1]"));
    void* storage = q.value;
    // Gains[5] lies past the three elements, yet evaluate succeeds, keeping the storage and the
    // earlier 2.5.
    EXPECT_TRUE(Evaluate(q, "/Det/Gains[5]"));
    EXPECT_EQ(q.value, storage);
    EXPECT_EQ(*static_cast<float*>(q.value), 2.5f);
}

TEST_P(QueryOn, PathNeverSetResolvesNothing) {
    ODBQuery q;
    const ODBDocument doc(GetParam());
    EXPECT_FALSE(q.evaluate(doc));
    // A query never given a path reports an empty path.
    EXPECT_EQ(q.error, "ODBQuery: Could not resolve ODB path ");
}

TEST(Query, TextThatDoesNotParseResolvesNothing) {
    // Truncated XML, truncated JSON, empty text and plain text all fail to parse, and evaluating
    // them fails as a missing path does.
    for (const char* text : {"<odb><dir name=\"Det\">", "{ \"Det\" : ", "", "plain text"}) {
        SCOPED_TRACE(text);
        ODBQuery q;
        q.setODBPath("/Det/Run");
        const ODBDocument doc(text);
        EXPECT_FALSE(doc.Parsed());
        EXPECT_FALSE(q.evaluate(doc));
        EXPECT_EQ(q.error, "ODBQuery: Could not resolve ODB path /Det/Run");
    }
    ODBQuery q;
    q.setODBPath("/Det/Run");
    // A null XPath context and a document made from null text both make evaluate return false.
    EXPECT_FALSE(q.evaluate(static_cast<xmlXPathContext*>(nullptr)));
    EXPECT_FALSE(q.evaluate(ODBDocument(nullptr)));
}

TEST(Query, ConvertsTextsByStreamExtraction) {
    // Extraction stops at the first character that does not fit, so " 42x" gives 42; a failed read
    // or null gives the type's default.
    EXPECT_EQ(ODBQuery::convert_string<int>(" 42x"), 42);
    EXPECT_EQ(ODBQuery::convert_string<int>("x"), 0);
    EXPECT_EQ(ODBQuery::convert_string<int>(nullptr), 0);
    EXPECT_EQ(ODBQuery::convert_string<char>(" 65"), '6');
    EXPECT_EQ(ODBQuery::convert_string<std::string>(nullptr), "");
    // Strings are taken whole, spaces included.
    EXPECT_EQ(ODBQuery::convert_string<std::string>(" a "), " a ");
    EXPECT_EQ(ODBQuery::convert_string<double>("2.5e3"), 2500.0);
    // For bool, y, Y, true and any nonzero number are true; n, 0, empty and false are false.
    for (const char* yes : {"y", "Y", " true", "1", "7"})
        EXPECT_TRUE(ODBQuery::convert_string<bool>(yes)) << yes;
    for (const char* no : {"n", "0", "", "false"}) EXPECT_FALSE(ODBQuery::convert_string<bool>(no)) << no;
}

// ---- The storage ----

/// A fixture with the key Run of the given type and text.
std::string RunOdb(const std::string& type, const std::string& text) {
    // The Ints array sits beside Run, so one text serves scalar, element and whole-array paths.
    return "<odb><dir name=\"Det\"><key name=\"Run\" type=\"" + type + "\">" + text +
           "</key><keyarray name=\"Ints\" type=\"INT\" "
           "num_values=\"2\"><value>3</value><value>4</value></keyarray>"
           "</dir></odb>";
}

bool EvaluateOn(ODBQuery& q, const std::string& text) {
    // The document lives only for this call; the tests read the values after it returns, so the
    // query holds its own storage.
    const ODBDocument doc(text.c_str());
    return q.evaluate(doc);
}

TEST(QueryStorage, KeepsItsStorageWhileTheTypeStays) {
    ODBQuery q;
    q.setODBPath("/Det/Run");
    ASSERT_TRUE(EvaluateOn(q, RunOdb("INT", "1234")));
    const int* seen = static_cast<int*>(q.value);
    ASSERT_TRUE(EvaluateOn(q, RunOdb("INT", "99")));
    // The type is unchanged, so the second evaluation writes into the same storage and the pointer
    // taken earlier sees 99.
    EXPECT_EQ(q.value, seen);
    EXPECT_EQ(*seen, 99);
}

TEST(QueryStorage, TypeChangeMakesStorageOfTheNewType) {
    ODBQuery q;
    q.setODBPath("/Det/Run");
    ASSERT_TRUE(EvaluateOn(q, RunOdb("INT", "1234")));
    // INT to DOUBLE, then to STRING: each type change replaces the storage with one of the new
    // type.
    ASSERT_TRUE(EvaluateOn(q, RunOdb("DOUBLE", "1.5")));
    EXPECT_EQ(q.ValueType(), pf::kDouble);
    EXPECT_EQ(*static_cast<double*>(q.value), 1.5);
    ASSERT_TRUE(EvaluateOn(q, RunOdb("STRING", "abc")));
    EXPECT_EQ(*static_cast<std::string*>(q.value), "abc");
}

TEST(QueryStorage, UnsupportedTypeReleasesTheStorage) {
    ODBQuery q;
    q.setODBPath("/Det/Run");
    ASSERT_TRUE(EvaluateOn(q, RunOdb("INT", "1234")));
    // LINK has no mapping, so the storage is freed, value is null and the type is kNone; the next
    // INT evaluation makes new storage.
    EXPECT_FALSE(EvaluateOn(q, RunOdb("LINK", "/x")));
    EXPECT_EQ(q.value, nullptr);
    EXPECT_EQ(q.ValueType(), pf::kNone);
    ASSERT_TRUE(EvaluateOn(q, RunOdb("INT", "5")));
    EXPECT_EQ(*static_cast<int*>(q.value), 5);
}

TEST(QueryStorage, KeyNotFoundLeavesTheStorage) {
    ODBQuery q;
    q.setODBPath("/Det/Run");
    ASSERT_TRUE(EvaluateOn(q, RunOdb("INT", "1234")));
    void* storage = q.value;
    q.setODBPath("/Det/Nope");
    // A missing key fails without touching the storage, so the old pointer and 1234 remain.
    EXPECT_FALSE(EvaluateOn(q, RunOdb("INT", "1")));
    EXPECT_EQ(q.value, storage);
    EXPECT_EQ(*static_cast<int*>(storage), 1234);
}

TEST(QueryStorage, ChangeOfFormMakesStorageOfTheNewForm) {
    ODBQuery q;
    const std::string text = RunOdb("INT", "7");
    q.setODBPath("/Det/Ints[1]");
    ASSERT_TRUE(EvaluateOn(q, text));
    // Ints[1] is the second element, 4, because the path counts from zero.
    EXPECT_EQ(*static_cast<int*>(q.value), 4);
    q.setODBPath("/Det/Ints[*]");
    ASSERT_TRUE(EvaluateOn(q, text));
    EXPECT_EQ(q.ValueType(), pf::kVectorInt);
    EXPECT_EQ(*static_cast<std::vector<int>*>(q.value), (std::vector<int>{3, 4}));
    q.setODBPath("/Det/Run");
    ASSERT_TRUE(EvaluateOn(q, text));
    EXPECT_EQ(q.ValueType(), pf::kInt);
    EXPECT_EQ(*static_cast<int*>(q.value), 7);
}

TEST(QueryStorage, MovesWithItsStorage) {
    std::vector<ODBQuery> queries(1);
    queries[0].setODBPath("/Det/Run");
    ASSERT_TRUE(EvaluateOn(queries[0], RunOdb("INT", "1234")));
    void* storage = queries[0].value;
    // Resizing reallocates the vector and moves the query; it keeps its storage pointer and path
    // and still evaluates.
    queries.resize(100);
    EXPECT_EQ(queries[0].value, storage);
    EXPECT_EQ(*static_cast<int*>(queries[0].value), 1234);
    EXPECT_EQ(queries[0].path, "/Det/Run");
    EXPECT_TRUE(EvaluateOn(queries[0], RunOdb("INT", "1")));
}

TEST(QueryTypeMaps, HoldTheMidasTypesInCodeOrder) {
    // Indexed by MIDAS type code, NULL at 0 to LINK at 16, followed by the entry with an empty
    // name at kMidasTypeCount.
    const char* names[] = {"NULL",   "BYTE",  "SBYTE",  "CHAR",  "WORD",   "SHORT",
                           "DWORD",  "INT",   "BOOL",   "FLOAT", "DOUBLE", "BITFIELD",
                           "STRING", "ARRAY", "STRUCT", "KEY",   "LINK",   ""};
    // The <= bound includes the final empty-named entry.
    for (int i = 0; i <= kMidasTypeCount; ++i) EXPECT_STREQ(ODBTypeMaps[i].name, names[i]);
    EXPECT_EQ(FindTypeMap("BITFIELD")->scalarType, pf::kBitfield);
    // A name missing from the table, and null, both give that final entry.
    EXPECT_EQ(FindTypeMap("INT64"), &ODBTypeMaps[kMidasTypeCount]);
    EXPECT_EQ(FindTypeMap(nullptr), &ODBTypeMaps[kMidasTypeCount]);
}

// ---- Real ODBs ----

TEST(QueryRealOdb, ReadsTheTigressAndDragonOdbs) {
    PF_REQUIRE_REAL_DATA("myodb.xml");
    PF_REQUIRE_REAL_DATA("dsssd_variables.xml");
    const std::string tigress = pftest::ReadFile(pftest::RealDataDir() / "myodb.xml");
    ODBQuery q;
    q.setODBPath("/Analyzer/Shared Parameters/Config/Type[*]");
    ASSERT_TRUE(EvaluateOn(q, tigress)) << q.error;
    // Type[*] of the first file comes back as a vector of 1199 bytes, and its ValueType is kNone.
    const auto& bytes = *static_cast<std::vector<std::uint8_t>*>(q.value);
    ASSERT_EQ(bytes.size(), 1199u);
    EXPECT_EQ(bytes[0], '1');
    EXPECT_EQ(q.ValueType(), pf::kNone);

    const std::string dragon = pftest::ReadFile(pftest::RealDataDir() / "dsssd_variables.xml");
    q.setODBPath("/dragon/dsssd/variables/adc/slope[*]");
    ASSERT_TRUE(EvaluateOn(q, dragon)) << q.error;
    // The second file's slopes are 32 doubles, and a plain key below reads as an int.
    const auto& slopes = *static_cast<std::vector<double>*>(q.value);
    ASSERT_EQ(slopes.size(), 32u);
    EXPECT_EQ(slopes[0], 0.1);
    q.setODBPath("/dragon/dsssd/variables/tdc_back/channel");
    ASSERT_TRUE(EvaluateOn(q, dragon)) << q.error;
    EXPECT_EQ(*static_cast<int*>(q.value), 5);
}

} // namespace

// The ODB tree of XML and JSON texts, the look-up without regard to case (links, elements, the
// errors it names), the nearest existing paths, the listing, why a text is no ODB, ODB files.
#include <pulseflow/odb/ODBDocument.h>
#include <pulseflow/odb/ODBFile.h>
#include <pulseflow/odb/ODBListing.h>
#include <pulseflow/odb/ODBLookup.h>
#include <pulseflow/odb/ODBTree.h>
#include <pulseflow/testing/OdbTestData.h>

#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using odb::ODBDocument;
using odb::ODBTree;

namespace {

// Parses the text, fails the running test if the document reports an error, and returns the
// listing of the whole tree. levels goes on to WriteListing: 0 lists everything, and 1 lists only
// the top-level entries.
std::string Listing(const std::string& text, int levels = 0) {
    const ODBDocument document(text.c_str());
    EXPECT_EQ(document.Error(), "");
    std::ostringstream out;
    odb::WriteListing(out, ODBTree(document).Root(), levels);
    return out.str();
}

/// A tree that stays valid with its document.
struct Tree {
    // document is declared before tree, so it is built first and tree is made from a parsed
    // document. Swapping the two fields would build the tree from a document not yet constructed.
    explicit Tree(const std::string& text) : document(text.c_str()), tree(document) {}
    const odb::ODBEntry& Root() const { return tree.Root(); }
    ODBDocument document;
    ODBTree tree;
};

// Each TreeOn test runs twice, once on the XML and once on the JSON form of the same test ODB,
// named Xml and Json.
class TreeOn : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Layouts, TreeOn, testing::Values(odbtest::kXml, odbtest::kJson),
                         [](const auto& info) { return info.param == odbtest::kXml ? "Xml" : "Json"; });

} // namespace

TEST(OdbTree, XmlAndJsonOfOneOdbListAlike) {
    std::string xml = Listing(odbtest::kXml);
    std::string json = Listing(odbtest::kJson);
    // The one key whose type differs: a type name MIDAS does not know, and an unknown code.
    const std::string oddXml = "  Odd                   QUAD       1\n";
    const std::string oddJson = "  Odd                   99         1\n";
    ASSERT_NE(xml.find(oddXml), std::string::npos) << xml;
    ASSERT_NE(json.find(oddJson), std::string::npos) << json;
    // With the Odd line cut from both, the two listings must match byte for byte, so both layouts
    // gave the same names, types, values and order.
    xml.replace(xml.find(oddXml), oddXml.size(), "");
    json.replace(json.find(oddJson), oddJson.size(), "");
    EXPECT_EQ(xml, json);
}

TEST(OdbTree, ListsKeysTypesValuesAndElements) {
    const std::string listing = Listing(odbtest::kXml);
    // Each snippet must appear in the listing. Names are padded to a column, then come the type
    // and the value. An array shows TYPE[n] and one indented [i] line per element. A key without a
    // type leaves the type column blank, and a key with no value shows only its type.
    for (const char* line : {
             "Runinfo                 DIR\n  Run number            INT        1234\n",
             "  Count                 DWORD      4000000000\n",
             "  Name                  STRING     K600 & test\n",
             "  Link                  LINK       -> /Det/Run\n",
             "  Untyped                          1\n",
             "  Say \"hi\"              INT        5\n",
             "  Gains                 FLOAT[3]\n    [0]                            1.5\n    [1]              "
             "              2.5\n"
             "    [2]                            -3.5\n",
             "  Empty                 INT\n",
         })
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\nin\n" << listing;
    // With levels 1 only the two top-level directories appear, without their contents.
    EXPECT_EQ(Listing(odbtest::kXml, 1), "Runinfo                 DIR\nDet                     DIR\n");
}

TEST(OdbTree, ListingKeepsEachValueOnOneLine) {
    const std::string listing = Listing(
        R"({"A/key": {"type": 12}, "A": "two\nlines\tand\u0001", "Dir": {"B/key": {"type": 7}, "B": 1}})");
    // Control characters are escaped: newline as \n, tab as \t, and others as \x followed by two
    // hex digits. This keeps each value on one line. JSON type code 12 lists as STRING and 7 as
    // INT.
    EXPECT_EQ(listing, "A                       STRING  two\\nlines\\tand\\x01\n"
                       "Dir                     DIR\n"
                       "  B                     INT     1\n");
}

TEST(OdbTree, JsonKeysKeepTheOrderOfTheText) {
    // Entries keep the order of the JSON text at every level: b before a at the top, and z before
    // a inside b.
    const Tree t(R"({"b": {"z": 1, "a": 2}, "a": 3})");
    ASSERT_EQ(t.Root().entries.size(), 2u);
    EXPECT_EQ(t.Root().entries[0].name, "b");
    EXPECT_EQ(t.Root().entries[0].entries[0].name, "z");
    EXPECT_EQ(t.Root().entries[1].name, "a");
}

TEST(OdbTree, DirectoriesBeyondTheDepthLimitAreLeftOutAndSaid) {
    std::string deep;
    // Builds kMaxDepth+5 nested objects around the value 1.
    for (int i = 0; i < ODBTree::kMaxDepth + 5; ++i) deep += "{\"d\": ";
    deep += "1" + std::string(ODBTree::kMaxDepth + 5, '}');
    const Tree t(deep);
    // The JSON itself parses cleanly; the depth limit is kept by the tree, which reports it in its
    // own Error. The normal test ODB gives no tree error.
    EXPECT_EQ(t.document.Error(), "");
    EXPECT_NE(t.tree.Error().find("nested deeper than"), std::string::npos);
    EXPECT_EQ(Tree(odbtest::kXml).tree.Error(), "");
}

// ---- Look-up ----

struct FindCase {
    // The path as given to Find, which may carry quotes, an index or repeated slashes.
    std::string path;
    std::string found; ///< the path found, or the error
    std::string value; ///< the first value named (element or key), when found
};

TEST_P(TreeOn, FindsPathsWithoutRegardToCase) {
    const Tree t(GetParam());
    // Names match without regard to case, and the path found has the tree's spelling. [*] and a
    // missing index both name the whole array. Repeated slashes collapse, a link gives its
    // target's path, and a single-value key takes [0]. An empty path or "/" gives the root. Errors
    // name the missing key and the directory searched.
    const FindCase cases[] = {
        {"/runinfo/RUN NUMBER", "/Runinfo/Run number", "1234"},
        {"\"/Det/Gains[1]\"", "/Det/Gains", "2.5"},
        {"/det/gains[*]", "/Det/Gains", "1.5"},
        {"/Det/Gains", "/Det/Gains", "1.5"},
        {"//Det///Run", "/Det/Run", "1234"},
        {"/Det/Run[0]", "/Det/Run", "1234"},
        {"/Det/Link", "/Det/Run", "1234"},
        // A name that ends in a double quote needs the enclosing quotes, which are dropped.
        {"\"/Det/Say \"hi\"\"", "/Det/Say \"hi\"", "5"},
        {"/Det/Say \"hi\"", "error: no key \"Say \"hi\" in /Det", ""},
        {"", "/", ""},
        {"/", "/", ""},
        {"/Det/Nope", "error: no key \"Nope\" in /Det", ""},
        {"/Nope/Run", "error: no key \"Nope\" in /", ""},
        {"/Det/Run/More", "error: /Det/Run is a key, not a directory", ""},
        {"/Det/Gains[3]", "error: /Det/Gains has 3 values: no element 3", ""},
        {"/Det/Run[1]", "error: /Det/Run has 1 value: no element 1", ""},
        {"/Det/Gains[x]", "error: bad element index [x]", ""},
        {"/Det/Gains[-1]", "error: bad element index [-1]", ""},
        {"/Det[0]", "error: /Det is a directory, which has no elements", ""},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.path);
        const odb::ODBMatch m = odb::Find(t.Root(), c.path);
        // A failed match has no entry, only an error; prefixing "error: " lets the found column
        // hold either outcome.
        if (!m.entry) {
            EXPECT_EQ("error: " + m.error, c.found);
            continue;
        }
        EXPECT_EQ(m.path, c.found);
        if (!c.value.empty()) {
            ASSERT_FALSE(m.entry->values.empty());
            // A negative element means no single element was named (whole key or [*]), so the
            // first value is checked: /Det/Gains gives 1.5.
            EXPECT_EQ(m.entry->values[m.element < 0 ? 0 : static_cast<std::size_t>(m.element)], c.value);
        }
    }
}

TEST(OdbLookup, StopsWhereTheLookUpStopped) {
    const Tree t(odbtest::kXml);
    // /det matches Det, then nope fails, so Det is the deepest entry reached, with its spelling
    // from the tree.
    const odb::ODBMatch m = odb::Find(t.Root(), "/det/nope/deeper");
    EXPECT_EQ(m.entry, nullptr);
    EXPECT_EQ(m.deepestPath, "/Det");
    ASSERT_NE(m.deepest, nullptr);
    EXPECT_EQ(m.deepest->name, "Det");
}

TEST(OdbLookup, PrefersTheSameSpellingAndFollowsLinksSafely) {
    const Tree t(R"(<odb><dir name="D">
      <key name="a" type="INT">1</key><key name="A" type="INT">2</key>
      <key name="ToA" type="LINK">/d/A</key>
      <key name="Loop1" type="LINK">/D/Loop2</key><key name="Loop2" type="LINK">/D/Loop1</key>
      <key name="Dangling" type="LINK">/D/Gone</key><key name="Nowhere" type="LINK"></key>
      <key name="ToDir" type="LINK">/D</key>
    </dir></odb>)");
    // With both a and A in D, the exact spelling wins over a match that ignores case, so each
    // finds its own key.
    EXPECT_EQ(odb::Find(t.Root(), "/D/a").entry->values[0], "1");
    EXPECT_EQ(odb::Find(t.Root(), "/D/A").entry->values[0], "2");
    // The link target /d/A is itself looked up: d matches D without regard to case, and A picks
    // the exact key, giving 2.
    EXPECT_EQ(odb::Find(t.Root(), "/D/ToA").entry->values[0], "2");
    // A link to a directory lets the path go on through it, and the path reported is the resolved
    // one.
    EXPECT_EQ(odb::Find(t.Root(), "/D/ToDir/ToDir/A").path, "/D/A");
    // A cycle is followed until more than 16 links were taken. Each followed link adds a "the link
    // X -> Y: " prefix to the error, 16 of them here.
    EXPECT_EQ(odb::Find(t.Root(), "/D/Loop1").error,
              "the link /D/Loop1 -> /D/Loop2: the link /D/Loop2 -> /D/Loop1: the link /D/Loop1 -> /D/Loop2: "
              "the link /D/Loop2 -> /D/Loop1: the link /D/Loop1 -> /D/Loop2: the link /D/Loop2 -> /D/Loop1: "
              "the link /D/Loop1 -> /D/Loop2: the link /D/Loop2 -> /D/Loop1: the link /D/Loop1 -> /D/Loop2: "
              "the link /D/Loop2 -> /D/Loop1: the link /D/Loop1 -> /D/Loop2: the link /D/Loop2 -> /D/Loop1: "
              "the link /D/Loop1 -> /D/Loop2: the link /D/Loop2 -> /D/Loop1: the link /D/Loop1 -> /D/Loop2: "
              "the link /D/Loop2 -> /D/Loop1: more than 16 links at /D/Loop1");
    // Every link on the way counts: a look-up through very many of them ends.
    std::string many = "/D";
    // 17 ToDir links are no cycle, yet each counts toward the same limit of 16, so the look-up
    // ends with an error.
    for (int i = 0; i < 17; ++i) many += "/ToDir";
    EXPECT_EQ(odb::Find(t.Root(), many + "/A").error, "more than 16 links at /D/ToDir");
    // The error of a dangling link wraps the error of looking up its target; an empty link target
    // has an error of its own.
    EXPECT_EQ(odb::Find(t.Root(), "/D/Dangling").error,
              "the link /D/Dangling -> /D/Gone: no key \"Gone\" in /D");
    EXPECT_EQ(odb::Find(t.Root(), "/D/Nowhere").error, "the link /D/Nowhere points nowhere");
}

TEST(OdbLookup, RunNumberIsANumberOrNothing) {
    // The value may carry surrounding spaces, and all of the uint32 range is accepted. 2^32, a
    // sign, trailing letters or an empty value give nullopt.
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {" 626 ", 626u},      {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
        {"-1", std::nullopt}, {"62a", std::nullopt},       {"", std::nullopt},
    };
    for (const auto& [text, run] : cases) {
        SCOPED_TRACE(text);
        const Tree t(R"(<odb><dir name="Runinfo"><key name="Run number" type="INT">)" + text +
                     "</key></dir></odb>");
        EXPECT_EQ(odb::RunNumber(t.Root()), run);
    }
    EXPECT_EQ(odb::RunNumber(Tree(odbtest::kJson).Root()), 1234u);
    // An ODB with no Runinfo also gives nullopt.
    EXPECT_EQ(odb::RunNumber(Tree("<odb/>").Root()), std::nullopt);
}

// ---- Nearest paths ----

TEST_P(TreeOn, SuggestsTheNearestExistingPaths) {
    const Tree t(GetParam());
    // Suggestions cover differences of case, typos, swapped letters and a missing first word.
    // Arrays are suggested with [*] unless an index was given, which is kept. A link is replaced
    // by its target, and [0] on a single key is dropped. Several near names all come back in
    // order, and nothing near gives an empty list.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"/runinfo/run number", {"/Runinfo/Run number"}},
        {"/Runinfo/Run numbr", {"/Runinfo/Run number"}},
        {"/Runifno/Run nubmer", {"/Runinfo/Run number"}},
        {"/RUNINFO/number", {"/Runinfo/Run number"}},
        {"/Det/Gain[1]", {"/Det/Gains[1]"}},
        {"/det/gains", {"/Det/Gains[*]"}},
        {"/Det/Run[0]", {"/Det/Run"}},
        {"/Det/Link", {"/Det/Run"}},
        {"/Det/Coun", {"/Det/Count", "/Det/Counts[*]", "/Det/NoCount[*]"}},
        {"/Zzz/Qqq", {}},
        {"/Det/Qqqqqqq", {}},
    };
    for (const auto& [path, near] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(odb::NearestPaths(t.Root(), path), near);
    }
    // The third argument caps the number of suggestions; with 1 only the first, /Det/Count,
    // remains.
    EXPECT_EQ(odb::NearestPaths(t.Root(), "/Det/Coun", 1), std::vector<std::string>{"/Det/Count"});
}

TEST(OdbLookup, NearestPathOfAParsedText) {
    // NearestPath takes a parsed document and gives one path or nullopt. A failed parse ("<odb")
    // and a null text also give nullopt.
    EXPECT_EQ(odb::NearestPath(ODBDocument(odbtest::kXml), "/runinfo/run number"), "/Runinfo/Run number");
    EXPECT_EQ(odb::NearestPath(ODBDocument(odbtest::kJson), "/Det/Gainz[*]"), "/Det/Gains[*]");
    EXPECT_EQ(odb::NearestPath(ODBDocument(odbtest::kXml), "/Zzz"), std::nullopt);
    EXPECT_EQ(odb::NearestPath(ODBDocument("<odb"), "/Runinfo"), std::nullopt);
    EXPECT_EQ(odb::NearestPath(ODBDocument(nullptr), "/Runinfo"), std::nullopt);
}

// ---- Texts that are no ODB ----

TEST(OdbDocument, SaysWhyATextIsNoOdb) {
    // A valid ODB has an empty Error; otherwise Error starts with a reason. XML parse errors begin
    // with the line number, a wrong root element is named, and JSON errors carry the JSON
    // library's parse_error text. starts_with leaves the rest free.
    const std::pair<std::string, std::string> cases[] = {
        {odbtest::kXml, ""},
        {odbtest::kJson, ""},
        {"<odb>\n<dir name=\"A\">\n</odb>", "line 3: "},
        {"<html></html>", "the document element is <html>, not <odb>"},
        {"{\"A\": [1, }", "[json.exception.parse_error"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text.substr(0, 30));
        const ODBDocument document(text.c_str());
        if (error.empty())
            EXPECT_EQ(document.Error(), "");
        else
            EXPECT_TRUE(document.Error().starts_with(error)) << document.Error();
    }
    // Forcing JSON on a text that parses but is an array gives its own error; a null text gives
    // "no text".
    EXPECT_EQ(ODBDocument("[1]", ODBDocument::Format::kJson).Error(), "the JSON text is not an object");
    EXPECT_EQ(ODBDocument(nullptr).Error(), "no text");
}

TEST(OdbFile, TellsOdbFilesByNameOrFirstCharacter) {
    pftest::TempDir dir;
    pftest::WriteFile(dir / "saved", "\n  <?xml version=\"1.0\"?><odb/>");
    pftest::WriteFile(dir / "saved-json", "{}");
    pftest::WriteFile(dir / "run.mid", std::string("\x00\x80", 2));
    // An .xml or .json name counts regardless of case, even when the file is missing.
    EXPECT_TRUE(odb::IsODBFileName("missing.XML"));
    EXPECT_TRUE(odb::IsODBFileName("missing.json"));
    // Without such a name, the file's content decides. Here leading whitespace before "<" and a
    // text starting with "{" count. Binary content, a missing file and a directory do not.
    EXPECT_TRUE(odb::IsODBFileName((dir / "saved").string()));
    EXPECT_TRUE(odb::IsODBFileName((dir / "saved-json").string()));
    EXPECT_FALSE(odb::IsODBFileName((dir / "run.mid").string()));
    EXPECT_FALSE(odb::IsODBFileName((dir / "missing").string()));
    EXPECT_FALSE(odb::IsODBFileName(dir.path().string()));
    // FileFormat goes by the extension alone, regardless of case, and gives kDetect when there is
    // none.
    EXPECT_EQ(odb::FileFormat("a.Json"), ODBDocument::Format::kJson);
    EXPECT_EQ(odb::FileFormat("a.xml"), ODBDocument::Format::kXml);
    EXPECT_EQ(odb::FileFormat("a"), ODBDocument::Format::kDetect);
}

// ---- Real ODBs ----

TEST(OdbTreeReal, ListsAndFindsInTheRealOdbs) {
    PF_REQUIRE_REAL_DATA("run00626_BOR_odb.xml");
    PF_REQUIRE_REAL_DATA("myodb.xml");
    const Tree k600(pftest::ReadFile(pftest::RealDataDir() / "run00626_BOR_odb.xml"));
    EXPECT_EQ(odb::RunNumber(k600.Root()), 626u);
    const odb::ODBMatch target = odb::Find(k600.Root(), "/experiment/STATUS ITEMS/target");
    ASSERT_NE(target.entry, nullptr) << target.error;
    // The path found differs from the one asked for, so a link on the way was followed and the
    // target's path is reported.
    EXPECT_EQ(target.path, "/Experiment/edit on start/Target");
    EXPECT_EQ(target.entry->values, std::vector<std::string>{"137Cs on Cl1"});

    const Tree tigress(pftest::ReadFile(pftest::RealDataDir() / "myodb.xml"));
    EXPECT_EQ(odb::RunNumber(tigress.Root()), 28243u);
    const odb::ODBMatch types = odb::Find(tigress.Root(), "/analyzer/shared parameters/config/type");
    ASSERT_NE(types.entry, nullptr) << types.error;
    // A single key holding 1199 values is found whole, with all its elements.
    EXPECT_EQ(types.entry->values.size(), 1199u);
}

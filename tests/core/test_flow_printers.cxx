// Byte-exact output of the flow-event, property, binning and vector printers.
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/formula/formulaParser.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

// One named printer case. PrintTo writes only the name, so gtest's failure output names the case
// instead of trying to print the std::function.
struct PrinterCase {
    const char* name;
    std::function<std::string()> print;
    const char* expected;
    friend void PrintTo(const PrinterCase& c, std::ostream* os) { *os << c.name; }
};

// Values the cases point at; they outlive every case.
uint16_t u16 = 65535;
int16_t s16 = -3;
uint32_t u32 = 4000000000u;
int32_t i32 = -42;
bool yes = true;
float f = 1.5f;
double d = 0.1;
// The largest uint64 value must print unsigned, with no wrap to a negative number.
uint64_t u64 = 18446744073709551615ull;
char cstr[] = "text";
std::string str = "a string";
std::vector<short> vshort{5, 123};
std::vector<int> vint{-1, 100000};
std::vector<uint64_t> vu64{7};
std::vector<float> vfloat{2.25f};
std::vector<double> vdouble{1e-7, 3.0};
std::vector<std::string> vstring{"ab", "longer"};

// Builds an event holding a single property named "p" and returns its printed text, in the form
// "name:\tvalue\n". The binned flag is set on the local property before it is copied into the
// event.
std::string PrintOne(int type, void* data, int binned = 0, FlowBinning b = {}) {
    FlowEvent e;
    FlowProperty p(type, b, data);
    p.binned = binned;
    e["p"] = p;
    return e.str();
}

// The inner event is reset on every call so that the three nested cases each start from an empty
// event. The expected texts show a property of type 100 pointing at an event printed as a nested
// block ending in a blank line.
std::string Nested(bool outerDefinition, bool innerDefinition) {
    static FlowEvent inner;
    static int x = 7;
    inner = FlowEvent();
    inner["x"] = FlowProperty(7, FlowBinning(), &x);
    inner.definitionPass = innerDefinition;
    FlowEvent outer;
    outer["in"] = FlowProperty(100, FlowBinning(), &inner);
    outer["z"] = FlowProperty(7, FlowBinning(), &x);
    outer.definitionPass = outerDefinition;
    return outer.str();
}

// The expected texts fix the exact layout. Vector items are padded to width 4, with a trailing
// blank after each. Types that print nothing, and null data, leave just "p:\t".
const PrinterCase kCases[] = {
    {"Empty",
     [] {
         FlowEvent e;
         return e.str();
     },
     ""},
    {"UInt16", [] { return PrintOne(4, &u16); }, "p:\t65535\n"},
    {"Short", [] { return PrintOne(5, &s16); }, "p:\t-3\n"},
    {"UInt32", [] { return PrintOne(6, &u32); }, "p:\t4000000000\n"},
    {"Int", [] { return PrintOne(7, &i32); }, "p:\t-42\n"},
    {"Bool", [] { return PrintOne(8, &yes); }, "p:\t1\n"},
    {"Float", [] { return PrintOne(9, &f); }, "p:\t1.5\n"},
    {"Double", [] { return PrintOne(10, &d); }, "p:\t0.1\n"},
    {"UInt64", [] { return PrintOne(11, &u64); }, "p:\t18446744073709551615\n"},
    {"CString", [] { return PrintOne(13, cstr); }, "p:\ttext\n"},
    {"String", [] { return PrintOne(19, &str); }, "p:\ta string\n"},
    {"VectorShort", [] { return PrintOne(20, &vshort); }, "p:\t   5  123 \n"},
    {"VectorInt", [] { return PrintOne(21, &vint); }, "p:\t  -1 100000 \n"},
    {"VectorUInt64", [] { return PrintOne(22, &vu64); }, "p:\t   7 \n"},
    {"VectorFloat", [] { return PrintOne(24, &vfloat); }, "p:\t2.25 \n"},
    {"VectorDouble", [] { return PrintOne(25, &vdouble); }, "p:\t1e-07    3 \n"},
    {"VectorString", [] { return PrintOne(26, &vstring); }, "p:\t  ab longer \n"},
    {"PointerWritesNothing", [] { return PrintOne(18, &i32); }, "p:\t\n"},
    {"VectorBoolWritesNothing", [] { return PrintOne(23, &i32); }, "p:\t\n"},
    {"NullData", [] { return PrintOne(7, nullptr); }, "p:\t\n"},
    {"Binned", [] { return PrintOne(7, &i32, 1, FlowBinning(0, 32, 32)); },
     "p:\t\nBinning: Min: 0, Max: 32, Bins: 32\nValue:\t-42\n"},
    {"BinnedEdges",
     [] {
         // Explicit edges replace min, max and bins and are printed as a list after "Binning:".
         FlowBinning b;
         b.edges = {0, 1.5, 10};
         return PrintOne(7, &i32, 1, b);
     },
     "p:\t\nBinning: 0 1.5 10\nValue:\t-42\n"},
    {"AbsentNameInserted",
     [] {
         FlowEvent e;
         // operator[] on an absent name inserts an empty entry, printed with nothing after the
         // tab.
         e["missing"];
         return e.str();
     },
     "missing:\t\n"},
    {"NameOrderIsBytewise",
     [] {
         // The expected order B, a, b shows names sorted by byte value, with uppercase before
         // lowercase.
         FlowEvent e;
         e["b"] = FlowProperty(7, {}, &i32);
         e["B"] = FlowProperty(7, {}, &i32);
         e["a"] = FlowProperty(7, {}, &i32);
         return e.str();
     },
     "B:\t-42\na:\t-42\nb:\t-42\n"},
    {"DefinitionPassTypeNames",
     [] {
         // In a definition pass, type names are printed instead of values. The codes 18, 27 and 23
         // print nothing, and code 13 prints "c-string".
         FlowEvent e;
         e["a"] = FlowProperty(20, {}, &vshort);
         e["b"] = FlowProperty(18, {}, nullptr);
         e["c"] = FlowProperty(27, {}, nullptr);
         e["d"] = FlowProperty(13, {}, cstr);
         e["e"] = FlowProperty(23, {}, nullptr);
         e.definitionPass = true;
         return e.str();
     },
     "a:\tvector<short>\nb:\t\nc:\t\nd:\tc-string\ne:\t\n"},
    {"NestedValues", [] { return Nested(false, false); }, "in:\t\nx:\t7\n\nz:\t7\n"},
    {"NestedDefinition", [] { return Nested(true, true); }, "in:\tFlowEvent: \nx:\tint\n\nz:\tint\n"},
    {"NestedFollowsOwnDefinitionFlag", [] { return Nested(true, false); },
     "in:\tFlowEvent: \nx:\t7\n\nz:\tint\n"},
    {"EventThatHoldsItselfIsNamedNotRepeated",
     [] {
         // The property points back at its own event. The printer marks the repeat with "(an
         // enclosing FlowEvent)" instead of recursing forever.
         static FlowEvent self;
         self = FlowEvent();
         self["me"] = FlowProperty(pf::kFlowEvent, {}, &self);
         self["z"] = FlowProperty(pf::kInt, {}, &i32);
         return self.str();
     },
     "me:\t\n(an enclosing FlowEvent)\n\nz:\t-42\n"},
    {"CycleThroughTwoEventsInADefinitionPass",
     [] {
         // In the cycle a→b→a, b is printed in definition form, and then a is recognised as an
         // enclosing event.
         static FlowEvent a, b;
         a = FlowEvent();
         b = FlowEvent();
         a["b"] = FlowProperty(pf::kFlowEvent, {}, &b);
         b["a"] = FlowProperty(pf::kFlowEvent, {}, &a);
         a.definitionPass = b.definitionPass = true;
         return a.str();
     },
     "b:\tFlowEvent: \na:\tFlowEvent: \n(an enclosing FlowEvent)\n\n\n"},
    {"FailedFormulaPrintsItsText",
     [] {
         // "x*2" has no variable x and fails to compile, so the property prints the parser's error
         // text in place of its value.
         static formulaParser bad("x*2");
         FlowEvent e;
         FlowProperty p(7, {}, &i32);
         p.formula = &bad;
         e["p"] = p;
         return e.str();
     },
     "p:\tUnexpected token \"x\" found at position 0.\n"},
    {"WorkingFormulaPrintsTheValue",
     [] {
         // A formula that compiles does not change the printed value: the output shows -42, not 6.
         static formulaParser good("2*3");
         FlowEvent e;
         FlowProperty p(7, {}, &i32);
         p.formula = &good;
         e["p"] = p;
         return e.str();
     },
     "p:\t-42\n"},
};

class FlowPrinter : public testing::TestWithParam<PrinterCase> {};

TEST_P(FlowPrinter, WritesExactText) {
    EXPECT_EQ(GetParam().print(), GetParam().expected);
}

// The case names become the test names, so they must stay valid identifiers, without blanks.
INSTANTIATE_TEST_SUITE_P(Cases, FlowPrinter, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// str() also stores its result in e.text. Reset() must leave the property entries in place.
TEST(FlowEvent, StrStoresItsText) {
    FlowEvent e;
    e["n"] = FlowProperty(7, {}, &i32);
    std::string s = e.str();
    EXPECT_EQ(e.text, s);
    e.Reset();
    EXPECT_EQ(e.properties.size(), 1u) << "Reset keeps every property entry";
}

// Entry addresses must survive 100 further insertions, so the property container must not relocate
// its elements.
TEST(FlowEvent, PropertyAddressStaysValid) {
    FlowEvent e;
    FlowProperty* first = &e["first"];
    for (int i = 0; i < 100; ++i) e["p" + std::to_string(i)];
    EXPECT_EQ(first, &e["first"]);
    e["first"] = FlowProperty(7, {}, &i32);
    EXPECT_EQ(first->data, &i32) << "creating a name again replaces the entry's contents";
}

// SetBinnings sets hostWord to 1 only for a usable binning. A default binning, min above max, and
// edges that do not increase, such as {0, 1, 1}, all give 0.
TEST(FlowEvent, SetBinningsMarksUsableBinnings) {
    FlowEvent e;
    e["good"] = FlowProperty(7, FlowBinning(0, 10, 10), &i32);
    e["none"] = FlowProperty(7, FlowBinning(), &i32);
    e["inverted"] = FlowProperty(7, FlowBinning(10, 0, 10), &i32);
    FlowBinning edges;
    edges.edges = {0, 1, 1}; // not increasing
    e["badEdges"] = FlowProperty(7, edges, &i32);
    e.SetBinnings();
    EXPECT_EQ(e["good"].hostWord, 1);
    EXPECT_EQ(e["none"].hostWord, 0);
    EXPECT_EQ(e["inverted"].hostWord, 0);
    EXPECT_EQ(e["badEdges"].hostWord, 0);
}

// A path separated by '/' descends through properties that hold events.
TEST(FlowEvent, GetPropertyFollowsNestedEvents) {
    FlowEvent inner, outer;
    inner["x"] = FlowProperty(7, {}, &i32);
    outer["in"] = FlowProperty(100, {}, &inner);
    outer["n"] = FlowProperty(7, {}, &i32);
    EXPECT_EQ(outer.GetProperty("in/x"), &inner["x"]);
    EXPECT_EQ(outer.GetProperty("n"), &outer["n"]);
    outer["empty"] = FlowProperty(100, {}, nullptr);

    struct Case {
        const char* path;
        const char* printed;
    };
    // A missing name prints "FlowProperty <name> not found." to stdout. A step into a property
    // that is not an event, or into an event pointer that is null, returns null without a message.
    // A trailing '/' looks up the empty name.
    const Case misses[] = {
        {"in/y", "FlowProperty y not found.\n"},
        {"y/x", "FlowProperty y not found.\n"},
        {"in/x/z", ""}, // a non-event step gives null without a message
        {"n/x", ""},
        {"empty/x", ""}, // an event property that points nowhere is not followed
        {"in/", "FlowProperty  not found.\n"},
    };
    for (const Case& c : misses) {
        // Stdout is captured for each path on its own, so every message is checked against just
        // its own lookup.
        testing::internal::CaptureStdout();
        EXPECT_EQ(outer.GetProperty(c.path), nullptr) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.path;
    }
}

} // namespace

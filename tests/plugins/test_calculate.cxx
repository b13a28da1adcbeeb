// The calculate node: lines and their errors, element-by-element values, copies under new names,
// calibration tables, gates, keep and keep_event, dropped properties, and what it refuses during a
// run. Tables and gates are also tested through their own readers.
#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/plugins/calculate/Calculator.h>
#include <pulseflow/plugins/calculate/CalibrationTable.h>
#include <pulseflow/plugins/calculate/Gate.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using pftest::Contains;

/// A decoder-like producer of one flow event.
struct Producer {
    // The event's properties are bound to the members below, and the tests rely on that binding:
    // assigning p.value or p.count before send() changes what the next delivered event carries,
    // with no need to rebuild the event.
    FlowEvent event;
    std::vector<short> channel, value;
    std::vector<short> module;
    std::vector<int> tdc;
    double gain = 2;
    int count = 0;

    // Each property gets a type tag that matches the member's C++ type, and the flow-event key
    // names the property the calculator's lines use. Only ADCChannel and ADCValue get a
    // non-default binning, so a test can see which source a copied property took its binning from.
    Producer() {
        event["ADCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 32, 32), &channel);
        event["ADCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 4096, 4096), &value);
        event["ADCModule"] = FlowProperty(pf::kVectorShort, FlowBinning(), &module);
        event["TDCValue"] = FlowProperty(pf::kVectorInt, FlowBinning(), &tdc);
        event["Gain"] = FlowProperty(pf::kDouble, FlowBinning(), &gain);
        event["Count"] = FlowProperty(pf::kInt, FlowBinning(), &count);
    }
};

/// Receives the calculated events and keeps the last one's numbers by property name.
class Sink : public PFBase {
public:
    // The sink's input is declared with pf::kFlowEvent. SetUp connects the calculator's output 0
    // to it, so every event the calculator lets through ends up in take().
    Sink() : PFBase(nullptr, "sink") {
        inputs.emplace_back("fevent", pf::handler<&Sink::take>(), pf::kFlowEvent, "events");
    }
    // A definition pass only raises the announced count and records no numbers. The tests can
    // therefore tell an announced event from a computed one.
    void take(FlowEvent* e) {
        if (e->definitionPass) {
            ++announced;
            return;
        }
        ++events;
        // The last and types maps are cleared for each event, so a property that an event no
        // longer carries disappears from them. The binnings map is not cleared and keeps values
        // from earlier events.
        last.clear();
        types.clear();
        for (auto& [name, p] : e->properties) {
            types[name] = p.type;
            binnings[name] = p.binning.bins;
            std::vector<double>& v = last[name];
            // ForEachNumber turns each element, whatever its stored type, into a double. Single
            // values and vectors can then be compared the same way, as vectors of doubles.
            pf::ForEachNumber(p.type, p.data, [&v](double x) { v.push_back(x); });
        }
    }
    std::vector<double> operator[](const std::string& name) const {
        auto it = last.find(name);
        // A missing property gives {-999}, not an empty vector. An absent property is then never
        // mistaken for one that is present but has no elements, such as Y in
        // FollowsPropertiesThatAppearOrGetTheirTypeLater.
        return it == last.end() ? std::vector<double>{-999} : it->second;
    }
    int events = 0, announced = 0;
    std::map<std::string, std::vector<double>> last;
    std::map<std::string, int> types;
    std::map<std::string, int> binnings; ///< bins of each property's binning
};

class CalculateNode : public testing::Test {
protected:
    void SetUp() override {
        // StdoutOf swallows what the calculator prints when it is built and torn down. The output
        // of the tests themselves stays readable.
        pftest::StdoutOf([&] { calc = std::make_unique<Calculator>("calc"); });
        ASSERT_TRUE(calc->AddReceiver(0, &sink, 0));
    }
    void TearDown() override {
        pftest::StdoutOf([&] { calc.reset(); });
    }
    // The setting must be accepted. On refusal, the calculator's error text is attached to the
    // assertion failure.
    void set(const std::string& input, const std::string& text) {
        std::string error;
        pftest::StdoutOf([&] { ASSERT_TRUE(calc->SetInput(input, text, &error)) << error; });
    }
    /// The refusal of a parameter.
    std::string refused(const std::string& input, const std::string& text) {
        std::string error;
        bool taken = true;
        pftest::StdoutOf([&] { taken = calc->SetInput(input, text, &error); });
        EXPECT_FALSE(taken) << input << " \"" << text << "\" was taken";
        return error;
    }
    /// Delivers the producer's event; returns what the node wrote.
    std::string send() {
        // The event goes to the calculator's input 0. The text returned is the calculator's
        // captured stdout, which several tests inspect for notices.
        return pftest::StdoutOf([&] { PFBase::Deliver(calc.get(), 0, &p.event); });
    }
    // Returning the full path lets a test splice the file straight into a "NAME = FILE" parameter.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        pftest::WriteFile(dir / name, text);
        return dir / name;
    }

    pftest::TempDir dir;
    Producer p;
    Sink sink;
    std::unique_ptr<Calculator> calc;
};

TEST_F(CalculateNode, ComputesElementByElementWithSingleValuesForEveryElement) {
    set("line", "E = ADCValue * Gain + 1");
    set("line", "Twice = E * 2");   // an earlier line's result
    set("line", "N = Count + 0.5"); // single values give a single value
    // Worked through: E = 10*2+1 = 21, 20*2+1 = 41 and 30*2+1 = 61. Twice doubles those values. N
    // comes only from the single Count, so it stays a single double, 3 + 0.5 = 3.5.
    p.value = {10, 20, 30};
    p.count = 3;
    send();
    EXPECT_EQ(sink["E"], (std::vector<double>{21, 41, 61}));
    EXPECT_EQ(sink["Twice"], (std::vector<double>{42, 82, 122}));
    EXPECT_EQ(sink["N"], (std::vector<double>{3.5}));
    EXPECT_EQ(sink.types["E"], pf::kVectorDouble);
    EXPECT_EQ(sink.types["N"], pf::kDouble);
    // Every incoming property is passed on as it is.
    EXPECT_EQ(sink["ADCValue"], (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(sink.types["ADCValue"], pf::kVectorShort);
    // The next event is computed from its own values.
    p.value = {1};
    p.gain = 10;
    send();
    EXPECT_EQ(sink["E"], (std::vector<double>{11}));
    EXPECT_EQ(sink.events, 2);
}

TEST_F(CalculateNode, ACopyUnderANewNameKeepsItsType) {
    set("line", "QDCValue = ADCValue");
    set("line", "QDCChannel = ADCChannel");
    set("drop", "ADCValue ADCChannel");
    // ADCValue and ADCChannel are dropped after being copied, so the copies are the only place
    // their numbers reach the sink.
    p.value = {7, 8};
    p.channel = {1, 2};
    send();
    EXPECT_EQ(sink.types["QDCValue"], pf::kVectorShort);
    EXPECT_EQ(sink.binnings["QDCValue"], 4096) << "the binning of ADCValue";
    EXPECT_EQ(sink["QDCValue"], (std::vector<double>{7, 8}));
    EXPECT_EQ(sink["QDCChannel"], (std::vector<double>{1, 2}));
    EXPECT_FALSE(sink.last.count("ADCValue")) << "dropped";
    EXPECT_TRUE(sink.last.count("TDCValue")) << "not dropped";
}

TEST_F(CalculateNode, AResultMayTakeTheNameOfAnIncomingProperty) {
    set("line", "ADCValue = ADCValue - 100");
    // 150-100 = 50 and 90-100 = -10. The second result goes below zero even though the source
    // vector holds shorts.
    p.value = {150, 90};
    send();
    EXPECT_EQ(sink["ADCValue"], (std::vector<double>{50, -10}));
    EXPECT_EQ(p.value, (std::vector<short>{150, 90})) << "the sender's values are never changed";
}

TEST_F(CalculateNode, DropsEveryIncomingPropertyWithAStar) {
    set("line", "E = ADCValue");
    set("drop", "*");
    p.value = {5};
    send();
    // After drop "*", only the line's result E reaches the sink, so exactly one property arrives.
    EXPECT_EQ(sink.last.size(), 1u);
    EXPECT_EQ(sink["E"], (std::vector<double>{5}));
}

struct LineError {
    const char* line;
    const char* expected; ///< part of the refusal
    // PrintTo makes gtest name each case by its line text, not by the raw bytes of the struct.
    friend void PrintTo(const LineError& c, std::ostream* os) {
        *os << testing::PrintToString(std::string(c.line));
    }
};

class CalculateLineErrors : public CalculateNode, public testing::WithParamInterface<LineError> {};

// The gate win is defined first so that the cases "win = 3" and "inside(win, ADCValue,
// ADCChannel)" have a name to collide with. Those cases expect refusals because win names a gate
// and because win is a window.
TEST_P(CalculateLineErrors, AreRefusedWithTheColumn) {
    set("gate", "win = 1 2");
    const std::string why = refused("line", GetParam().line);
    EXPECT_TRUE(Contains(why, GetParam().expected)) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalculateLineErrors,
    testing::Values(LineError{"E = ADCValue * * 2",
                              "column 16 of \"E = ADCValue * * 2\": Unexpected operator \"*\""},
                    LineError{"E = (ADCValue + 1", "column 18 of"}, LineError{"E ADCValue", "column 3 of"},
                    LineError{"2E = 1", "column 1 of"}, LineError{"E == 1", "column 3 of"},
                    LineError{"E =  ", "expression after \"=\" is missing"},
                    LineError{"win = 3", "column 1 of \"win = 3\": win names a table or a gate"},
                    LineError{"E = sqrt(1, 2)", "column 14 of"}, LineError{"E = 1, 2", "gives 2"},
                    LineError{"E = calibrate(ADCValue, 1, 2)", "column 5 of"},
                    LineError{"E = inside(win, ADCValue, ADCChannel)", "gate win is a window"},
                    LineError{"E = \"adc.csv\"", "Strings"}));

// ---- calibration tables ----

TEST_F(CalculateNode, CalibratesByChannelAndByModuleAndChannel) {
    set("table",
        "adc = " +
            write("adc.csv", "# channel, offset, gain, quadratic\n0,1,2\n1, 0, 0.5\n3,10,1\n").string());
    set("table",
        "per = " +
            write("per.csv", "module,channel,gain,offset,quadratic\n0,0,1,0,0\n1,0,2,0,0.5\n").string());
    set("line", "E = calibrate(adc, ADCChannel, ADCValue)");
    set("line", "F = calibrate(per, ADCModule, ADCChannel, ADCValue)");
    // Worked through adc: channel 0 gives 1+2*10 = 21, channel 1 gives 0+0.5*10 = 5, and channel 0
    // with value 2 gives 1+2*2 = 5. For per, module 1 channel 0 gives 2*2 + 0.5*2² = 6. A row read
    // without a header line, like those of adc.csv, yields results that match channel, offset,
    // gain order.
    p.channel = {0, 1, 0, 2};
    p.module = {0, 0, 1, 1};
    p.value = {10, 10, 2, 4};
    send();
    std::vector<double> e = sink["E"];
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0], 21);
    EXPECT_EQ(e[1], 5);
    EXPECT_EQ(e[2], 5);
    EXPECT_TRUE(std::isnan(e[3])) << "channel 2 is not in the table";
    std::vector<double> f = sink["F"];
    EXPECT_EQ(f[0], 10);
    EXPECT_TRUE(std::isnan(f[1])) << "module 0 channel 1 is not in the table";
    EXPECT_EQ(f[2], 2 * 2 + 0.5 * 4);
    EXPECT_TRUE(std::isnan(f[3]));
}

struct TableError {
    const char* csv;
    const char* expected;
    friend void PrintTo(const TableError& c, std::ostream* os) {
        *os << testing::PrintToString(std::string(c.csv));
    }
};

class CalibrationTableErrors : public testing::TestWithParam<TableError> {};

TEST_P(CalibrationTableErrors, NameThePlace) {
    calc::CalibrationTable t;
    std::string error;
    EXPECT_FALSE(t.Parse(GetParam().csv, "t.csv", error));
    EXPECT_TRUE(Contains(error, GetParam().expected)) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationTableErrors,
    testing::Values(
        TableError{"", "t.csv: no calibration"}, TableError{"# only a comment\n", "no calibration"},
        TableError{"0,1\n", "t.csv:1:1: 2 columns"}, TableError{"0,1,2\n1,1,x\n", "t.csv:2:5: \"x\""},
        TableError{"0,1,2\n0,3,4\n", "t.csv:2:1: channel 0 is given on line 1"},
        TableError{"1.5,1,2\n", "t.csv:1:1: the channel must be a whole number"},
        TableError{"channel,offset\n", "no \"gain\" column"},
        TableError{"channel,offset,gain,slope\n", "t.csv:1:21: unknown column \"slope\""},
        TableError{"channel,gain,channel\n", "named twice"},
        TableError{"0,1,2\n1,1,2,3\n", "t.csv:2:1: 4 columns where 3"},
        TableError{"0,1,inf\n", "not a finite number"},
        TableError{"module,channel,offset,gain\n1,2,0,1\n1,2,5,5\n", "module 1 channel 2 is given"}));

TEST(CalibrationTable, ReadsSparseAndNegativeKeys) {
    calc::CalibrationTable t;
    std::string error;
    // The keys -5 and 100000000 are far apart, and the "\r\n" line is blank. "# comment" follows
    // the row for key 7. The table must still end up with exactly 3 rows.
    ASSERT_TRUE(t.Parse("channel,offset,gain\n-5,1,1\n100000000,2,1\n\r\n7,3,1 # comment\n", "t", error))
        << error;
    EXPECT_EQ(t.size(), 3u);
    EXPECT_EQ(t.Apply(0, -5, 0), 1);
    EXPECT_EQ(t.Apply(0, 1e8, 0), 2);
    // Row 7 has offset 3 and gain 1, so value 1 gives 3+1*1 = 4.
    EXPECT_EQ(t.Apply(0, 7, 1), 4);
    // The key 7.5 matches no row, so the result is NaN. The miss is counted, and the first miss is
    // kept as text built from the key.
    EXPECT_TRUE(std::isnan(t.Apply(0, 7.5, 1)));
    EXPECT_EQ(t.misses(), 1u);
    EXPECT_EQ(t.firstMiss(), "channel 7.500000");
}

TEST_F(CalculateNode, RefusesTablesThatCannotBeRead) {
    EXPECT_TRUE(Contains(refused("table", "adc = " + (dir / "missing.csv").string()), "cannot be read"));
    EXPECT_TRUE(Contains(refused("table", "adc"), "NAME = FILE"));
    write("bad.csv", "0,1,2\n0,1,2\n");
    EXPECT_TRUE(Contains(refused("table", "adc = " + (dir / "bad.csv").string()), "bad.csv:2:1"));
    // The table was refused above, so adc is not a table and calibrate(adc, …) is refused as well.
    EXPECT_TRUE(Contains(refused("line", "E = calibrate(adc, ADCChannel, ADCValue)"), "must name a table"));
    set("line", "E = adc * 2"); // adc is now an incoming property
    write("good.csv", "0,1,2\n");
    // Once a line has read adc as an incoming property, a table can no longer take that name.
    EXPECT_TRUE(Contains(refused("table", "adc = " + (dir / "good.csv").string()), "before the lines"));
}

TEST_F(CalculateNode, CountsValuesOfChannelsNotInTheTable) {
    set("table", "adc = " + write("adc.csv", "0,0,1\n").string());
    set("line", "E = calibrate(adc, ADCChannel, ADCValue)");
    // Init comes before the event, so the summary printed by Stop covers exactly the one event
    // sent here.
    calc->Init();
    // Channel 5 is not in the one-row table, so two of the three values have no calibration. The
    // event is still sent on, as the summary shows.
    p.channel = {0, 5, 5};
    p.value = {1, 2, 3};
    send();
    const std::string out = pftest::StdoutOf([&] { calc->Stop(); });
    EXPECT_TRUE(Contains(out, "1 event, 1 sent on")) << out;
}

// ---- gates ----

struct GateCase {
    const char* text;
    double x, y;
    bool inside;
    friend void PrintTo(const GateCase& c, std::ostream* os) {
        *os << testing::PrintToString(std::string(c.text)) << " at " << c.x << "," << c.y;
    }
};

class GateInside : public testing::TestWithParam<GateCase> {};

TEST_P(GateInside, FollowsTheEvenOddRule) {
    calc::Gate g;
    std::string error;
    ASSERT_TRUE(g.Parse(GetParam().text, "", error)) << error;
    // A gate with one dimension is a window and takes one coordinate. Any other gate is tested
    // with both x and y.
    const bool in = g.dimensions() == 1 ? g.Inside(GetParam().x) : g.Inside(GetParam().x, GetParam().y);
    EXPECT_EQ(in, GetParam().inside);
}

constexpr const char* kSquare = "(0, 0) (10, 0) (10, 10) (0, 10)";
// The vertex (5,5) cuts a V down from the top edge, between (10,10) and (0,10). Point (5,8) lies
// in that notch, while (5,2) and (1,8) stay inside the outline.
constexpr const char* kNotch = "0 0, 10 0, 10 10, 5 5, 0 10"; // a square with a notch from above

// The window includes both of its limits, 700 and 900. 699.99 lies outside, and NaN is outside
// both the window and the square.
INSTANTIATE_TEST_SUITE_P(Cases, GateInside,
                         testing::Values(GateCase{"700 900", 700, 0, true}, GateCase{"700 900", 900, 0, true},
                                         GateCase{"700 900", 699.99, 0, false},
                                         GateCase{"700 900", NAN, 0, false}, GateCase{kSquare, 5, 5, true},
                                         GateCase{kSquare, -1, 5, false}, GateCase{kSquare, 5, 11, false},
                                         GateCase{kSquare, NAN, 5, false}, GateCase{kNotch, 5, 8, false},
                                         GateCase{kNotch, 5, 2, true}, GateCase{kNotch, 1, 8, true}));

struct GateError {
    const char* text;
    const char* expected;
    friend void PrintTo(const GateError& c, std::ostream* os) {
        *os << testing::PrintToString(std::string(c.text));
    }
};

class GateErrors : public testing::TestWithParam<GateError> {};

TEST_P(GateErrors, NameThePlace) {
    calc::Gate g;
    std::string error;
    EXPECT_FALSE(g.Parse(GetParam().text, "g.txt", error));
    EXPECT_TRUE(Contains(error, GetParam().expected)) << error;
}

// In these cases, no numbers, a lone number, LO not below HI, just two points, an odd count and a
// bad token are all refused. An exponent beyond double range, 4e999, is refused at its own line
// and column.
INSTANTIATE_TEST_SUITE_P(Cases, GateErrors,
                         testing::Values(GateError{"", "0 numbers"}, GateError{"5", "1 numbers"},
                                         GateError{"9 3", "LO < HI"}, GateError{"0 0\n1 1\n", "4 numbers"},
                                         GateError{"0 0\n1 x\n2 2\n", "g.txt:2:3: \"x\""},
                                         GateError{"0 0 1 1 2 2 3", "7 numbers"},
                                         GateError{"1 2 # comment 3\n4e999 5", "g.txt:2:1"}));

// win keeps values from 15 to 25, so 10, 20 and 30 give 0, 1 and 0. box spans x 0..10 and y
// 0..100, so (5,10) and (5,20) are inside and (50,30) is outside. Conditions come out as 1 or 0.
TEST_F(CalculateNode, GatesFromTheLineOrAFileWorkInConditions) {
    set("gate", "win = 15 25");
    set("gate", "box = " + write("box.txt", "# x y\n0 0\n10 0\n10 100\n0 100\n").string());
    set("line", "InWindow = inside(win, ADCValue)");
    set("line", "InBox = inside(box, ADCChannel, ADCValue)");
    p.value = {10, 20, 30};
    p.channel = {5, 5, 50};
    send();
    EXPECT_EQ(sink["InWindow"], (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(sink["InBox"], (std::vector<double>{1, 1, 0}));
    // In "bad = 1 2 x", the x is the 11th character of the setting, so columns are counted from 1
    // over the whole setting.
    EXPECT_TRUE(Contains(refused("gate", "bad = 1 2 x"), "column 11: \"x\""));
    EXPECT_TRUE(Contains(refused("gate", "bad = " + (dir / "none.txt").string()), "cannot be read"));
}

// ---- keep and keep_event ----

TEST_F(CalculateNode, KeepDropsElementsOfEveryVectorOfThatLengthItMakesOrNames) {
    set("line", "E = ADCValue * 2");
    set("line", "keep = ADCChannel != 1");
    set("line", "After = E + 1"); // made after the keep: from the kept elements
    // Channels {0,1,2,1} keep elements 0 and 2. E was made before the keep, so {20,40,60,80}
    // becomes {20,60}. TDCValue has 3 elements, a length no keep applies to.
    p.channel = {0, 1, 2, 1};
    p.value = {10, 20, 30, 40};
    // ADCModule has the keep's length but no line names it, so it is passed on whole.
    // AlignedVectorsAreShortenedTooAndOthersAreNoted shows how to include such vectors.
    p.module = {7, 7, 7, 7}; // same length, never named: passed on whole
    p.tdc = {1, 2, 3};       // another length
    send();
    EXPECT_EQ(sink["E"], (std::vector<double>{20, 60}));
    EXPECT_EQ(sink["ADCValue"], (std::vector<double>{10, 30}));
    EXPECT_EQ(sink.types["ADCValue"], pf::kVectorShort) << "kept in its own type";
    EXPECT_EQ(sink["ADCChannel"], (std::vector<double>{0, 2}));
    EXPECT_EQ(sink["After"], (std::vector<double>{21, 61}));
    EXPECT_EQ(sink["ADCModule"], (std::vector<double>{7, 7, 7, 7}));
    EXPECT_EQ(p.value, (std::vector<short>{10, 20, 30, 40})) << "the sender's values are never changed";
    // A later event where every element is kept passes the incoming vectors on.
    p.channel = {0};
    p.value = {5};
    send();
    EXPECT_EQ(sink["ADCValue"], (std::vector<double>{5}));
}

TEST_F(CalculateNode, AlignedVectorsAreShortenedTooAndOthersAreNoted) {
    set("line", "keep = ADCChannel != 1");
    p.channel = {0, 1, 2};
    p.value = {10, 20, 30};
    p.module = {4, 5, 6};
    std::string out = send();
    // ADCValue is named by no line here, so it keeps all three values. The calculator prints a
    // notice for it and for ADCModule instead.
    EXPECT_EQ(sink["ADCValue"], (std::vector<double>{10, 20, 30}));
    EXPECT_TRUE(Contains(out, "calc: ADCValue has as many elements as a keep condition")) << out;
    EXPECT_TRUE(Contains(out, "calc: ADCModule has as many")) << out;
    // The second event prints nothing, so each property's notice appears only once.
    EXPECT_EQ(send(), "") << "noted once";
    set("align", "ADCValue ADCModule");
    out = send();
    EXPECT_EQ(sink["ADCValue"], (std::vector<double>{10, 30}));
    EXPECT_EQ(sink["ADCModule"], (std::vector<double>{4, 6}));
    EXPECT_EQ(sink.types["ADCModule"], pf::kVectorShort);
    EXPECT_FALSE(Contains(out, "as many elements")) << out;
}

TEST_F(CalculateNode, SeveralKeepsApplyInTurn) {
    set("gate", "win = 0 25");
    set("line", "keep = inside(win, ADCValue)");
    set("line", "keep = ADCChannel > 0");
    // The first keep, 0 to 25, keeps indices 0, 1 and 3, whose channels are 0, 1 and 3. The second
    // keep, channel > 0, then keeps the last two, leaving values {20,5}.
    p.channel = {0, 1, 2, 3};
    p.value = {10, 20, 30, 5};
    send();
    EXPECT_EQ(sink["ADCValue"], (std::vector<double>{20, 5}));
    EXPECT_EQ(sink["ADCChannel"], (std::vector<double>{1, 3}));
}

TEST_F(CalculateNode, KeepEventDropsEventsWhereTheConditionHoldsForNoElement) {
    set("line", "keep_event = ADCValue > 100");
    calc->Init();
    // {50,150} has one value above 100, so it is sent. {50,60} has none, and the empty event has
    // no element at all, so both are dropped. One event is sent out of three.
    p.value = {50, 150};
    send();
    p.value = {50, 60};
    send();
    p.value = {};
    send();
    EXPECT_EQ(sink.events, 1);
    const std::string out = pftest::StdoutOf([&] { calc->Stop(); });
    EXPECT_TRUE(Contains(out, "3 events, 1 sent on, 2 dropped by keep_event")) << out;
    EXPECT_TRUE(Contains(out, "\"keep_event = ADCValue > 100\" dropped 2 events")) << out;
}

TEST_F(CalculateNode, KeepNeedsVectorsAndNaNHoldsForNothing) {
    set("line", "keep = Count > 1");
    const std::string out = send();
    EXPECT_EQ(sink.events, 0);
    EXPECT_TRUE(Contains(out, "use keep_event")) << out;

    set("line", "");
    set("line", "keep = ADCValue / ADCValue");
    p.value = {0, 3};
    send();
    EXPECT_EQ(sink["ADCValue"], (std::vector<double>{3})) << "0/0 is NaN: not kept";
}

// ---- what is refused during the run ----

TEST_F(CalculateNode, RefusesEventsWhoseVectorsDifferInLength) {
    set("line", "X = ADCValue + TDCValue");
    // Lengths 2 and 1 cannot be combined element by element, so the whole event is refused. Once
    // TDCValue also has 2 elements, {1,2}+{1,1} gives {2,3}.
    p.value = {1, 2};
    p.tdc = {1};
    const std::string out = send();
    EXPECT_EQ(sink.events, 0);
    EXPECT_TRUE(Contains(out, "ADCValue has 2 values and TDCValue 1 in one event")) << out;
    p.tdc = {1, 1};
    send();
    EXPECT_EQ(sink["X"], (std::vector<double>{2, 3}));
}

TEST_F(CalculateNode, RefusesEventsWithoutThePropertiesTheLinesRead) {
    set("line", "X = Missing * 2");
    const std::string out = send();
    EXPECT_EQ(sink.events, 0);
    EXPECT_TRUE(Contains(out, "no property Missing in the flow event")) << out;
}

TEST_F(CalculateNode, FollowsPropertiesThatAppearOrGetTheirTypeLater) {
    set("line", "Y = Late + 1");
    std::vector<int> late{4};
    // While Late has no type, Y reaches the sink but holds no numbers. That makes Y an empty
    // vector, not the sink's {-999}.
    p.event["Late"] = FlowProperty(); // a placeholder: no type, no value yet
    send();
    EXPECT_EQ(sink["Y"], (std::vector<double>{})) << "nothing to compute yet";
    // late and extra are locals bound into p.event, so they must outlive every send that follows
    // in this test.
    p.event["Late"] = FlowProperty(pf::kVectorInt, FlowBinning(), &late);
    send();
    EXPECT_EQ(sink["Y"], (std::vector<double>{5}));
    int extra = 3;
    p.event["Extra"] = FlowProperty(pf::kInt, FlowBinning(), &extra);
    send();
    EXPECT_EQ(sink["Extra"], (std::vector<double>{3})) << "a property added later is passed on";
}

TEST_F(CalculateNode, PassesTheDefinitionPassOn) {
    set("line", "E = ADCValue + 1");
    p.event.definitionPass = true;
    // With definitionPass set, the sink counts an announcement and no computed event, so the pass
    // is forwarded and not evaluated.
    send();
    p.event.definitionPass = false;
    EXPECT_EQ(sink.announced, 1);
    EXPECT_EQ(sink.events, 0);
}

} // namespace

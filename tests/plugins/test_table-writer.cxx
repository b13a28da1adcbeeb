// The table writer and the table reader: every value type through a file and back, rows of
// changing layout, the MIDAS event headers and the wiring they need, the file's life (hidden while
// written, replaced whole, left alone by an empty run), damaged tables, and pfhost runs.
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/plugins/table-writer/TableWriter.h>
#include <pulseflow/runtime/NodeReports.h>
#include <pulseflow/table/H5Attributes.h>
#include <pulseflow/table/TableFile.h>
#include <pulseflow/table/TableFormat.h>
#include <pulseflow/table/TableReader.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>
#include <hdf5.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

namespace {

namespace fs = std::filesystem;
using pftable::Table;
using pftable::TableColumn;

/// A decoder-like producer of every type a table holds, and one it does not.
struct Producer {
    // event holds one property per member below, each pointing at that member, so a Fill followed
    // by a Send writes the new values; inner is nested inside event and comes back as the column
    // inner/value.
    FlowEvent event, inner;
    std::uint16_t u16 = 0;
    short s16 = 0;
    std::uint32_t u32 = 0;
    int i32 = 0;
    bool flag = false;
    float f32 = 0;
    double f64 = 0;
    std::uint64_t u64 = 0;
    std::string text;
    // Sixteen bytes hold every "c<i>" the tests write; snprintf in Fill cuts longer text to fit.
    char ctext[16] = "";
    std::vector<short> vs;
    std::vector<int> vi;
    std::vector<std::uint64_t> vu;
    std::vector<bool> vb;
    std::vector<float> vf;
    std::vector<double> vd;
    std::vector<std::string> vt;
    std::vector<std::vector<short>> vvs;
    int innerValue = 0;

    Producer() {
        // The only scalar with a binning; the checks below read binnings back only for vs, vd and
        // vi.
        event["u16"] = FlowProperty(pf::kUInt16, FlowBinning(0, 10, 10), &u16);
        event["s16"] = FlowProperty(pf::kShort, FlowBinning(), &s16);
        event["u32"] = FlowProperty(pf::kUInt32, FlowBinning(), &u32);
        event["i32"] = FlowProperty(pf::kInt, FlowBinning(), &i32);
        event["flag"] = FlowProperty(pf::kBool, FlowBinning(), &flag);
        event["f32"] = FlowProperty(pf::kFloat, FlowBinning(), &f32);
        event["f64"] = FlowProperty(pf::kDouble, FlowBinning(), &f64);
        event["u64"] = FlowProperty(pf::kUInt64, FlowBinning(), &u64);
        event["text"] = FlowProperty(pf::kString, FlowBinning(), &text);
        event["ctext"] = FlowProperty(pf::kCString, FlowBinning(), ctext);
        // Read back as bins 4096 and max 4096 on the vs column.
        event["vs"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 4096, 4096), &vs);
        event["vi"] = FlowProperty(pf::kVectorInt, FlowBinning(), &vi);
        event["vu"] = FlowProperty(pf::kVectorUInt64, FlowBinning(), &vu);
        event["vb"] = FlowProperty(pf::kVectorBool, FlowBinning(), &vb);
        event["vf"] = FlowProperty(pf::kVectorFloat, FlowBinning(), &vf);
        // A binning given by explicit edges rather than a range; the reader returns these four
        // edges unchanged on the vd column.
        FlowBinning edges;
        edges.edges = {0, 1, 2.5, 10};
        event["vd"] = FlowProperty(pf::kVectorDouble, edges, &vd);
        event["vt"] = FlowProperty(pf::kVectorString, FlowBinning(), &vt);
        event["vvs"] = FlowProperty(pf::kVectorVectorShort, FlowBinning(), &vvs);
        // The writer gives a pointer property no column; the check on "pointer" in the first test
        // relies on this.
        event["pointer"] = FlowProperty(pf::kPointer, FlowBinning(), this);
        event["inner"] = FlowProperty(pf::kFlowEvent, FlowBinning(), &inner);
        // hostLabel comes back as the column's label.
        event["vs"].hostLabel = "ADC [ch]";
        inner["value"] = FlowProperty(pf::kInt, FlowBinning(), &innerValue);
    }

    /// Row i of the values the tests expect back.
    void Fill(int i) {
        // Values sit near each type's limits so a narrowing on the way through would show: 60000+i
        // still fits 16 bits, 4000000000 is past the int32 range, 1e300 is near the double maximum
        // and 1<<60 needs more than 32 bits.
        u16 = static_cast<std::uint16_t>(60000 + i);
        s16 = static_cast<short>(-300 - i);
        u32 = 4000000000u + static_cast<unsigned>(i);
        i32 = -70000 * (i + 1);
        // Odd rows only, so rows 0,1,2 read back as bytes 0,1,0.
        flag = i % 2 == 1;
        f32 = 0.5f + static_cast<float>(i);
        f64 = 1e300 * (i + 1);
        u64 = (std::uint64_t(1) << 60) + static_cast<std::uint64_t>(i);
        text = "row " + std::to_string(i);
        std::snprintf(ctext, sizeof ctext, "c%d", i);
        // Row i holds i copies of i: row 0 is empty, row 1 is {1}, row 2 is {2,2}, giving the
        // offsets {0,0,1,3} checked later.
        vs.assign(static_cast<size_t>(i), static_cast<short>(i));
        vi = {i, -i};
        vu = {static_cast<std::uint64_t>(i)};
        vb = {true, i == 1, false};
        // Row i holds i+1 values, so the offsets are 0, 0+1, 1+2, 3+3 = {0,1,3,6}.
        vf = std::vector<float>(static_cast<size_t>(i + 1), 0.25f);
        vd = {i * 1.5};
        // Row 0 has no strings, row 1 has "t1", row 2 has "t2" twice.
        vt = std::vector<std::string>(static_cast<size_t>(i), "t" + std::to_string(i));
        // Each row has three inner vectors of lengths 1, 0 and 3; the first holds the row number,
        // so the rows differ only there.
        vvs = {{static_cast<short>(i)}, {}, {1, 2, 3}};
        innerValue = 7 * i;
    }
};

// Copies a column's raw bytes into count values of T; a size mismatch is recorded as a test
// failure and leaves a zero-filled vector of count elements, so later comparisons fail instead of
// reading past the bytes.
template <class T> std::vector<T> ValuesOf(const TableColumn& c) {
    std::vector<T> v(c.count);
    EXPECT_EQ(c.bytes.size(), c.count * sizeof(T)) << c.name;
    if (!v.empty() && c.bytes.size() == v.size() * sizeof(T))
        std::memcpy(v.data(), c.bytes.data(), c.bytes.size());
    return v;
}

// A missing column records a failure and returns a shared empty column, so the caller's checks go
// on against empty data rather than crashing.
const TableColumn& ColumnOf(const Table& t, const std::string& name) {
    for (const TableColumn& c : t.columns)
        if (c.name == name) return c;
    static const TableColumn none;
    ADD_FAILURE() << "no column " << name;
    return none;
}

// Unlike ColumnOf, a missing column here is a valid answer and records no failure.
bool HasColumn(const Table& t, const std::string& name) {
    for (const TableColumn& c : t.columns)
        if (c.name == name) return true;
    return false;
}

// A failed read is recorded with the reader's message, and whatever t holds at that point is
// returned.
Table Read(const fs::path& file) {
    Table t;
    std::string error;
    EXPECT_TRUE(pftable::ReadTable(file, t, error)) << error;
    return t;
}

// Each writer reports into the fixture's NodeReports and writes under a fresh temporary folder;
// construction, delivery and Stop run inside StdoutOf so their printing stays out of the test log,
// and Finish returns what Stop printed.
class TableWriterNode : public testing::Test {
protected:
    std::unique_ptr<TableWriter> Make(const std::string& file = "t.h5") {
        std::unique_ptr<TableWriter> w;
        pftest::StdoutOf([&] { w = std::make_unique<TableWriter>("table"); });
        w->SetManager(&reports);
        Set(*w, "file", (dir / file).string());
        return w;
    }
    // An ASSERT in a helper returns only from the helper, so a refused input fails the test while
    // the caller still runs on.
    static void Set(TableWriter& w, const std::string& input, const std::string& text) {
        std::string error;
        ASSERT_TRUE(w.SetInput(input, text, &error)) << error;
    }
    // Delivers to the writer's input 0, the flow-event input; the wiring tests use input 1 for
    // MIDAS events.
    static void Send(TableWriter& w, FlowEvent& e) {
        pftest::StdoutOf([&] { PFBase::Deliver(&w, 0, &e); });
    }
    static std::string Finish(TableWriter& w) {
        return pftest::StdoutOf([&] { w.Stop(); });
    }
    pftest::TempDir dir;
    pfhost::NodeReports reports;
};

TEST_F(TableWriterNode, EveryTypeComesBackAsWritten) {
    Producer p;
    auto w = Make();
    pftest::StdoutOf([&] { w->Init(); });
    // A definition pass announces the properties without values; the writer must not turn it into
    // a row.
    p.event.definitionPass = true;
    Send(*w, p.event);
    p.event.definitionPass = false;
    EXPECT_EQ(w->Rows(), 0u) << "a definition pass is no row";
    for (int i = 0; i < 3; ++i) {
        p.Fill(i);
        Send(*w, p.event);
    }
    const std::string out = Finish(*w);
    // Stop prints the row count and the NodeReports list the table as the run's only output.
    EXPECT_TRUE(pftest::Contains(out, "table: 3 events written to")) << out;
    EXPECT_TRUE(reports.failures.empty());
    ASSERT_EQ(reports.outputs.size(), 1u);
    EXPECT_EQ(reports.outputs[0], (dir / "t.h5").string());

    const Table t = Read(dir / "t.h5");
    EXPECT_EQ(t.rows, 3u);
    EXPECT_EQ(t.node, "table");
    // hasEvents is set only when MIDAS event headers were wired to the writer, which this test
    // does not do.
    EXPECT_FALSE(t.hasEvents) << "no MIDAS events were wired";
    EXPECT_FALSE(HasColumn(t, "pointer"));
    EXPECT_EQ(ValuesOf<std::uint16_t>(ColumnOf(t, "u16")), (std::vector<std::uint16_t>{60000, 60001, 60002}));
    EXPECT_EQ(ValuesOf<short>(ColumnOf(t, "s16")), (std::vector<short>{-300, -301, -302}));
    EXPECT_EQ(ValuesOf<std::uint32_t>(ColumnOf(t, "u32")),
              (std::vector<std::uint32_t>{4000000000u, 4000000001u, 4000000002u}));
    EXPECT_EQ(ValuesOf<int>(ColumnOf(t, "i32")), (std::vector<int>{-70000, -140000, -210000}));
    // Bools are stored one byte each.
    EXPECT_EQ(ValuesOf<std::uint8_t>(ColumnOf(t, "flag")), (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(ValuesOf<float>(ColumnOf(t, "f32")), (std::vector<float>{0.5f, 1.5f, 2.5f}));
    EXPECT_EQ(ValuesOf<double>(ColumnOf(t, "f64")), (std::vector<double>{1e300, 2e300, 3e300}));
    EXPECT_EQ(ValuesOf<std::uint64_t>(ColumnOf(t, "u64"))[2], (std::uint64_t(1) << 60) + 2);
    EXPECT_EQ(ColumnOf(t, "text").strings, (std::vector<std::string>{"row 0", "row 1", "row 2"}));
    EXPECT_EQ(ColumnOf(t, "ctext").strings, (std::vector<std::string>{"c0", "c1", "c2"}));
    // Properties of a nested flow event are named with their parent's name and a slash.
    EXPECT_EQ(ValuesOf<int>(ColumnOf(t, "inner/value")), (std::vector<int>{0, 7, 14}));

    const TableColumn& vs = ColumnOf(t, "vs");
    EXPECT_EQ(vs.depth, 1);
    // Offsets hold one entry more than the rows: entry r and r+1 bound row r's values in the
    // flattened data, here 0, 1 and 2 values.
    EXPECT_EQ(vs.offsets, (std::vector<std::uint64_t>{0, 0, 1, 3}));
    EXPECT_EQ(ValuesOf<short>(vs), (std::vector<short>{1, 2, 2}));
    EXPECT_EQ(vs.label, "ADC [ch]");
    ASSERT_TRUE(vs.binning);
    EXPECT_EQ(vs.binning->bins, 4096);
    EXPECT_EQ(vs.binning->max, 4096);
    ASSERT_TRUE(ColumnOf(t, "vd").binning);
    EXPECT_EQ(ColumnOf(t, "vd").binning->edges, (std::vector<double>{0, 1, 2.5, 10}));
    EXPECT_FALSE(ColumnOf(t, "vi").binning) << "no binning is written for a property without one";
    // Vector values of all rows are concatenated: {0,-0}, {1,-1}, {2,-2}.
    EXPECT_EQ(ValuesOf<int>(ColumnOf(t, "vi")), (std::vector<int>{0, 0, 1, -1, 2, -2}));
    // Three bools per row: {1,0,0}, then {1,1,0} for row 1, then {1,0,0}.
    EXPECT_EQ(ValuesOf<std::uint8_t>(ColumnOf(t, "vb")),
              (std::vector<std::uint8_t>{1, 0, 0, 1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(ColumnOf(t, "vf").offsets, (std::vector<std::uint64_t>{0, 1, 3, 6}));
    // Row 0 adds nothing, so the strings start with row 1's single "t1".
    EXPECT_EQ(ColumnOf(t, "vt").strings, (std::vector<std::string>{"t1", "t2", "t2"}));
    const TableColumn& vvs = ColumnOf(t, "vvs");
    // Depth 2 marks a vector of vectors: offsets count inner vectors per row (3 each, so 0,3,6,9)
    // and innerOffsets count values per inner vector.
    EXPECT_EQ(vvs.depth, 2);
    EXPECT_EQ(vvs.offsets, (std::vector<std::uint64_t>{0, 3, 6, 9}));
    // Inner lengths 1,0,3 repeat for each row, so the running totals are 0,1,1,4, then 5,5,8, then
    // 9,9,12.
    EXPECT_EQ(vvs.innerOffsets, (std::vector<std::uint64_t>{0, 1, 1, 4, 5, 5, 8, 9, 9, 12}));
    EXPECT_EQ(ValuesOf<short>(vvs), (std::vector<short>{0, 1, 2, 3, 1, 1, 2, 3, 2, 1, 2, 3}));
}

// The layout changes from row to row: a is set in rows 0 and 1, v and late appear from row 1, and
// late's property has no data pointer at all.
TEST_F(TableWriterNode, RowsWithAPropertyMissingGetAnEmptyValue) {
    FlowEvent e;
    int a = 1;
    std::vector<short> v{5};
    e["a"] = FlowProperty(pf::kInt, FlowBinning(), &a);
    auto w = Make();
    Send(*w, e);
    e["v"] = FlowProperty(pf::kVectorShort, FlowBinning(), &v); // appears in the second row
    e["late"] = FlowProperty(pf::kDouble, FlowBinning(), nullptr);
    Send(*w, e);
    e.properties.erase("a"); // gone in the third
    Send(*w, e);
    Finish(*w);
    const Table t = Read(dir / "t.h5");
    ASSERT_EQ(t.rows, 3u);
    // A row without the property gets a zero and is counted in the column's missing total.
    EXPECT_EQ(ValuesOf<int>(ColumnOf(t, "a")), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(ColumnOf(t, "a").missing, 1u);
    // Row 0 predates v, so it holds an empty vector: offsets 0,0,1,2.
    EXPECT_EQ(ColumnOf(t, "v").offsets, (std::vector<std::uint64_t>{0, 0, 1, 2}));
    const auto late = ValuesOf<double>(ColumnOf(t, "late"));
    ASSERT_EQ(late.size(), 3u);
    // A double with no value is written as NaN rather than zero.
    EXPECT_TRUE(std::isnan(late[0]) && std::isnan(late[2]));
    // Two warnings are given at Stop; the first names a and counts its missing rows against all
    // rows.
    ASSERT_EQ(reports.warnings.size(), 2u);
    EXPECT_TRUE(pftest::Contains(reports.warnings[0], "property a had no value in 1 of 3 events"));
}

TEST_F(TableWriterNode, WritesOnlyTheChosenProperties) {
    Producer p;
    auto w = Make();
    // The list is space-separated; a name that no flow event carries is not an error.
    Set(*w, "properties", "vs inner/value nothing");
    p.Fill(1);
    Send(*w, p.event);
    const std::string out = Finish(*w);
    const Table t = Read(dir / "t.h5");
    // Only the two named properties that exist become columns, and they come out as inner/value
    // then vs, not in the order listed.
    ASSERT_EQ(t.columns.size(), 2u);
    EXPECT_EQ(t.columns[0].name, "inner/value");
    EXPECT_EQ(t.columns[1].name, "vs");
    ASSERT_EQ(reports.warnings.size(), 1u);
    EXPECT_TRUE(pftest::Contains(reports.warnings[0], "property nothing was in none of the flow events"));
}

// A refused input leaves the earlier setting in place: after the empty file name is turned down,
// the declared output is still the file Make set.
TEST_F(TableWriterNode, RefusesUnusableParameters) {
    auto w = Make();
    std::string error;
    pftest::StdoutOf([&] {
        EXPECT_FALSE(w->SetInput("compression", "10", &error));
        EXPECT_FALSE(w->SetInput("file", "", &error));
    });
    // error holds the message of the last refusal.
    EXPECT_TRUE(pftest::Contains(error, "file name is empty")) << error;
    EXPECT_EQ(w->DeclaredOutput(), (dir / "t.h5").string());
    // Compression 0 is within range, unlike 10.
    Set(*w, "compression", "0");
}

/// A source of MIDAS events and a decoder that makes one flow event of each, for the wiring checks.
struct Source : PFBase {
    Source() : PFBase(nullptr, "src") {
        SetName("src");
        outputs.emplace_back("event", pf::kPointer, "Midas event", pf::cpp_type<TMidasEvent>());
    }
};
// Sends its flow event from inside decode, so the flow event reaches the writer while the source
// is still delivering the MIDAS event it came from.
struct Decoder : PFBase {
    explicit Decoder(const std::string& name) : PFBase(nullptr, name) {
        SetName(name);
        inputs.emplace_back("event", pf::handler<&Decoder::decode>(), pf::kPointer, "");
        outputs.emplace_back("fevent", pf::kFlowEvent, "");
        event["serial"] = FlowProperty(pf::kUInt32, FlowBinning(), &serial);
    }
    void decode(TMidasEvent* e) {
        serial = e->GetSerialNumber();
        SendOutput(0, &event);
    }
    FlowEvent event;
    std::uint32_t serial = 0;
};

// The source's first wire goes to the writer's MIDAS input 1 and its second to the decoder, so
// each MIDAS event header reaches the writer before the flow event made from it.
TEST_F(TableWriterNode, StampsEachRowWithItsMidasEvent) {
    Source src;
    Decoder dec("dec");
    auto w = Make();
    ASSERT_TRUE(src.AddReceiver(0, w.get(), 1));
    ASSERT_TRUE(src.AddReceiver(0, &dec, 0));
    ASSERT_TRUE(dec.AddReceiver(0, w.get(), 0));
    pftest::StdoutOf([&] { w->Init(); });
    ASSERT_TRUE(reports.failures.empty()) << reports.failures[0];
    TMidasEvent e;
    for (std::uint32_t i = 0; i < 3; ++i) {
        *e.GetEventHeader() = {static_cast<std::uint16_t>(1 + i), 0x10, 100 + i, 1700000000 + i, 0};
        pftest::StdoutOf([&] { src.SendOutput(0, &e); });
    }
    Finish(*w);
    const Table t = Read(dir / "t.h5");
    ASSERT_TRUE(t.hasEvents);
    // The header fields set in the loop are eventId 1+i, trigger mask 0x10, serial 100+i and time
    // stamp 1700000000+i; each row carries the header of its own event.
    EXPECT_EQ(t.events.serialNumber, (std::vector<std::uint32_t>{100, 101, 102}));
    EXPECT_EQ(t.events.timeStamp, (std::vector<std::uint32_t>{1700000000, 1700000001, 1700000002}));
    EXPECT_EQ(t.events.eventId, (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_EQ(t.events.triggerMask, (std::vector<std::uint16_t>{0x10, 0x10, 0x10}));
    // The decoder's serial column and the stamped headers agree row by row, which shows each
    // header is matched to its own flow event.
    EXPECT_EQ(ValuesOf<std::uint32_t>(ColumnOf(t, "serial")), t.events.serialNumber);
}

// The writer checks at Init that its own wire on the source comes before the wire to any decoder
// that feeds it.
TEST_F(TableWriterNode, RefusesMidasEventsThatArriveAfterTheirFlowEvents) {
    // Wires in these orders: which decoders come before the writer's own wire on the source.
    struct Case {
        const char* name;
        bool decoderFirst;
        bool unrelatedFirst;
        bool refused;
    };
    // Only a feeding decoder wired before the writer is refused; a receiver that does not feed the
    // writer may come first.
    for (const Case& c : {Case{"writer first", false, false, false}, Case{"decoder first", true, false, true},
                          Case{"an unrelated receiver first", false, true, false}}) {
        SCOPED_TRACE(c.name);
        pfhost::NodeReports log;
        Source src;
        Decoder dec("dec"), other("other");
        std::unique_ptr<TableWriter> w;
        pftest::StdoutOf([&] { w = std::make_unique<TableWriter>("table"); });
        w->SetManager(&log);
        Set(*w, "file", (dir / "order.h5").string());
        if (c.unrelatedFirst) src.AddReceiver(0, &other, 0);
        if (c.decoderFirst) src.AddReceiver(0, &dec, 0);
        src.AddReceiver(0, w.get(), 1);
        if (!c.decoderFirst) src.AddReceiver(0, &dec, 0);
        dec.AddReceiver(0, w.get(), 0);
        pftest::StdoutOf([&] { w->Init(); });
        ASSERT_EQ(log.failures.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(log.failures[0],
                      "wire src.event -> table.event before src.event -> dec.event: the MIDAS "
                      "event must arrive before the flow events made from it");
        }
        // The writer is destroyed inside StdoutOf so anything it prints stays out of the test log.
        pftest::StdoutOf([&] { w.reset(); });
    }
}

// Rows go to a separate writing file named by WritingName while the run lasts; the earlier table
// is untouched until Stop swaps the finished file in.
TEST_F(TableWriterNode, ReplacesTheFileOnlyWhenTheTableIsWhole) {
    pftest::WriteFile(dir / "t.h5", "an older table");
    FlowEvent e;
    int a = 1;
    e["a"] = FlowProperty(pf::kInt, FlowBinning(), &a);
    auto w = Make();
    Send(*w, e);
    EXPECT_EQ(pftest::ReadFile(dir / "t.h5"), "an older table") << "the file is replaced when closed";
    EXPECT_TRUE(fs::exists(pftable::TableFile::WritingName(dir / "t.h5")));
    Finish(*w);
    EXPECT_FALSE(fs::exists(pftable::TableFile::WritingName(dir / "t.h5")));
    EXPECT_EQ(Read(dir / "t.h5").rows, 1u);
}

// With no events and no earlier file, Stop still writes an empty table; the inner scope destroys
// that writer before the next one starts.
TEST_F(TableWriterNode, ARunWithoutEventsLeavesAnEarlierTableAlone) {
    {
        auto w = Make();
        const std::string out = Finish(*w);
        EXPECT_EQ(Read(dir / "t.h5").rows, 0u) << "a table with no rows where there was none";
        EXPECT_TRUE(pftest::Contains(out, "0 events written")) << out;
    }
    // This time a file already stands there, so the empty run keeps it.
    pftest::WriteFile(dir / "t.h5", "an older table");
    auto w = Make();
    const std::string out = Finish(*w);
    EXPECT_TRUE(pftest::Contains(out, "is left as it was")) << out;
    EXPECT_EQ(pftest::ReadFile(dir / "t.h5"), "an older table");
}

// A plain file where a folder is needed makes the table impossible to create; the failure is
// reported once even though two rows are sent, and no output is listed.
TEST_F(TableWriterNode, ATableThatCannotBeWrittenFailsTheRun) {
    pftest::WriteFile(dir / "blocker", "a file where a folder should be");
    auto w = Make("blocker/t.h5");
    FlowEvent e;
    int a = 1;
    e["a"] = FlowProperty(pf::kInt, FlowBinning(), &a);
    Send(*w, e);
    Send(*w, e);
    Finish(*w);
    ASSERT_EQ(reports.failures.size(), 1u) << "reported once";
    EXPECT_TRUE(pftest::Contains(reports.failures[0], "cannot write the table")) << reports.failures[0];
    EXPECT_TRUE(reports.outputs.empty());
}

TEST_F(TableWriterNode, LabelsTheTableWithItsRuns) {
    // Each run input has a run number, and -1 stands for none.
    reports.run.inputs = {{"run00042.mid.gz", 42}, {"other.mid", -1}};
    reports.run.incomplete = "stopped by a signal";
    FlowEvent e;
    auto w = Make();
    Send(*w, e);
    Finish(*w);
    const Table t = Read(dir / "t.h5");
    // The label uses "Run <number>" where a number is known and the file name where it is -1.
    EXPECT_EQ(t.run, "Run 42, other.mid");
    EXPECT_EQ(t.inputs, (std::vector<std::string>{"run00042.mid.gz", "other.mid"}));
    EXPECT_EQ(t.runNumbers, (std::vector<std::int64_t>{42, -1}));
    EXPECT_EQ(t.incomplete, "stopped by a signal");
}

// ---- the reader and damaged files ----

/// A table of three rows with a vector column, then changed by `damage` with the HDF5 library.
fs::path Damaged(const fs::path& dir, const std::function<void(hid_t)>& damage) {
    const fs::path file = dir / "damaged.h5";
    {
        pftable::TableFile t;
        std::string error;
        EXPECT_TRUE(t.Create(file, "t", {}, error)) << error;
        std::vector<short> v{1, 2};
        auto* c = t.Column({"v", pf::kVectorShort, {}, {}, "values/v", "offsets/v", "inner_offsets/v"});
        for (int i = 0; i < 3; ++i) {
            c->Append(&v);
            t.EndRow();
        }
        EXPECT_TRUE(t.Close({}));
    }
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    damage(f);
    H5Fclose(f);
    return file;
}

// Overwrites the whole offsets dataset, so the vector must hold exactly its 4 entries.
void WriteOffsets(hid_t f, std::vector<std::uint64_t> offsets) {
    const hid_t set = H5Dopen2(f, "offsets/v", H5P_DEFAULT);
    H5Dwrite(set, H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, offsets.data());
    H5Dclose(set);
}

/// Gives the values dataset of the damaged table another type code.
void WriteTypeCode(hid_t f, std::int64_t code) {
    const hid_t set = H5Dopen2(f, "values/v", H5P_DEFAULT);
    pftable::WriteAttribute(set, pftable::kTypeCodeAttr, code);
    H5Dclose(set);
}

// Each case damages a fresh copy of the same three-row table; an empty expected error marks a case
// that must read.
TEST(TableReader, RefusesDamagedTables) {
    pftest::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(hid_t)> damage;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"intact", [](hid_t) {}, ""},
        {"more rows than written",
         [](hid_t f) { pftable::WriteAttribute(f, pftable::kRowsAttr, std::uint64_t{4}); },
         "fewer than the 5 the table needs"},
        {"offsets past the values",
         [](hid_t f) {
             // The last offset, 7, points past the 6 stored values.
             WriteOffsets(f, {0, 2, 4, 7});
         },
         "holds fewer values than its rows need"},
        {"decreasing offsets",
         [](hid_t f) {
             WriteOffsets(f, {0, 4, 2, 6});
         },
         "offsets/v decreases"},
        {"offsets not from 0",
         [](hid_t f) {
             WriteOffsets(f, {1, 2, 4, 6});
         },
         "does not start at 0"},
        {"unknown type", [](hid_t f) { WriteTypeCode(f, pf::kPointer); }, "has no type a table can hold"},
        {"another type than stored", [](hid_t f) { WriteTypeCode(f, pf::kVectorDouble); },
         "does not hold values of its type vector<double>"},
        {"no format", [](hid_t f) { H5Adelete(f, pftable::kFormatAttr); }, "not a pulseflow table"},
        {"a newer version",
         [](hid_t f) {
             pftable::WriteAttribute(f, pftable::kVersionAttr, std::int64_t{pftable::kVersion + 1});
         },
         "is newer than this reader's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Damaged(dir.path(), c.damage);
        Table t;
        std::string error;
        const bool read = pftable::ReadTable(file, t, error);
        // A read must succeed exactly when the case expects no error.
        EXPECT_EQ(read, *c.error == '\0') << error;
        EXPECT_TRUE(pftest::Contains(error, c.error)) << error;
        if (!read) {
            // Every refusal names the file it came from.
            EXPECT_TRUE(pftest::Contains(error, file.string())) << "the message names the file";
        }
    }
}

// A text file, a missing path and an empty image are all refused, each before any table attribute
// is looked at.
TEST(TableReader, RefusesFilesThatAreNoTable) {
    pftest::TempDir dir;
    pftest::WriteFile(dir / "text.h5", "not HDF5 at all");
    Table t;
    std::string error;
    EXPECT_FALSE(pftable::ReadTable(dir / "text.h5", t, error));
    EXPECT_TRUE(pftest::Contains(error, "cannot be opened as HDF5")) << error;
    EXPECT_FALSE(pftable::ReadTable(dir / "missing.h5", t, error));
    EXPECT_TRUE(pftest::Contains(error, "no such file")) << error;
    EXPECT_FALSE(pftable::ReadTableImage("", "empty", t, error));
}

TEST(TableReader, KeepsToItsReadingLimit) {
    pftest::TempDir dir;
    const fs::path file = Damaged(dir.path(), [](hid_t) {});
    Table t;
    std::string error;
    // A 16-byte limit is far below the file's size, so the read is refused.
    EXPECT_FALSE(pftable::ReadTable(file, t, error, {.maxBytes = 16}));
    EXPECT_TRUE(pftest::Contains(error, "larger than the reading limit")) << error;
    const std::string image = pftest::ReadFile(file);
    // The same bytes given as an image, with no limit passed, read back all three rows.
    EXPECT_TRUE(pftable::ReadTableImage(image, "image", t, error)) << error;
    EXPECT_EQ(t.rows, 3u);
}

// ---- through pfhost ----

/// A V785 run of `events` events written by midas-write.
void WriteAdcRun(const fs::path& file, int run, int events) {
    ASSERT_EQ(pftest::RunCommand((pftest::BuildDir() / "bin" / "midas-write").string() + " " +
                                 pftest::ShellQuote(file.string()) + " --run " + std::to_string(run) +
                                 " --events " + std::to_string(events) + " --board v785")
                  .exitCode,
              0);
}

/// A graph that writes the ADC values and the MIDAS event headers of `run` into `table`.
std::string AdcTableGraph(const fs::path& run, const std::string& table) {
    return "nodes:\n"
           "  - { name: src, plugin: midas-file-source, params: { file: " +
           run.string() +
           " } }\n"
           "  - { name: adc, plugin: v785-decoder, params: { bank: ADC0 } }\n"
           "  - { name: table, plugin: table-writer, params: { file: " +
           table +
           " } }\n"
           "wires:\n"
           "  - src.event -> table.event\n"
           "  - src.event -> adc.event\n"
           "  - adc.fevent -> table.fevent\n"
           "run: [src]\n";
}

// The v785 decoder gives the ADCValue and ADCChannel columns, and the run summary run.json is
// written in the table's folder.
TEST(TableWriterRuns, WritesTheTableOfARunAndItsSummary) {
    pftest::TempDir dir;
    const fs::path run = dir / "run00007.mid";
    WriteAdcRun(run, 7, 50);
    const std::string graph = AdcTableGraph(run, (dir / "out" / "adc.h5").string());
    const auto r = pftest::RunGraph(dir.path(), graph);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Table t = Read(dir / "out" / "adc.h5");
    EXPECT_EQ(t.rows, 50u);
    EXPECT_EQ(t.run, "Run 7");
    ASSERT_TRUE(t.hasEvents);
    EXPECT_EQ(t.events.serialNumber.front(), 0u);
    EXPECT_EQ(t.events.serialNumber.back(), 49u);
    EXPECT_TRUE(HasColumn(t, "ADCValue") && HasColumn(t, "ADCChannel"));
    const auto summary = nlohmann::json::parse(pftest::ReadFile(dir / "out" / "run.json"));
    ASSERT_EQ(summary["outputs"].size(), 1u);
    EXPECT_EQ(summary["outputs"][0]["file"], (dir / "out" / "adc.h5").string());
    EXPECT_EQ(summary["status"], "complete");

    // Two writers of one file are a graph error; so is a file another run is writing.
    std::string twice = graph;
    // A second table-writer node for the same file is inserted just before the wires; pfhost
    // refuses the graph with exit code 2 before running it.
    twice.insert(twice.find("wires:"), "  - { name: again, plugin: table-writer, params: { file: " +
                                           (dir / "out" / "adc.h5").string() + " } }\n");
    const auto refused = pftest::RunGraph(dir.path(), twice);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(pftest::Contains(refused.err, "both write")) << refused.err;
}

// A relative table path is resolved under --output-dir rather than the working folder.
TEST(TableWriterRuns, RelativeFileGoesUnderTheOutputFolder) {
    pftest::TempDir dir;
    const fs::path run = dir / "run00008.mid";
    WriteAdcRun(run, 8, 20);
    const auto r = pftest::RunGraph(dir.path(), AdcTableGraph(run, "tables/adc.h5"),
                                    "--output-dir " + pftest::ShellQuote((dir / "one").string()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // This path is relative to the test's own working folder, where nothing may appear.
    EXPECT_FALSE(fs::exists("tables/adc.h5")) << "nothing in the working folder";
    EXPECT_EQ(Read(dir / "one" / "tables" / "adc.h5").rows, 20u);
    const auto summary = nlohmann::json::parse(pftest::ReadFile(dir / "one" / "tables" / "run.json"));
    EXPECT_EQ(summary["outputs"][0]["file"], (dir / "one" / "tables" / "adc.h5").string());
    // A summary is written both beside the table and in the output folder itself.
    EXPECT_TRUE(fs::exists(dir / "one" / "run.json"));
}

} // namespace

// The bank value extractor: which banks it picks, the element it points at for every bank type,
// the type of its value output, and banks without such an element.
#include "BoardTestSupport.h"
#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/plugins/midas-value/MidasValue.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <variant>

using boardtest::Bank;
using boardtest::Elements;
using boardtest::MakeEvent;

namespace {

/// One value as the receiver read it through the pointer, by the type the output carried.
struct Got {
    // Time most recently taken by the time input when this value arrived, -1 if none came first.
    int time;
    // Output type read from the sender at delivery, so it reflects the type the node set for this
    // bank.
    int type;
    // Raw pointer the node sent, kept to check whether it lies inside the event or in a copy.
    const void* address;
    // Number read through the pointer by that type, or -999 when Read finds none.
    double value;
};

/// Takes the time and the value as host nodes do: the value input (type 0) reads what its sender's
/// output type says.
class Receiver : public PFBase {
public:
    Receiver() : PFBase(nullptr, "receiver") {
        inputs.emplace_back("time", pf::handler<&Receiver::takeTime>(), pf::kInt, "time");
        inputs.emplace_back("value", pf::handler<&Receiver::takeValue>(), pf::kNone, "value");
    }
    void takeTime(int* t) { time_ = *t; }
    void takeValue(void* p) {
        // The last sender is the node under test, and its value output type is read per delivery
        // because the node changes it from bank to bank.
        const int type = GetSenders().back().node->outputs[MidasValue::kValueOutput].pf_type;
        got.push_back({time_, type, p, Read(type, p)});
    }
    // Returns -999 for vector types or when ForEachNumber visits nothing; otherwise the last
    // number visited, which for a scalar is the only one.
    static double Read(int type, const void* p) {
        double value = -999;
        if (!pf::IsVectorType(type)) pf::ForEachNumber(type, p, [&value](double v) { value = v; });
        return value;
    }
    std::vector<Got> got;

private:
    // Starts at -1 so a value delivered before any time stays recognisable in Got.time.
    int time_ = -1;
};

/// Counts the type changes the node announces.
class Manager : public PFManager {
public:
    // Keeps the output index of each announcement in call order, so tests can count changes and
    // see which output changed.
    void OutputTypeChanged(PFBase*, int output) { changes.push_back(output); }
    void InputsReplaced(PFBase*, int) {}
    void OutputsRemoved(PFBase*, int) {}
    void InputOpened(PFBase*, const std::string&) {}
    void EventsRead(PFBase*, std::uint64_t, std::uint64_t) {}
    void BytesExpected(PFBase*, std::uint64_t) {}
    void NodeFailed(PFBase*, const std::string&) {}
    std::vector<int> changes;
};

struct Fixture {
    MidasValue node{"value"};
    Receiver receiver;
    Manager manager;
    // Defaults pick every bank and element 0; the manager is set before wiring so type changes
    // during processing reach it. Time goes to receiver input 0 and the value to input 1.
    Fixture(const std::string& bank = "", int index = 0) {
        node.SetManager(&manager);
        node.AddReceiver(MidasValue::kTimeOutput, &receiver, 0);
        node.AddReceiver(MidasValue::kValueOutput, &receiver, 1);
        node.SetInput("bank", bank);
        node.SetInput("index", std::to_string(index));
    }
    // Sets the header time stamp, then feeds the event to input 0 and returns what the node wrote
    // to stdout.
    std::string process(TMidasEvent& event, std::uint32_t time = 1447362324) {
        event.GetEventHeader()->fTimeStamp = time;
        return pftest::StdoutOf([&] { PFBase::Deliver(&node, 0, &event); });
    }
};

// Finds the bank's data start inside the event itself, to compare with the pointer the node sent.
const void* DataOf(const TMidasEvent& event, const char* bank) {
    void* data = nullptr;
    event.FindBank(bank, nullptr, nullptr, &data);
    return data;
}

} // namespace

// Constructing and destroying a node prints only its instantiated and deleted lines; port checks
// run inside the capture so nothing else may be written.
TEST(MidasValue, RegistersItsPorts) {
    std::string out = pftest::StdoutOf([] {
        MidasValue v("v");
        EXPECT_EQ(v.GetDescription(), "Extract a value from a Midas event");
        EXPECT_EQ(boardtest::Ports(v.inputs),
                  (std::vector<std::string>{"event|18|Midas event", "bank|13|Bank name for the value",
                                            "index|7|if bank is an array"}));
        EXPECT_EQ(boardtest::Ports(v.outputs),
                  (std::vector<std::string>{"time|7|Event timestamp", "value|18|Bank entry"}));
        EXPECT_EQ(v.BankName(), 0u);
        EXPECT_EQ(v.Index(), 0);
    });
    EXPECT_EQ(out, "v instantiated\nv deleted\n");
}

TEST(MidasValue, SendsTheElementOfEveryBankType) {
    struct Case {
        const char* name;
        Bank bank;
        int index;
        double value;
    };
    // SBYTE 0xFF must read -1, showing sign is kept; DWORD 4000000000 exceeds int32 range and must
    // not wrap; BOOL 0x100 reads 1, so the whole 32-bit word is tested, not only its low byte.
    const std::vector<Case> cases = {
        {"BYTE", Bank{"BANK", TID_BYTE, {7, 200, 9}}, 1, 200},
        {"SBYTE", Bank{"BANK", TID_SBYTE, {0xFF}}, 0, -1},
        {"CHAR", Bank{"BANK", TID_CHAR, {'x', 'y'}}, 1, 'y'},
        {"WORD", Elements("BANK", TID_WORD, std::vector<std::uint16_t>{1, 2, 65535}), 2, 65535},
        {"SHORT", Elements("BANK", TID_SHORT, std::vector<std::int16_t>{-7}), 0, -7},
        {"DWORD", Elements("BANK", TID_DWORD, std::vector<std::uint32_t>{1, 4000000000u}), 1, 4000000000.0},
        {"INT", Elements("BANK", TID_INT, std::vector<std::int32_t>{-70000}), 0, -70000},
        {"BOOL set in a high byte", Elements("BANK", TID_BOOL, std::vector<std::uint32_t>{0, 0x100}), 1, 1},
        {"BOOL clear", Elements("BANK", TID_BOOL, std::vector<std::uint32_t>{0, 0x100}), 0, 0},
        {"FLOAT", Elements("BANK", TID_FLOAT, std::vector<float>{1.5f, -2.25f}), 1, -2.25},
        {"DOUBLE", Elements("BANK", TID_DOUBLE, std::vector<double>{0.125}), 0, 0.125},
    };
    // Every case runs with 16-bit and again with 32-bit bank headers, which shift where the data
    // starts.
    for (bool bank32 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bank32 ? ", 32-bit headers" : ""));
            Fixture f("BANK", c.index);
            TMidasEvent event = MakeEvent({c.bank}, bank32);
            EXPECT_EQ(f.process(event, 1234), "");
            ASSERT_EQ(f.receiver.got.size(), 1u);
            EXPECT_EQ(f.receiver.got[0].time, 1234);
            // The value output type equals the bank's TID code, so the receiver reads the element
            // by the bank's own type.
            EXPECT_EQ(f.receiver.got[0].type, static_cast<int>(c.bank.type));
            EXPECT_EQ(f.receiver.got[0].value, c.value);
        }
    }
}

TEST(MidasValue, PointsIntoTheBank) {
    Fixture f("ADC0", 2);
    TMidasEvent words = MakeEvent({Elements("ADC0", TID_WORD, std::vector<std::uint16_t>{1, 2, 3, 4})});
    f.process(words);
    ASSERT_EQ(f.receiver.got.size(), 1u);
    // Element 2 of a WORD bank lies 2 × 2 = 4 bytes past the data start, and the node must point
    // there rather than at a copy.
    EXPECT_EQ(f.receiver.got[0].address, static_cast<const char*>(DataOf(words, "ADC0")) + 4);

    // A DOUBLE bank after a 12-byte header lies on 4 bytes only: the value then comes from an
    // aligned copy.
    f.node.SetInput("index", "0");
    TMidasEvent doubles =
        MakeEvent({Elements("ADC0", TID_DOUBLE, std::vector<double>{2.5})}, /*bank32=*/true);
    f.process(doubles);
    ASSERT_EQ(f.receiver.got.size(), 2u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.receiver.got[1].address) % alignof(double), 0u);
    // The aligned copy still holds the bank's value.
    EXPECT_EQ(f.receiver.got[1].value, 2.5);
}

TEST(MidasValue, ChangesTheValueTypeOnlyWhenTheBankTypeChanges) {
    Fixture f("BANK");
    TMidasEvent floats = MakeEvent({Elements("BANK", TID_FLOAT, std::vector<float>{1})});
    TMidasEvent ints = MakeEvent({Elements("BANK", TID_INT, std::vector<std::int32_t>{3})});
    f.process(floats);
    EXPECT_EQ(f.node.outputs[MidasValue::kValueOutput].pf_type, pf::kFloat);
    // The first float bank moves the output from its starting type to float and announces it once.
    EXPECT_EQ(f.manager.changes, std::vector<int>{MidasValue::kValueOutput});
    f.process(floats);
    EXPECT_EQ(f.manager.changes.size(), 1u) << "same type: no refresh";
    f.process(ints);
    EXPECT_EQ(f.node.outputs[MidasValue::kValueOutput].pf_type, pf::kInt);
    EXPECT_EQ(f.manager.changes.size(), 2u);
    // The receiver's value input has type 0, so it accepts every output type and stays wired
    // through both changes, receiving one value per event.
    EXPECT_EQ(f.receiver.got.size(), 3u) << "the type-0 input stays wired";
}

TEST(MidasValue, TypeChangeUnwiresReceiversThatNoLongerTakeTheValue) {
    // An object-pointer input takes the value while its type is unknown, but no float.
    class PointerInput : public PFBase {
    public:
        PointerInput() : PFBase(nullptr, "objects") {
            inputs.emplace_back("in", pf::handler<&PointerInput::take>(), pf::kPointer, "objects");
        }
        void take(void*) { ++taken; }
        int taken = 0;
    } objects;
    Fixture f("BANK");
    // Wiring succeeds while the output type is still unknown; the first float bank then makes the
    // node drop this receiver and say so on stderr.
    ASSERT_TRUE(f.node.AddReceiver(MidasValue::kValueOutput, &objects, 0));
    TMidasEvent floats = MakeEvent({Elements("BANK", TID_FLOAT, std::vector<float>{1})});
    // Captures file descriptor 2, where the unwiring notice is written.
    pftest::CaptureFd err(2);
    f.process(floats);
    EXPECT_NE(err.finish().find("value.value now carries float; unwired from objects.in"), std::string::npos);
    EXPECT_EQ(objects.taken, 0);
    EXPECT_TRUE(objects.GetSenders().empty());
    EXPECT_EQ(f.receiver.got.size(), 1u);
}

TEST(MidasValue, PicksBanksByName) {
    TMidasEvent event = MakeEvent({Elements("ADC0", TID_WORD, std::vector<std::uint16_t>{10}),
                                   Elements("PMT", TID_INT, std::vector<std::int32_t>{20}),
                                   Elements("ADC0", TID_FLOAT, std::vector<float>{30})});
    struct Case {
        const char* bank;
        std::vector<double> values;
    };
    // Only the first four characters are compared: "ADC0-with-more" matches both ADC0 banks, and
    // "PMT" matches the bank stored as PMT plus a NUL, while "PM" matches nothing. An empty name
    // takes every bank.
    const std::vector<Case> cases = {
        {"", {10, 20, 30}}, // every bank, in bank order
        {"ADC0", {10, 30}}, {"ADC0-with-more", {10, 30}},
        {"PMT", {20}}, // padded with NULs
        {"PM", {}},         {"TDC0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        Fixture f(c.bank);
        f.process(event);
        std::vector<double> values;
        for (const Got& g : f.receiver.got) values.push_back(g.value);
        EXPECT_EQ(values, c.values);
    }
}

TEST(MidasValue, SendsNothingForBanksWithoutTheElement) {
    struct Case {
        const char* name;
        Bank bank;
        int index;
        std::string message;
    };
    // A DWORD bank of 3 bytes holds 3 / 4 = 0 whole elements. The last case carries WORD's code in
    // its low 16 bits, yet the full code 65540 is rejected rather than masked.
    const std::vector<Case> cases = {
        {"index at the end", Elements("BANK", TID_WORD, std::vector<std::uint16_t>{1, 2}), 2,
         "value: index 2 is outside bank BANK of 2 elements; nothing sent for it\n"},
        {"negative index", Elements("BANK", TID_WORD, std::vector<std::uint16_t>{1, 2}), -1,
         "value: index -1 is outside bank BANK of 2 elements; nothing sent for it\n"},
        {"partial element", Bank{"BANK", TID_DWORD, {1, 2, 3}}, 0,
         "value: index 0 is outside bank BANK of 0 elements; nothing sent for it\n"},
        {"empty bank", Bank{"BANK", TID_DOUBLE, {}}, 0,
         "value: index 0 is outside bank BANK of 0 elements; nothing sent for it\n"},
        {"STRING", Bank{"BANK", TID_STRING, {'a', 0}}, 0,
         "value: bank BANK of type STRING holds no values of a single type; nothing sent for it\n"},
        {"BITFIELD", Bank{"BANK", TID_BITFIELD, {1, 2}}, 0,
         "value: bank BANK of type BITFIELD holds no values of a single type; nothing sent for it\n"},
        {"NULL", Bank{"BANK", TID_NULL, {1}}, 0,
         "value: bank BANK of type NULL holds no values of a single type; nothing sent for it\n"},
        {"WORD in the low byte of a wider type", Bank{"BANK", 0x10004, {1, 0}}, 0,
         "value: bank BANK of type code 65540 holds no values of a single type; nothing sent for it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f("BANK", c.index);
        // Type codes above 0xFFFF fit only in 32-bit bank headers.
        TMidasEvent event = MakeEvent({c.bank}, /*bank32=*/c.bank.type > 0xFFFF);
        EXPECT_EQ(f.process(event), c.message);
        // The same bad bank in a second event prints nothing: each problem is reported once per
        // node.
        EXPECT_EQ(f.process(event), "") << "reported once";
        EXPECT_TRUE(f.receiver.got.empty());
        // The output keeps its starting pointer type and no change is announced.
        EXPECT_EQ(f.node.outputs[MidasValue::kValueOutput].pf_type, pf::kPointer);
        EXPECT_TRUE(f.manager.changes.empty());
    }
}

TEST(MidasValue, RealScalerChannelThroughTheExample) {
    PF_REQUIRE_REAL_DATA("run00626.mid.gz");
    // Runs the shipped example configuration on the real file; its stdout is compared with values
    // read from the file directly.
    auto r = boardtest::RunExample("bank-value.yaml", pftest::RealDataDir() / "run00626.mid.gz");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The time stamp and channel 17 of every scaler event of the file, in order, as the two
    // printers write them.
    std::string all;
    boardtest::ForEachFileEvent(pftest::RealDataDir() / "run00626.mid.gz", [&](TMidasEvent& event) {
        int length = 0, type = 0;
        void* data = nullptr;
        // Skips events without an SCLD bank or with 17 or fewer elements; channel 17 then starts
        // at byte 17 × 4 = 68.
        if (!event.FindBank("SCLD", &length, &type, &data) || length <= 17) return;
        std::int32_t count;
        std::memcpy(&count, static_cast<char*>(data) + 17 * 4, 4);
        all += std::to_string(event.GetTimeStamp()) + "\n" + std::to_string(count) + "\n";
    });
    const std::string running = "src: Running: Steps = 40, interval = 0\n";
    const std::size_t from = r.out.find(running);
    const std::size_t to = r.out.find("Stop()");
    ASSERT_NE(from, std::string::npos) << r.out;
    ASSERT_NE(to, std::string::npos) << r.out;
    // Printer output lies between the source's Running line and Stop().
    const std::string printed = r.out.substr(from + running.size(), to - from - running.size());
    // The printers write two lines per event, so 10 lines mean 5 events.
    EXPECT_EQ(boardtest::Count(printed, "\n"), 10u) << "the first 40 events hold 5 scaler events";
    // Only the first 40 events run, so the printed text must equal the start of the whole-file
    // listing.
    EXPECT_EQ(all.substr(0, printed.size()), printed);
}

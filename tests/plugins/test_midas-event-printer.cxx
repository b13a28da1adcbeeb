// The MIDAS event printer: options, bank listing, run events, and leaving the event alone.
#include <pulseflow/plugins/midas-event-printer/MidasEventOut.h>

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mw = midaswriter;

namespace {

/// An event as the file reader leaves it: header and an owned copy of the data area.
void Load(TMidasEvent& event, const std::vector<std::uint8_t>& bytes) {
    // Clear comes first so that no bank list or data from an earlier load survives. The header
    // goes in before GetData and GetDataSize, because the size of the second copy is read back
    // from that header.
    event.Clear();
    std::memcpy(event.GetEventHeader(), bytes.data(), sizeof(EventHeader_t));
    char* data = event.GetData();
    ASSERT_NE(data, nullptr);
    std::memcpy(data, bytes.data() + sizeof(EventHeader_t), event.GetDataSize());
}

/// Event 7 with a 12-element DWORD bank "ADC0" and a 2-element WORD bank "TDC0".
std::vector<std::uint8_t> SampleEvent() {
    // The printout cases expect this event to show event id 1, trigger mask 3 and serial 7. ADC0
    // holds the twelve values 0x100 to 0x10b.
    mw::EventBuilder b;
    std::vector<std::uint32_t> adc;
    for (std::uint32_t i = 0; i < 12; ++i) adc.push_back(0x100 + i);
    b.addBank("ADC0", TID_DWORD, adc);
    b.addBank("TDC0", TID_WORD, std::vector<std::uint16_t>{0xbeef, 0x0042});
    return b.build(1, 3, 7, 1700000000);
}

std::string Printed(MidasEventOut& printer, TMidasEvent& event) {
    return pftest::StdoutOf([&] { printer.printEvent(&event); });
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void SetOption(MidasEventOut& printer, const char* text) {
    // setOption takes a mutable char pointer, so the literal is copied into a string whose buffer
    // can be passed.
    std::string copy = text;
    printer.setOption(copy.data());
}

const char* const kHint = "TMidasEvent::Print: Use SetBankList() before Print() to print bank data\n";
const char* const kBankLines = "Banks: ADC0TDC0\n"
                               "Bank ADC0, length     12, type  6\n";
// Ten values go on each line and the last two follow on the next line. Every value, the last
// included, is followed by a space.
const char* const kAdcValues = "0x00000100 0x00000101 0x00000102 0x00000103 0x00000104 0x00000105 0x00000106 "
                               "0x00000107 0x00000108 0x00000109\n0x0000010a 0x0000010b \n";

} // namespace

TEST(MidasEventPrinter, RegistersItsInputs) {
    MidasEventOut printer("p");
    EXPECT_EQ(printer.GetDescription(), "Send a description of the incoming MidasEvent to STDOUT");
    ASSERT_EQ(printer.inputs.size(), 2u);
    EXPECT_EQ(printer.inputs[0].name, "event");
    EXPECT_EQ(printer.inputs[0].pf_type, 18);
    EXPECT_EQ(printer.inputs[0].description, "Event from MidasOnline or -File");
    EXPECT_EQ(printer.inputs[1].name, "option");
    EXPECT_EQ(printer.inputs[1].pf_type, 13);
    EXPECT_EQ(printer.inputs[1].description, "Option: b = set bank list, a = print banks.");
    EXPECT_TRUE(printer.outputs.empty());
}

TEST(MidasEventPrinter, OptionIsTheFirstCharacterWhenItIsAOrB) {
    struct Case {
        const char* text;
        char option;
    };
    // Only a lowercase a or b as the first character counts, so 'A' and ' a' give 0. Setting b
    // before each case shows that a text without a valid option clears the earlier one rather than
    // keeping it.
    const std::vector<Case> cases = {{"a", 'a'}, {"abc", 'a'}, {"b", 'b'}, {"ba", 'b'},
                                     {"x", 0},   {"", 0},      {"A", 0},   {" a", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MidasEventOut printer("p");
        SetOption(printer, "b");
        SetOption(printer, c.text);
        EXPECT_EQ(printer.Option(), c.option);
    }
    // A null text leaves the option as it was; the parameter path delivers the text as well.
    MidasEventOut printer("p");
    // Index 1 is the option input, so the parameter path reaches the same setter as the direct
    // call.
    ASSERT_TRUE(printer.SetInput(1, "abc"));
    EXPECT_EQ(printer.Option(), 'a');
    printer.setOption(nullptr);
    EXPECT_EQ(printer.Option(), 'a');
}

TEST(MidasEventPrinter, PrintoutByOption) {
    struct Case {
        const char* option;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // b lists the banks and their lengths without values. a also prints each bank's values, here
    // ADC0's twelve dwords and TDC0's two words. Any other first character, or none, prints only
    // the header part and then the hint.
    const std::vector<Case> cases = {
        {"b", {kBankLines, "Bank TDC0, length      2, type  4\n"}, {kAdcValues, kHint}},
        {"abc", {kBankLines, kAdcValues, "0xbeef 0x0042 \n"}, {kHint}},
        {"x", {kHint}, {"Banks:"}},
        {"", {kHint}, {"Banks:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TMidasEvent event;
        Load(event, SampleEvent());
        MidasEventOut printer("p");
        SetOption(printer, c.option);
        const std::string out = Printed(printer, event);
        // Every option starts the printout the same way, with the header fields copied in by Load.
        EXPECT_TRUE(out.starts_with("Event start:\n  event id:       0x0001\n  trigger mask:   0x0003\n"
                                    "  serial number:       7\n"))
            << out;
        for (const std::string& p : c.present) EXPECT_TRUE(Contains(out, p)) << out;
        for (const std::string& a : c.absent) EXPECT_FALSE(Contains(out, a)) << out;
    }
}

TEST(MidasEventPrinter, WithoutOptionBanksAreListedWhenAnEarlierNodeBuiltTheList) {
    TMidasEvent event;
    Load(event, SampleEvent());
    // SetBankList returns 2 for the two banks. With option 0 the printer uses a list built before
    // it, so it lists the banks but not their values.
    ASSERT_EQ(event.SetBankList(), 2);
    MidasEventOut printer("p");
    const std::string out = Printed(printer, event);
    EXPECT_TRUE(Contains(out, kBankLines)) << out;
    EXPECT_FALSE(Contains(out, kAdcValues)) << out;
}

// An event whose bank area is empty has no banks to list: whatever the option, the printout
// ends with the hint, as for an event whose list was never built.
TEST(MidasEventPrinter, EmptyBankAreaEndsWithTheHint) {
    for (const char* option : {"a", "b", ""}) {
        SCOPED_TRACE(option);
        TMidasEvent event;
        // An event built without any bank still has a data size of 8.
        Load(event, mw::EventBuilder().build(3, 1, 0, 1700000000));
        ASSERT_EQ(event.GetDataSize(), 8u);
        MidasEventOut printer("p");
        SetOption(printer, option);
        const std::string out = Printed(printer, event);
        EXPECT_TRUE(out.ends_with("  data size:           8\n" + std::string(kHint))) << out;
        // With option a or b a bank list is built and is non-null though empty. With no option
        // none is built.
        EXPECT_EQ(event.GetBankList() != nullptr, option[0] != 0);
    }
}

TEST(MidasEventPrinter, RunEventsPrintTheirRunNumberWhateverTheOption) {
    for (const char* option : {"a", "b", ""}) {
        for (std::uint16_t id : {EVENTID_BOR, EVENTID_EOR}) {
            SCOPED_TRACE(std::string(option) + " " + std::to_string(id));
            TMidasEvent event;
            // Run events print their id, 0x8000 or 0x8001, and then end with a line giving run
            // number 42, whether or not banks were asked for.
            Load(event, mw::MakeRunEvent(id, 42, 1700000000, mw::OdbXml(42, 1700000000)));
            MidasEventOut printer("p");
            SetOption(printer, option);
            const std::string out = Printed(printer, event);
            EXPECT_TRUE(out.starts_with("Event start:\n  event id:       0x" +
                                        std::string(id == EVENTID_BOR ? "8000" : "8001")))
                << out;
            EXPECT_TRUE(out.ends_with(id == EVENTID_BOR ? "Begin of run 42\n" : "End of run 42\n")) << out;
        }
    }
}

TEST(MidasEventPrinter, LeavesTheEventAsItWasApartFromItsBankList) {
    const std::vector<std::uint8_t> bytes = SampleEvent();
    TMidasEvent event;
    Load(event, bytes);
    MidasEventOut printer("p");
    SetOption(printer, "a");
    // After two printouts the bank list holds ADC0TDC0 once, not twice, and the header and data
    // bytes still match those loaded, byte for byte.
    Printed(printer, event);
    Printed(printer, event);
    ASSERT_NE(event.GetBankList(), nullptr);
    EXPECT_STREQ(event.GetBankList(), "ADC0TDC0");
    EXPECT_EQ(std::memcmp(event.GetEventHeader(), bytes.data(), sizeof(EventHeader_t)), 0);
    EXPECT_EQ(std::memcmp(event.GetData(), bytes.data() + sizeof(EventHeader_t), event.GetDataSize()), 0);
}

TEST(MidasEventPrinter, NullEventPrintsNothing) {
    MidasEventOut printer("p");
    SetOption(printer, "a");
    // A null event writes nothing to stdout, even with option a.
    EXPECT_EQ(pftest::StdoutOf([&] { printer.printEvent(nullptr); }), "");
}

/*
 * Checks the SIS3320 decoder node: its registered ports and default channel, which banks a channel
 * selects, and how bank sizes become samples. It also runs a generated MIDAS file through an
 * example pipeline whose printed signals must match the file's banks. Events are built in memory
 * from Bank descriptions, and a Catcher wired to output 0 collects every signal sent.
 */
#include "StruckDecoder.h"
#include <pulseflow/tests/plugins/BoardTestSupport.h>

#include <gtest/gtest.h>

using boardtest::Bank;
using boardtest::Catcher;
using boardtest::MakeEvent;

namespace {

/// A WORD bank of the given samples.
Bank Samples(const std::string& name, const std::vector<std::uint16_t>& samples) {
    // Two bytes per sample, copied in host byte order; the copy is skipped for an empty list,
    // since data() of an empty vector may be null.
    Bank b{name, TID_WORD, std::vector<std::uint8_t>(samples.size() * 2)};
    if (!samples.empty()) std::memcpy(b.bytes.data(), samples.data(), b.bytes.size());
    return b;
}

/// A bank of `bytes` bytes whose 16-bit samples count 0, 1, 2, ...
Bank Counting(const std::string& name, std::size_t bytes, std::uint32_t type = TID_WORD) {
    // Bytes start as 0xEE so an odd last byte stays filler; the loop writes sample i/2 at byte i,
    // so 7 bytes hold samples 0, 1, 2 in bytes 0 to 5 and filler in byte 6.
    Bank b{name, type, std::vector<std::uint8_t>(bytes, 0xEE)};
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const auto v = static_cast<std::uint16_t>(i / 2);
        std::memcpy(b.bytes.data() + i, &v, 2);
    }
    return b;
}

std::vector<short> CountingSamples(std::size_t n) {
    std::vector<short> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<short>(i);
    return v;
}

struct Fixture {
    StruckDecoder decoder{"sis"};
    Catcher catcher;
    // The catcher takes the decoder's output 0, the signal, so each test sees every send in order.
    Fixture() { decoder.AddReceiver(0, &catcher, 1); }
};

} // namespace

TEST(StruckDecoder, RegistersInputsAndOutput) {
    // Stdout is captured over the decoder's whole life, so both the constructor and the destructor
    // messages are checked.
    std::string out = pftest::StdoutOf([] {
        StruckDecoder d("sis");
        EXPECT_EQ(d.GetDescription(), "Decode Struck SIS3320 Midas events");
        EXPECT_EQ(boardtest::Ports(d.inputs),
                  (std::vector<std::string>{"channel|7|Selected channel", "event|18|Midas event to decode"}));
        EXPECT_EQ(boardtest::Ports(d.outputs),
                  (std::vector<std::string>{"signal|20|Signal as vector<short>"}));
        EXPECT_EQ(d.Channel(), 1);
    });
    EXPECT_EQ(out, "sis instantiated\nsis deleted\n");
}

// One table row: the channel set, the banks of the event, whether 32-bit bank headers are used,
// and the signals expected in send order.
struct SelectCase {
    const char* name;
    int channel;
    std::vector<Bank> banks;
    bool bank32;
    std::vector<std::vector<short>> sent;
};

TEST(StruckDecoder, SelectsBanksByChannel) {
    // 0xFFFF read as a short is -1; plain "SIS" and "SISA" never match channel 1; 1001 bytes still
    // give 500 samples.
    const std::vector<SelectCase> cases = {
        {"default channel 1 among SIS0, SIS1, SIS2",
         1,
         {Samples("SIS0", {1, 2}), Samples("SIS1", {3, 4, 0xFFFF}), Samples("SIS2", {5})},
         false,
         {{3, 4, -1}}},
        {"32-bit bank headers", 1, {Samples("SIS0", {1}), Samples("SIS1", {7, 8})}, true, {{7, 8}}},
        {"1000 bytes give 500 samples", 1, {Counting("SIS1", 1000)}, false, {CountingSamples(500)}},
        {"1001 bytes give 500 samples; the odd byte is not read",
         1,
         {Counting("SIS1", 1001)},
         false,
         {CountingSamples(500)}},
        {"the bank type is not looked at", 1, {Counting("SIS1", 7, TID_BYTE)}, true, {CountingSamples(3)}},
        {"two banks of the channel give two sends in bank order",
         1,
         {Samples("SIS1", {1}), Samples("SIS3", {9}), Samples("SIS1", {2, 2})},
         false,
         {{1}, {2, 2}}},
        {"an empty bank sends an empty signal", 1, {Samples("SIS1", {})}, false, {{}}},
        {"other banks never match",
         1,
         {Samples("ADC1", {1}), Samples("SISA", {2}), Samples("SIS", {3})},
         false,
         {}},
        {"channel 3 selects SIS3", 3, {Samples("SIS1", {1}), Samples("SIS3", {33})}, false, {{33}}},
        {"the character after 9 is channel 10",
         10,
         {Samples("SIS9", {9}), Samples("SIS:", {10})},
         false,
         {{10}}},
        {"SISA is channel 17", 17, {Samples("SISA", {17})}, false, {{17}}},
        {"a negative channel matches nothing here",
         -1,
         {Samples("SIS0", {1}), Samples("SIS1", {1})},
         false,
         {}},
        {"no banks at all", 1, {}, false, {}},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The channel goes in as text through the node's input, as a pipeline would set it, and
        // each case gets a new fixture so no earlier sends remain.
        ASSERT_TRUE(f.decoder.SetInput("channel", std::to_string(c.channel)));
        TMidasEvent event = MakeEvent(c.banks, c.bank32);
        std::string out = pftest::StdoutOf([&] { f.decoder.decode(&event); });
        // Decoding must print nothing.
        EXPECT_EQ(out, "");
        EXPECT_EQ(f.catcher.signals, c.sent);
    }
}

TEST(StruckDecoder, BanksOfOtherChannelsNeverSendForChannelsZeroToNine) {
    // "SISA" is channel 17 and "sis1" fails the case-sensitive "SIS" match, so no channel from 0
    // to 9 can pick any of these banks.
    TMidasEvent event = MakeEvent({Samples("SISA", {1}), Samples("ADC1", {2}), Samples("sis1", {3})});
    for (int channel = 0; channel <= 9; ++channel) {
        Fixture f;
        ASSERT_TRUE(f.decoder.SetInput("channel", std::to_string(channel)));
        f.decoder.decode(&event);
        EXPECT_TRUE(f.catcher.signals.empty()) << "channel " << channel;
    }
}

TEST(StruckDecoder, GeneratedRunEndToEnd) {
    pftest::TempDir dir;
    const auto file = dir / "sis3320.mid";
    // The generated file is asserted below to hold 15 events.
    ASSERT_TRUE(boardtest::WriteBoardFile("sis3320", file, 15, 2));
    for (int channel : {1, 6}) {
        SCOPED_TRACE(channel);
        const std::string bank = "SIS" + std::to_string(channel);
        std::vector<std::vector<long long>> expected;
        ASSERT_TRUE(boardtest::ForEachFileEvent(file, [&](TMidasEvent& e) {
            int length = 0, type = 0;
            void* data = nullptr;
            // Each bank must be a WORD bank; the code treats FindBank's length as a sample count
            // and copies two bytes per sample.
            ASSERT_TRUE(e.FindBank(bank.c_str(), &length, &type, &data));
            ASSERT_EQ(type, static_cast<int>(TID_WORD));
            std::vector<std::uint16_t> samples(static_cast<std::size_t>(length));
            std::memcpy(samples.data(), data, samples.size() * 2);
            // Samples are kept unsigned and widened to long long, the form the printed lines are
            // parsed into.
            expected.emplace_back(samples.begin(), samples.end());
        }));
        ASSERT_EQ(expected.size(), 15u);

        // The example pipeline runs with the decoder channel set on the command line.
        auto r =
            boardtest::RunExample("sis3320.yaml", file, "--set decoder.channel=" + std::to_string(channel));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The value printer writes each signal as one line of numbers.
        std::vector<std::vector<long long>> printed;
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            // Only lines made solely of digits, minus signs and spaces count as signals, so node
            // messages such as "instantiated" and empty lines are skipped.
            if (line.empty() || line.find_first_not_of("0123456789- ") != std::string::npos) continue;
            std::istringstream numbers(line);
            std::vector<long long> v;
            long long x;
            while (numbers >> x) v.push_back(x);
            printed.push_back(v);
        }
        ASSERT_EQ(printed.size(), expected.size()) << r.out.substr(0, 2000);
        long long peak = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(printed[i], expected[i]) << "event " << i;
            // Every event of the generated run carries 200 samples for the channel.
            ASSERT_EQ(printed[i].size(), 200u);
            for (long long s : printed[i]) peak = std::max(peak, s);
        }
        // Besides matching the file, at least one sample over all events must exceed 600.
        EXPECT_GT(peak, 600) << "some events carry a pulse above the baseline";
    }
}

TEST(StruckDecoder, DescribeListsInputsAndOutput) {
    // The node's listing must mention its description and every port's name and text.
    boardtest::ExpectDescribed("sis3320-decoder",
                               {"Decode Struck SIS3320 Midas events", "channel", "Selected channel", "event",
                                "Midas event to decode", "signal", "Signal as vector<short>"});
}

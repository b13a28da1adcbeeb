// The Pulsegram library: decoding in both word layouts, errors and triggers, waveform analysis and
// the channel table, printing, Clear and reference counting.
#include <pulseflow/pulsegram/Pulsegram.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The tests use Pulsegrams after a release() that leaves references; the compiler cannot see that
// the count stays above zero there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

namespace {

using Words = std::vector<std::uint32_t>;

/// A Pulsegram that gives back its creator's reference at the end of the scope.
struct Held {
    // Starts with the creator's reference, a count of 1. Unless a test retains it, the release in
    // the destructor destroys it.
    Pulsegram* p = new Pulsegram;
    ~Held() { p->release(); }
    Pulsegram* operator->() const { return p; }
};

unsigned Decode(Pulsegram& p, Words words) {
    // Returns the number of words DecodeFromData consumed. The size is passed as int, as the
    // library takes it.
    return p.DecodeFromData(words.data(), static_cast<int>(words.size()));
}

std::vector<unsigned short> Samples(const VFChannel& c) {
    return c.GetWaveForm();
}

/// A channel holding `samples`, analysed.
VFChannel Analysed(const std::vector<unsigned short>& samples) {
    VFChannel c(1);
    for (unsigned short s : samples) c.AddData(s);
    c.Analyze();
    return c;
}

// What Print writes for a fresh Pulsegram: triggers and stamps 0 and module -1. A Pulsegram with
// no channels prints the same with option "a".
const std::string kFreshHeader = "Pulsegram:\n"
                                 "Header trigger:  0\n"
                                 "Trailer trigger: 0\n"
                                 "Time-stamp 1:             0\n"
                                 "Time-stamp 2:             0\n"
                                 "Module # :    -1\n";

} // namespace

TEST(Pulsegram, FreshRecord) {
    Held p;
    EXPECT_EQ(p->GetHeaderTrigger(), 0u);
    EXPECT_EQ(p->GetTrailerTrigger(), 0u);
    EXPECT_EQ(p->GetErrorCount(), 0);
    EXPECT_TRUE(p->IsGood());
    EXPECT_EQ(p->GetTimeStamp(), 0u);
    EXPECT_EQ(p->GetModuleNr(), -1);
    EXPECT_EQ(p->GetReferenceCount(), 1);
    EXPECT_TRUE(p->GetChannels().empty());
    const Pulsegram::ChannelTable& t = p->GetChannelTable();
    // Each column of the channel table has 120 entries, one per channel number, all zero until
    // Analyze.
    for (const auto* column : {&t.trigPosition, &t.maxPosition, &t.maxValue, &t.peakTime, &t.pulseHeight,
                               &t.pulseWidth, &t.amplitude})
        EXPECT_EQ(*column, std::vector<std::uint16_t>(120, 0));
    EXPECT_EQ(t.integral, std::vector<std::uint32_t>(120, 0));
    EXPECT_EQ(t.signalIntegral, std::vector<std::int32_t>(120, 0));
    EXPECT_EQ(pftest::StdoutOf([&] { p->Print(""); }), kFreshHeader);

    VFChannel c;
    EXPECT_EQ(c.GetChannel(), 255);
    EXPECT_EQ(c.GetPulseheight(), 0);
    EXPECT_EQ(c.GetPMaxtime(), 0);
    EXPECT_EQ(c.GetPulsewidth(), 0);
    EXPECT_EQ(c.GetHWPedestal(), 0.0f);
    EXPECT_EQ(VFChannel(7).GetWaveForm().capacity(), 512u);
}

TEST(Pulsegram, DecodesAModuleEventInBothLayouts) {
    // Header trigger 0x12, two time-stamp words, a header for channel 3, one word holding two
    // samples, a CFD word of 10, and a trailer with the same trigger. The same words are decoded
    // twice: module -1 gives the TIGRESS layout, and module 0 set first gives the VF48 layout,
    // which reads the sample word as {2, 5} instead of {2, 20}.
    const Words words = {0x80000012,   0xA0000456, 0xA0000001, 0xC0000003,
                         5u << 16 | 2, 0x4000000A, 0xE0000012};
    Held tigress;
    EXPECT_EQ(Decode(*tigress.p, words), 7u);
    EXPECT_EQ(tigress->GetHeaderTrigger(), 0x12u);
    EXPECT_EQ(tigress->GetTrailerTrigger(), 0x12u);
    EXPECT_EQ(tigress->GetTimeStamp1(), 0x456u);
    EXPECT_EQ(tigress->GetTimeStamp2(), 1u);
    // Stamp 2 is placed above the low 24 bits: (1 << 24) + 0x456.
    EXPECT_EQ(tigress->GetTimeStamp(), (1ull << 24) + 0x456);
    EXPECT_EQ(tigress->GetModuleNr(), -1);
    EXPECT_EQ(tigress->GetDataSize(), 7);
    EXPECT_TRUE(tigress->IsGood());
    ASSERT_EQ(tigress->GetChannels().size(), 1u);
    const VFChannel& c = *tigress->GetChannels()[0];
    EXPECT_EQ(c.GetChannel(), 3);
    EXPECT_EQ(Samples(c), (std::vector<unsigned short>{2, 20}));
    EXPECT_EQ(c.GetCfdTime(), 10u);

    Held vf48;
    vf48->SetModuleNr(0);
    EXPECT_EQ(Decode(*vf48.p, words), 7u);
    EXPECT_EQ(vf48->GetModuleNr(), 0);
    ASSERT_EQ(vf48->GetChannels().size(), 1u);
    EXPECT_EQ(vf48->GetChannels()[0]->GetChannel(), 3);
    EXPECT_EQ(Samples(*vf48->GetChannels()[0]), (std::vector<unsigned short>{2, 5}));
}

TEST(Pulsegram, ChannelNumbering) {
    struct Case {
        int module; // set before decoding; -1 keeps the TIGRESS layout
        std::uint32_t header;
        int channel;
        int moduleAfter;
    };
    // The module is set before decoding. In the TIGRESS layout the channel header can change the
    // module (to 1 or 0), or leave it at -1. In the VF48 layout with module 2 the module stays 2
    // for every header.
    const Case cases[] = {
        {-1, 0xC0000235, 35, 1}, {-1, 0xC0000199, 79, 0}, {-1, 0xC00001A5, 85, 0}, {-1, 0xC0000003, 3, -1},
        {2, 0xC0000025, 21, 2},  {2, 0xC000001F, 23, 2},  {2, 0xC0000053, 43, 2},  {2, 0xC00000F3, 59, 2},
    };
    for (const Case& k : cases) {
        Held p;
        p->SetModuleNr(k.module);
        Decode(*p.p, {k.header, 0x00010001});
        ASSERT_EQ(p->GetChannels().size(), 1u) << std::hex << k.header;
        EXPECT_EQ(p->GetChannels()[0]->GetChannel(), k.channel) << std::hex << k.header;
        EXPECT_EQ(p->GetModuleNr(), k.moduleAfter) << std::hex << k.header;
    }
}

TEST(Pulsegram, LayoutIsChosenOnceAtTheStartOfADecode) {
    Held p;
    // The TIGRESS channel header sets module 3; the samples after it still use the TIGRESS layout.
    Decode(*p.p, {0xC0000405, 5u << 16 | 2});
    EXPECT_EQ(p->GetModuleNr(), 3);
    EXPECT_EQ(Samples(*p->GetChannels()[0]), (std::vector<unsigned short>{2, 20}));
    // The next decode reads the VF48 layout: a new channel 8 * 0 + 5.
    Decode(*p.p, {0xC0000005, 5u << 16 | 2});
    ASSERT_EQ(p->GetChannels().size(), 2u);
    EXPECT_EQ(Samples(*p->GetChannels()[1]), (std::vector<unsigned short>{2, 5}));
}

TEST(Pulsegram, HardwareWords) {
    Held vf48;
    vf48->SetModuleNr(1);
    // The CFD word keeps its low 24 bits (0xBCDEF0) and the charge word its 24 bits. The height
    // word packs 812 above a position of 37. The pedestal word gives width 10 and pedestal 4.0, so
    // the height reads 812 - 4 = 808. No sample word follows, so the waveform stays empty.
    Decode(*vf48.p, {0xC0000001, 0x4ABCDEF0, 0x50ABCDEF, 0x51000000 | 812u << 10 | 37,
                     0x52000000 | 14u << 12 | 10, 0x53FFFFFF});
    ASSERT_EQ(vf48->GetChannels().size(), 1u);
    const VFChannel& c = *vf48->GetChannels()[0];
    EXPECT_EQ(c.GetCfdTime(), 0xBCDEF0u);
    EXPECT_EQ(c.GetCharge(), 0xABCDEF);
    EXPECT_EQ(c.GetPMaxtime(), 37);
    EXPECT_EQ(c.GetHWPedestal(), 4.0f);
    EXPECT_EQ(c.GetPulseheight(), 808);
    EXPECT_EQ(c.GetPulsewidth(), 10);
    EXPECT_TRUE(c.GetWaveForm().empty());

    Held tigress;
    Decode(*tigress.p, {0xC0000101, 0x5ABC1234});
    // In the TIGRESS layout the charge keeps only 0x1234 of the word.
    EXPECT_EQ(tigress->GetChannels()[0]->GetCharge(), 0x1234);

    VFChannel truncated;
    truncated.SetPulseheight(100);
    truncated.SetHWPedestal(12.75f);
    // The height less the pedestal is truncated toward zero: 100 - 12.75 = 87.25 gives 87, and 0 -
    // 12.75 = -12.75 gives -12.
    EXPECT_EQ(truncated.GetPulseheight(), 87);
    truncated.SetPulseheight(0);
    EXPECT_EQ(truncated.GetPulseheight(), -12);
}

TEST(Pulsegram, TimeStampWordsAlternate) {
    Held p;
    // Successive 0xA words alternate between stamp 1 and stamp 2. The third word fills stamp 1
    // again, so 0x20 replaces 0x10.
    Decode(*p.p, {0xA0000010, 0xA0000002, 0xA0000020});
    EXPECT_EQ(p->GetTimeStamp1(), 0x20u);
    EXPECT_EQ(p->GetTimeStamp2(), 2u);
    EXPECT_EQ(p->GetTimeStamp(), 2ull << 24 | 0x20);
    p->SetTimeStamp1(0xFFFFFFFF);
    p->SetTimeStamp2(0xFFFFFF);
    EXPECT_EQ(p->GetTimeStamp(), 0xFFFFFFFFFFFFull); // the OR keeps bits 24 to 31 of stamp 1
}

TEST(Pulsegram, ErrorsAndTriggers) {
    struct Case {
        const char* what;
        Words words;
        int errors;
        int firstFill;
        bool good;
    };
    // Each case gives the error count, the first fill index and IsGood. A word of a type not
    // expected here counts one error. In "fill at 5" the fill word at index 5 is recorded as the
    // first fill. A fill word after an earlier error adds an error but leaves the first fill index
    // at 0.
    const Case cases[] = {
        {"clean", {0x80000005, 0xB0000000, 0xE0000005}, 0, 0, true},
        {"triggers differ", {0x80000005, 0xE0000006}, 0, 0, false},
        {"second header", {0x80000001, 0x80000001, 0xE0000001}, 1, 0, false},
        {"fill at 5",
         {0x80000001, 0xB0000000, 0xA0000000, 0xA0000000, 0xB0000000, 0xFFFFFFFF, 0xE0000001},
         1,
         5,
         false},
        {"fill after an error", {0x80000001, 0x10000000, 0xF0000000, 0xE0000001}, 2, 0, false},
        {"unexpected types",
         {0x80000001, 0x10000000, 0x20000000, 0x30000000, 0x60000000, 0x70000000, 0x90000000, 0xD0000000,
          0xE0000001},
         7,
         0,
         false},
    };
    for (const Case& k : cases) {
        Held p;
        Decode(*p.p, k.words);
        EXPECT_EQ(p->GetErrorCount(), k.errors) << k.what;
        EXPECT_EQ(p->GetFirstFillIndex(), k.firstFill) << k.what;
        EXPECT_EQ(p->IsGood(), k.good) << k.what;
        // GetTrigger always returns the header trigger. It writes the warning to stderr only for a
        // Pulsegram that is not good.
        pftest::CaptureFd err(2);
        EXPECT_EQ(p->GetTrigger(), p->GetHeaderTrigger()) << k.what;
        EXPECT_EQ(err.finish(), k.good ? "" : "GetTrigger: WARNING - bad trigger number\n") << k.what;
    }
}

TEST(Pulsegram, DecodingStopsAfterTheTrailer) {
    Held p;
    Words words = {0x80000001, 0xE0000001, 0xC0000001, 0x00010001};
    // Decoding stops after the trailer, so the two words after it are never read. A second decode
    // of the same words returns 0, and so does one after Clear, so Clear does not reset the last
    // word type.
    EXPECT_EQ(Decode(*p.p, words), 2u);
    EXPECT_TRUE(p->GetChannels().empty());
    EXPECT_EQ(Decode(*p.p, words), 0u); // the last word type stays 0xE
    p->Clear("");
    EXPECT_EQ(Decode(*p.p, words), 0u);

    Held open;
    // With no trailer, every word is consumed, and the data size counts all three.
    EXPECT_EQ(Decode(*open.p, {0x80000001, 0xC0000001, 0x00010001}), 3u); // no trailer: every word
    EXPECT_EQ(open->GetDataSize(), 3);

    Held bad;
    std::uint32_t word = 0x00010001;
    // A negative size, a null pointer and a size of 0 each return 0 and add no channel.
    EXPECT_EQ(bad->DecodeFromData(&word, -1), 0u);
    EXPECT_EQ(bad->DecodeFromData(nullptr, 5), 0u);
    EXPECT_EQ(bad->DecodeFromData(&word, 0), 0u);
    EXPECT_TRUE(bad->GetChannels().empty());
}

TEST(Pulsegram, DataBeforeAnyChannelHeaderOpensChannel255) {
    Held fresh;
    // A data word before any channel header opens a channel numbered 255, the number a default
    // VFChannel has.
    Decode(*fresh.p, {0x00010002, 0xC0000004, 0x00030004});
    ASSERT_EQ(fresh->GetChannels().size(), 2u);
    EXPECT_EQ(fresh->GetChannels()[0]->GetChannel(), 255);
    EXPECT_EQ(fresh->GetChannels()[1]->GetChannel(), 4);

    // After Clear the channel being filled is gone: the next data word opens a new channel 255.
    Held cleared;
    cleared->SetModuleNr(0);
    Decode(*cleared.p, {0xC0000003, 0x00020001});
    cleared->Clear("");
    // Clear puts the module back to -1, so the next decode uses the TIGRESS layout and reads the
    // samples as {2, 20}.
    EXPECT_EQ(cleared->GetModuleNr(), -1);
    Decode(*cleared.p, {0x4000000A, 0x00050002});
    ASSERT_EQ(cleared->GetChannels().size(), 1u);
    EXPECT_EQ(cleared->GetChannels()[0]->GetChannel(), 255);
    EXPECT_EQ(cleared->GetChannels()[0]->GetCfdTime(), 10u);
    EXPECT_EQ(Samples(*cleared->GetChannels()[0]), (std::vector<unsigned short>{2, 20}));
}

TEST(Pulsegram, ClearKeepsReferencesAndTheChannelTable) {
    Held p;
    p->SetModuleNr(4);
    // Channel 2 gets two samples of 100, so Analyze stores maxValue 100 and integral 200. Clear
    // resets the decoded fields but keeps these table entries and the extra reference.
    Decode(*p.p, {0x80000007, 0xA0000001, 0xA0000002, 0xC0000002, 0x00640064, 0xF0000000});
    p->Analyze();
    p->retain();
    p->Clear("ignored");
    EXPECT_EQ(p->GetReferenceCount(), 2);
    EXPECT_TRUE(p->GetChannels().empty());
    EXPECT_EQ(p->GetHeaderTrigger(), 0u);
    EXPECT_EQ(p->GetTimeStamp(), 0u);
    EXPECT_EQ(p->GetErrorCount(), 0);
    EXPECT_EQ(p->GetDataSize(), 0);
    EXPECT_EQ(p->GetModuleNr(), -1);
    EXPECT_EQ(p->GetChannelTable().maxValue[2], 100);
    EXPECT_EQ(p->GetChannelTable().integral[2], 200u);
    p->release();
}

TEST(VFChannel, ClearKeepsTheWaveform) {
    VFChannel c(9);
    c.SetCfdTime(5);
    c.SetCharge(-3);
    c.SetPulseheight(40);
    c.AddData(7);
    // Clear resets the number to 255, the CFD time and the charge, but keeps the pulse height and
    // the samples.
    c.Clear("");
    EXPECT_EQ(c.GetChannel(), 255);
    EXPECT_EQ(c.GetCfdTime(), 0u);
    EXPECT_EQ(c.GetCharge(), 0);
    EXPECT_EQ(c.GetPulseheight(), 40);
    EXPECT_EQ(Samples(c), std::vector<unsigned short>{7});
}

TEST(VFChannel, AnalysisOfAPulse) {
    // Twenty-one samples of 10, then 50, 90, 100 and 100. The pedestal is 10, and the maximum is
    // the first 100, at index 23. The integral is 210 + 340 = 550. The signal integral is 550 - 25
    // * 10 = 300. With fewer than 50 samples the moving sum is a running total, ending 350, 450,
    // 550.
    std::vector<unsigned short> samples(21, 10);
    samples.insert(samples.end(), {50, 90, 100, 100});
    VFChannel c = Analysed(samples);
    EXPECT_EQ(c.GetPedestal(), 10.0f);
    EXPECT_EQ(c.GetTrigPosition(), 20);
    EXPECT_EQ(c.GetMaxValue(), 100);
    EXPECT_EQ(c.GetMaxPosition(), 23);
    EXPECT_EQ(c.GetIntegral(), 550);
    EXPECT_EQ(c.GetSignalIntegral(), 300);
    const std::vector<unsigned>& sums = c.GetMovingSum();
    ASSERT_EQ(sums.size(), 25u);
    EXPECT_EQ(std::vector<unsigned>(sums.end() - 3, sums.end()), (std::vector<unsigned>{350, 450, 550}));
}

TEST(VFChannel, PedestalFollowsAnEarlyPulse) {
    // With six samples the pedestal keeps following the rising samples and ends at 75, and no
    // trigger position is set.
    VFChannel c = Analysed({10, 10, 10, 50, 90, 90});
    EXPECT_EQ(c.GetPedestal(), 75.0f);
    EXPECT_EQ(c.GetTrigPosition(), 0);
    EXPECT_EQ(c.GetMaxValue(), 90);
    EXPECT_EQ(c.GetMaxPosition(), 4);
    // At sample 3 the pedestal is 30, and 50 - 30 is not above 20; the crossing is found at sample
    // 4, so a sample 6 would set the trigger position: 4 - 2 * 30 / (90 - 30) + 0.5 = 3.5 -> 3.
    VFChannel longer = Analysed({10, 10, 10, 50, 90, 90, 90});
    EXPECT_EQ(longer.GetTrigPosition(), 3);
}

TEST(VFChannel, MovingSums) {
    EXPECT_EQ(Analysed({1, 2, 3}).GetMovingSum(), (std::vector<unsigned>{1, 3, 6}));
    std::vector<unsigned short> ramp(60);
    for (unsigned short i = 0; i < 60; ++i) ramp[i] = i;
    // The moving sum spans 50 samples: index 49 sums 0 to 49, and index 50 drops sample 0.
    const std::vector<unsigned> sums = Analysed(ramp).GetMovingSum();
    EXPECT_EQ(sums[49], 1225u); // 0 + ... + 49
    EXPECT_EQ(sums[50], 1275u); // 1 + ... + 50
    EXPECT_EQ(sums[59], 1725u); // 10 + ... + 59
    VFChannel twice = Analysed({1, 2, 3});
    // A second Analyze appends a new set of moving sums after the old ones, but recomputes the
    // integral as 6 rather than adding to it.
    twice.Analyze();
    EXPECT_EQ(twice.GetMovingSum(), (std::vector<unsigned>{1, 3, 6, 1, 3, 6}));
    EXPECT_EQ(twice.GetIntegral(), 6);
}

TEST(VFChannel, AnalysisOfDegenerateWaveforms) {
    VFChannel empty = Analysed({});
    EXPECT_EQ(empty.GetIntegral(), 0);
    EXPECT_EQ(empty.GetSignalIntegral(), 0);
    EXPECT_TRUE(empty.GetMovingSum().empty());
    // A zero denominator at the interpolation (s - h = 0) gives trigger position 0.
    EXPECT_EQ(Analysed({0, 100, 0, 50}).GetTrigPosition(), 0);
    EXPECT_EQ(Analysed({0, 0, 0}).GetTrigPosition(), 0);
    // More samples than 16-bit indices reach: the first 65 535 are analysed, at full scale.
    VFChannel huge = Analysed(std::vector<unsigned short>(70000, 0xFFFF));
    EXPECT_EQ(huge.GetMovingSum().size(), 65535u);
    EXPECT_EQ(huge.GetMovingSum().back(), 50u * 0xFFFF);
    EXPECT_EQ(huge.GetMaxValue(), 0xFFFF);
    EXPECT_EQ(huge.GetMaxPosition(), 0);
}

TEST(Pulsegram, AnalyzeFillsTheChannelTable) {
    Held p;
    std::vector<unsigned short> samples(21, 10);
    samples.insert(samples.end(), {50, 90, 100, 100});
    auto* pulse = new VFChannel(12);
    for (unsigned short s : samples) pulse->AddData(s);
    // 70000 does not fit the table's 16-bit peak time, so the table keeps 70000 - 65536. The
    // stored height is 812 - 12.5 = 799.5, truncated to 799.
    pulse->SetPMaxtime(70000);
    pulse->SetPulseheight(812);
    pulse->SetHWPedestal(12.5f);
    pulse->SetPulsewidth(9);
    p->AddChannel(pulse);
    // Channel 200 is beyond the 120 table rows, so Analyze prints the message and leaves it out of
    // the table.
    auto* high = new VFChannel(200);
    high->AddData(42);
    p->AddChannel(high);
    auto* again = new VFChannel(5);
    again->AddData(1);
    p->AddChannel(again);
    // Both channels numbered 5 are written to the same row. The one added later is analysed last,
    // so its maximum of 3 stays.
    auto* later = new VFChannel(5);
    later->AddData(3);
    p->AddChannel(later);

    // The message is printed once, for channel 200.
    const std::string out = pftest::StdoutOf([&] { p->Analyze(); });
    EXPECT_EQ(out, "Pulsegram: Channel # >= 120. Not stored in Array; use the VFChannel.\n");
    EXPECT_EQ(high->GetMaxValue(), 42); // analysed all the same
    const Pulsegram::ChannelTable& t = p->GetChannelTable();
    EXPECT_EQ(t.integral[12], 550u);
    EXPECT_EQ(t.signalIntegral[12], 300);
    EXPECT_EQ(t.trigPosition[12], 20);
    EXPECT_EQ(t.maxPosition[12], 23);
    EXPECT_EQ(t.maxValue[12], 100);
    EXPECT_EQ(t.peakTime[12], 70000 - 65536);
    EXPECT_EQ(t.pulseHeight[12], 799);
    EXPECT_EQ(t.pulseWidth[12], 9);
    // The amplitude is the maximum less the pedestal: 100 - 10 = 90.
    EXPECT_EQ(t.amplitude[12], 90);
    EXPECT_EQ(t.maxValue[5], 3); // the later channel of the same number wins
}

TEST(Pulsegram, Printing) {
    Held p;
    p->SetModuleNr(2);
    // Time stamp 1 is 0x456, printed as 1110. The charge 0xFFFFFF prints as 16777215. Channel
    // header 4 has no data word after it and adds no channel, so only channel 3 is listed.
    Decode(*p.p, {0x80000010, 0xA0000456, 0xA0000001, 0xC0000003, 0x4000000A, 0x50000000 | 0xFFFFFF,
                  0x00050000, 0xC0000004, 0xE0000011});
    const std::string header = "Pulsegram:\n"
                               "Header trigger:  16\n"
                               "Trailer trigger: 17\n"
                               "Time-stamp 1:          1110\n"
                               "Time-stamp 2:             1\n"
                               "Module # :    2\n";
    const std::string channel3 = "VFChannel:\nChannel:  3\nCFD-time: 10\nCharge:   16777215\n";
    struct Case {
        const char* option;
        std::string expected;
    };
    // An option containing 'c' adds the channels, and 'a' adds the waveforms as well. Any other
    // option, such as "x", prints the header alone.
    const Case cases[] = {
        {"", header},
        {"x", header},
        {"c", header + "Channels:        1\n" + channel3},
        {"cat", header + "Channels:        1\n" + channel3},
        {"a", header + "Channels:        1\n" + channel3 + "Wave-form:\n     0    0x5 \n"},
    };
    for (const Case& k : cases) {
        pftest::CaptureFd err(2);
        EXPECT_EQ(pftest::StdoutOf([&] { p->Print(k.option); }), k.expected) << k.option;
        EXPECT_EQ(err.finish(), "") << k.option; // differing triggers print no warning
    }
    // A null option prints the same as an empty one.
    EXPECT_EQ(pftest::StdoutOf([&] { p->Print(nullptr); }), header);

    Held empty;
    EXPECT_EQ(pftest::StdoutOf([&] { empty->Print("a"); }), kFreshHeader);
}

TEST(VFChannel, WaveformPrintout) {
    VFChannel c(1);
    for (int i = 0; i < 11; ++i) c.AddData(0);
    std::string zeros;
    for (int i = 0; i < 11; ++i) zeros += "     0 ";
    EXPECT_EQ(pftest::StdoutOf([&] { c.Print("a"); }),
              "VFChannel:\nChannel:  1\nCFD-time: 0\nCharge:   0\nWave-form:\n" + zeros + "\n\n");
    c.AddData(0x3FF);
    EXPECT_EQ(pftest::StdoutOf([&] { c.Print("all"); }),
              "VFChannel:\nChannel:  1\nCFD-time: 0\nCharge:   0\nWave-form:\n" + zeros + "\n 0x3ff \n");
    EXPECT_EQ(pftest::StdoutOf([&] { c.Print("c"); }), "VFChannel:\nChannel:  1\nCFD-time: 0\nCharge:   0\n");
    // The stream is left in decimal.
    EXPECT_EQ(pftest::StdoutOf([] { std::cout << 255 << std::endl; }), "255\n");
}

TEST(Pulsegram, ChannelLookup) {
    Held p;
    auto* first = new VFChannel(7);
    p->AddChannel(new VFChannel(3));
    p->AddChannel(first);
    p->AddChannel(new VFChannel(7));
    // The lookup returns the first channel with the number, and nullptr when none has it.
    EXPECT_EQ(p->GetChannelWithNumber(7), first);
    EXPECT_EQ(p->GetChannelWithNumber(9), nullptr);
    EXPECT_EQ(p->GetChannelWithNumber(3), p->GetChannels()[0]);
}

TEST(Pulsegram, ReferenceCounting) {
    // Run under the address sanitizer, a missing or second destruction shows as a leak or a
    // use after free.
    auto* once = new Pulsegram;
    once->AddChannel(new VFChannel(1));
    once->release();

    auto* shared = new Pulsegram;
    shared->AddChannel(new VFChannel(2));
    // Retain raises the count to 2. The release that follows leaves the Pulsegram and its channel
    // in place. Only the last release destroys them.
    shared->retain();
    EXPECT_EQ(shared->GetReferenceCount(), 2);
    shared->release();
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    EXPECT_EQ(shared->GetChannels().size(), 1u);
    shared->release();
}

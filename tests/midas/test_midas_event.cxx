/*
 * Checks TMidasEvent against events built with the midaswriter EventBuilder: header fields, data
 * ownership, walking 16- and 32-bit banks, FindBank and LocateBank, the cached bank list, byte
 * swapping and Print output. Load copies a built event the way the file reader does, the header
 * into the event and the data into the buffer GetData provides for the header's data size, so
 * every bank access is bounded by that exact size. Corrupt-size cases edit a built event at fixed
 * offsets and require every walk to stay inside the data. The Print fixture pins the time zone so
 * the time stamp text is fixed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/testing/TestSupport.h>

using midaswriter::ByteOrder;
using midaswriter::EventBuilder;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Fills `event` the way the file reader does: the header in place, the data in a buffer the
// event owns, of exactly the data size, so that ASan sees any read past it.
void Load(TMidasEvent& event, const Bytes& bytes) {
    // Clear drops any earlier buffer and bank list, so GetData below provides a fresh buffer sized
    // from the new header.
    event.Clear();
    ASSERT_GE(bytes.size(), sizeof(EventHeader_t));
    std::memcpy(event.GetEventHeader(), bytes.data(), sizeof(EventHeader_t));
    // The header's data size must equal the bytes after the 16-byte header, which is exactly what
    // is copied below.
    ASSERT_EQ(event.GetDataSize(), bytes.size() - sizeof(EventHeader_t));
    // A zero data size is not a good size and GetData returns null for it, so there is nothing to
    // copy.
    if (bytes.size() == sizeof(EventHeader_t)) return;
    char* data = event.GetData();
    ASSERT_NE(data, nullptr);
    std::memcpy(data, bytes.data() + sizeof(EventHeader_t), bytes.size() - sizeof(EventHeader_t));
}

// Event id 1 with the data area `data`.
Bytes WithHeader(const Bytes& data, std::uint16_t id = 1) {
    // The arguments follow the header order used by the Print tests: id, trigger mask, serial
    // number 5, then time stamp.
    return midaswriter::MakeEvent(id, 0, 5, 1700000000, data);
}

Bytes Filled(std::size_t n, std::uint8_t first = 1) {
    Bytes b(n);
    // Bytes count up from first, wrapping past 255, so a bank's first byte shows which bank a data
    // pointer landed in.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

std::vector<std::string> WalkNames(const TMidasEvent& event) {
    std::vector<std::string> names;
    char* data = nullptr;
    // The iterators return a bank's data size, which is 0 for an empty but real bank, so the loops
    // stop on a null bank pointer instead; each name is taken as 4 raw bytes, NULs included.
    if (event.IsBank32()) {
        Bank32_t* bank = nullptr;
        while (event.IterateBank32(&bank, &data), bank) names.emplace_back(bank->fName, 4);
    } else {
        Bank_t* bank = nullptr;
        while (event.IterateBank(&bank, &data), bank) names.emplace_back(bank->fName, 4);
    }
    return names;
}

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    // The value is written in host byte order, the order in which the event reads its fields.
    std::memcpy(b.data() + at, &v, 4);
}
void PutU16(Bytes& b, std::size_t at, std::uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}

// Offsets inside a whole event (16-byte header first).
constexpr std::size_t kListSize = 16;
// The bank-list size word follows the 16-byte event header, and the first bank follows the 8-byte
// bank-list header.
constexpr std::size_t kFirstBank = 24;

} // namespace

// Only the low byte selects the type: 0x104 sizes like 4, 0x10006 like 6 and 0xFF0A like 10, and
// codes the table lacks give 0.
TEST(TidSize, TableAndLowByteSelection) {
    const std::pair<std::uint32_t, int> cases[] = {
        {0, 0},  {1, 1},  {2, 1},   {3, 1},     {4, 2},       {5, 2},     {6, 4},  {7, 4},
        {8, 4},  {9, 4},  {10, 8},  {11, 1},    {12, 0},      {13, 0},    {14, 0}, {15, 0},
        {16, 0}, {17, 0}, {255, 0}, {0x104, 2}, {0x10006, 4}, {0xFF0A, 8}};
    for (auto [type, size] : cases) EXPECT_EQ(TidSize(type), size) << "type " << type;
    EXPECT_STREQ(TidName(TID_DWORD), "DWORD");
    EXPECT_STREQ(TidName(TID_LINK), "LINK");
    EXPECT_STREQ(TidName(99), "UNKNOWN");
}

// Sizes from 1 to 524288000 are good; zero and anything above that limit are not.
TEST(MidasEvent, GoodSizeLimits) {
    const std::pair<std::uint32_t, bool> cases[] = {
        {0, false}, {1, true}, {524288000, true}, {524288001, false}, {0xFFFFFFFF, false}};
    for (auto [size, good] : cases) {
        TMidasEvent event;
        event.GetEventHeader()->fDataSize = size;
        EXPECT_EQ(event.IsGoodSize(), good) << size;
    }
}

// A default event has a zero-sized header, so lookups find nothing and reset the caller's pointer
// to null rather than leaving its old value.
TEST(MidasEvent, EmptyEventHasNothing) {
    TMidasEvent event;
    EXPECT_EQ(event.GetEventId(), 0);
    EXPECT_EQ(event.GetDataSize(), 0u);
    EXPECT_EQ(event.GetData(), nullptr); // size 0 is not good: nothing to allocate
    EXPECT_EQ(event.GetBankList(), nullptr);
    EXPECT_FALSE(event.IsBank32());
    void* data = &event;
    EXPECT_EQ(event.FindBank("DATA", nullptr, nullptr, &data), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(event.SetBankList(), 0);
    EXPECT_EQ(event.SwapBytes(true), 1);
}

// 16-bit bank headers take 8 bytes and data are padded to a multiple of 8: A (5 bytes) sits at 8
// with data at 16, B at 8 + 16 and the empty C at 8 + 16 + 24. IterateBank returns the size in
// bytes, so C yields 0 with a non-null bank and only the next call ends the walk with both
// pointers null.
TEST(MidasEvent, WalksBanksWith16BitHeaders) {
    EventBuilder b;
    b.addBank("A", TID_BYTE, Filled(5)).addBank("B", TID_DWORD, Filled(16)).addBank("C", TID_BYTE, Bytes{});
    TMidasEvent event;
    Load(event, b.build(1, 0, 0, 0));
    ASSERT_FALSE(event.IsBank32());
    char* base = event.GetData();

    Bank_t* bank = nullptr;
    char* data = nullptr;
    EXPECT_EQ(event.IterateBank(&bank, &data), 5);
    EXPECT_EQ(reinterpret_cast<char*>(bank), base + 8);
    EXPECT_EQ(data, base + 16);
    EXPECT_EQ(data[4], 5);
    EXPECT_EQ(event.IterateBank(&bank, &data), 16); // 8 + 8 bytes after the 5-byte bank
    EXPECT_EQ(reinterpret_cast<char*>(bank), base + 8 + 16);
    EXPECT_EQ(event.IterateBank(&bank, &data), 0);
    EXPECT_EQ(reinterpret_cast<char*>(bank), base + 8 + 16 + 24);
    EXPECT_EQ(std::string(bank->fName, 4), std::string("C\0\0\0", 4));
    EXPECT_EQ(event.IterateBank(&bank, &data), 0);
    EXPECT_EQ(bank, nullptr);
    EXPECT_EQ(data, nullptr);
}

// 32-bit bank headers take 12 bytes: A's 16 bytes start at 20, B follows at 8 + 28, and B's 3
// bytes padded to 8 put C a further 20 on.
TEST(MidasEvent, WalksBanksWith32BitHeaders) {
    EventBuilder b(true);
    b.addBank("A", TID_DWORD, Filled(16))
        .addBank("B", TID_BYTE, Filled(3))
        .addBank("C", TID_DOUBLE, Filled(8));
    TMidasEvent event;
    Load(event, b.build(1, 0, 0, 0));
    ASSERT_TRUE(event.IsBank32());
    char* base = event.GetData();
    Bank32_t* bank = nullptr;
    char* data = nullptr;
    EXPECT_EQ(event.IterateBank32(&bank, &data), 16);
    EXPECT_EQ(reinterpret_cast<char*>(bank), base + 8);
    EXPECT_EQ(data, base + 20);
    EXPECT_EQ(event.IterateBank32(&bank, &data), 3); // 12 + 16 bytes after the first
    EXPECT_EQ(reinterpret_cast<char*>(bank), base + 8 + 28);
    EXPECT_EQ(event.IterateBank32(&bank, &data), 8); // 12 + 8 bytes after the second
    EXPECT_EQ(reinterpret_cast<char*>(bank), base + 8 + 28 + 20);
    EXPECT_EQ(event.IterateBank32(&bank, &data), 0);
    EXPECT_EQ(bank, nullptr);
}

// Corrupt sizes: the walks, FindBank and SetBankList see only the banks that lie wholly inside
// the data area, and never read past it (the data buffer has exactly the data size).
TEST(MidasEvent, CorruptSizesNeverLeadOutsideTheData) {
    struct Case {
        const char* what;
        bool bank32;
        std::function<void(Bytes&)> corrupt;
        std::vector<std::string> banks;
    };
    // The 16-bit size sits at bank offset 6 and the 32-bit size at offset 8, which is where the
    // cases write. A bank-list size longer than the data, or ending inside A, still lets the banks
    // that fit be seen, so the walk is bounded by the data area.
    const std::string a("AAAA"), b("BBBB");
    // Valid layout: A with 5 bytes, B with 12 bytes; 16-bit: A at 24, B at 40; 32-bit: A at 24, B at 44.
    const std::vector<Case> cases = {
        {"valid", false, [](Bytes&) {}, {a, b}},
        {"second bank too long", false, [](Bytes& e) { PutU16(e, 40 + 6, 0xFFFF); }, {a}},
        {"first bank too long", false, [](Bytes& e) { PutU16(e, 24 + 6, 0xFFF0); }, {}},
        {"bank list longer than the data", false, [](Bytes& e) { PutU32(e, kListSize, 0xFFFFFFFF); }, {a, b}},
        {"bank list empty", false, [](Bytes& e) { PutU32(e, kListSize, 0); }, {}},
        {"bank list ends inside the first bank", false, [](Bytes& e) { PutU32(e, kListSize, 1); }, {a}},
        {"data area cut inside the first bank",
         false,
         [](Bytes& e) {
             // 24 + 8 + 3 bytes keep three of A's five data bytes, and the data size at header
             // offset 12 is rewritten to match, so A is not whole and nothing is seen.
             e.resize(kFirstBank + 8 + 3);
             PutU32(e, 12, static_cast<std::uint32_t>(e.size() - 16));
         },
         {}},
        {"data area cut inside a bank header",
         false,
         [](Bytes& e) {
             // 45 bytes end five bytes into B's 8-byte header, so only A is seen.
             e.resize(40 + 5);
             PutU32(e, 12, static_cast<std::uint32_t>(e.size() - 16));
         },
         {a}},
        {"last bank without padding",
         false,
         [](Bytes& e) {
             // B's 12 data bytes reach the end exactly without their 4 padding bytes, and both
             // banks still count.
             e.resize(40 + 8 + 12);
             PutU32(e, 12, static_cast<std::uint32_t>(e.size() - 16));
         },
         {a, b}},
        {"data area shorter than a bank-list header",
         false,
         [](Bytes& e) {
             e.resize(16 + 4);
             // Four bytes cannot hold the 8-byte bank-list header.
             PutU32(e, 12, 4);
         },
         {}},
        {"32-bit size that wraps", true, [](Bytes& e) { PutU32(e, 44 + 8, 0xFFFFFFF8); }, {a}},
        {"32-bit first size huge", true, [](Bytes& e) { PutU32(e, 24 + 8, 0x7FFFFFFF); }, {}},
    };
    // Each case starts from the same valid two-bank event, and the walk, a FindBank of B and
    // SetBankList must all agree on which banks exist.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventBuilder builder(c.bank32);
        builder.addBank(a, TID_BYTE, Filled(5)).addBank(b, TID_DWORD, Filled(12));
        Bytes bytes = builder.build(1, 0, 0, 0);
        c.corrupt(bytes);
        TMidasEvent event;
        Load(event, bytes);
        EXPECT_EQ(WalkNames(event), c.banks);
        void* data = nullptr;
        int length = -1;
        EXPECT_EQ(event.FindBank("BBBB", &length, nullptr, &data), c.banks.size() == 2 ? 1 : 0);
        EXPECT_EQ(event.SetBankList(), static_cast<int>(c.banks.size()));
    }
}

// A bank pointer outside this event's data ends the walk at once with both pointers null, so the
// walk never steps on from foreign memory.
TEST(MidasEvent, IterateRejectsAForeignBankPointer) {
    EventBuilder b;
    b.addBank("A", TID_BYTE, Filled(5));
    TMidasEvent event;
    Load(event, b.build(1, 0, 0, 0));
    Bank_t foreign{{'X', 'X', 'X', 'X'}, 1, 8};
    Bank_t* bank = &foreign;
    char* data = reinterpret_cast<char*>(&foreign);
    EXPECT_EQ(event.IterateBank(&bank, &data), 0);
    EXPECT_EQ(bank, nullptr);
    EXPECT_EQ(data, nullptr);
}

// FindBank gives lengths in whole elements of the bank's type, so 20 bytes of doubles count as 2,
// and of the two banks named ADC0 the first is returned. LocateBank must give the same length and
// data pointer.
TEST(MidasEvent, FindBankLengthsTypesAndDuplicates) {
    for (bool bank32 : {false, true}) {
        SCOPED_TRACE(bank32 ? "32-bit" : "16-bit");
        EventBuilder b(bank32);
        b.addBank("ADC0", TID_DWORD, Filled(8, 10))
            .addBank("WRD0", TID_WORD, Filled(10))
            .addBank("STR0", TID_STRING, Filled(10))
            .addBank("ADC0", TID_DWORD, Filled(8, 50))
            .addBank("DBL0", TID_DOUBLE, Filled(20));
        TMidasEvent event;
        Load(event, b.build(1, 0, 0, 0));

        struct Expect {
            const char* name;
            int length;
            int type;
            std::uint8_t firstByte;
        };
        const Expect expected[] = {{"ADC0", 2, TID_DWORD, 10},  // the first of two
                                   {"WRD0", 5, TID_WORD, 1},    // 10 bytes of 2-byte elements
                                   {"STR0", 10, TID_STRING, 1}, // size 0: counted in bytes
                                   {"DBL0", 2, TID_DOUBLE, 1}}; // 20 bytes: whole doubles only
        for (const Expect& e : expected) {
            int length = -1, type = -1;
            void* data = nullptr;
            ASSERT_EQ(event.FindBank(e.name, &length, &type, &data), 1) << e.name;
            EXPECT_EQ(length, e.length) << e.name;
            EXPECT_EQ(type, e.type) << e.name;
            EXPECT_EQ(*static_cast<std::uint8_t*>(data), e.firstByte) << e.name;
            void* located = nullptr;
            EXPECT_EQ(event.LocateBank(nullptr, e.name, &located), e.length);
            EXPECT_EQ(located, data);
        }
        // Starting from a non-null pointer shows that a miss sets it to null.
        void* data = &event;
        EXPECT_EQ(event.FindBank("NONE", nullptr, nullptr, &data), 0);
        EXPECT_EQ(data, nullptr);
        data = &event;
        EXPECT_EQ(event.LocateBank(nullptr, "NONE", &data), 0);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(event.FindBank("ADC0 and more", nullptr, nullptr, &data), 1); // first four characters
    }
}

// Names shorter than four characters are compared as if padded with NULs: PMT, AB and the empty
// name each find their bank, shown by its first data byte. A does not match AB, and a null name
// finds nothing.
TEST(MidasEvent, FindBankPadsShortNamesWithoutReadingPastThem) {
    EventBuilder b;
    b.addBank("PMT", TID_WORD, Filled(4, 1))
        .addBank("AB", TID_BYTE, Filled(1, 2))
        .addBank("", TID_BYTE, Filled(1, 3));
    TMidasEvent event;
    Load(event, b.build(1, 0, 0, 0));
    // Heap copies of exactly the string's size: ASan reports any read past the NUL.
    auto find = [&](const char* name) -> int {
        std::unique_ptr<char[]> copy(new char[std::strlen(name) + 1]);
        std::strcpy(copy.get(), name);
        void* data = nullptr;
        if (!event.FindBank(copy.get(), nullptr, nullptr, &data)) return 0;
        return *static_cast<std::uint8_t*>(data);
    };
    EXPECT_EQ(find("PMT"), 1);
    EXPECT_EQ(find("AB"), 2);
    EXPECT_EQ(find(""), 3);
    EXPECT_EQ(find("A"), 0);
    EXPECT_EQ(event.FindBank(nullptr, nullptr, nullptr, nullptr), 0);
}

// Every name is four characters, so the list is their concatenation with a NUL at 4 * count.
// Counts lie on both sides of 100, and a second SetBankList must return the same count and the
// same pointer.
TEST(MidasEvent, BankListGrowsBy100Names) {
    for (int count : {0, 1, 100, 101, 250}) {
        SCOPED_TRACE(count);
        EventBuilder b;
        std::string expected;
        for (int i = 0; i < count; ++i) {
            // Zero-padding to three digits keeps every name at four characters for i up to 999.
            const std::string name = "B" +
                                     std::string(i < 10    ? "00"
                                                 : i < 100 ? "0"
                                                           : "") +
                                     std::to_string(i);
            b.addBank(name, TID_BYTE, Bytes{1});
            expected += name;
        }
        TMidasEvent event;
        Load(event, b.build(1, 0, 0, 0));
        EXPECT_EQ(event.SetBankList(), count);
        const char* list = event.GetBankList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(std::string(list), expected);
        EXPECT_EQ(list[4 * count], '\0');
        EXPECT_EQ(event.SetBankList(), count);
        EXPECT_EQ(event.GetBankList(), list); // not rebuilt
    }
}

// Event id 0 gets no bank list even though it holds a bank.
TEST(MidasEvent, NoBankListForEventIdZero) {
    EventBuilder b;
    b.addBank("DATA", TID_BYTE, Bytes{1});
    TMidasEvent event;
    Load(event, b.build(0, 0, 0, 0));
    EXPECT_EQ(event.SetBankList(), 0);
    EXPECT_EQ(event.GetBankList(), nullptr);
}

// The copy constructor, assignment and Copy must each give a separate data buffer and bank list
// with equal contents, header fields included.
TEST(MidasEvent, CopiesOwnTheirData) {
    EventBuilder b;
    b.addBank("DATA", TID_DWORD, Filled(8)).addBank("MORE", TID_BYTE, Filled(3));
    TMidasEvent source;
    Load(source, b.build(7, 3, 42, 99));
    source.SetBankList();

    TMidasEvent constructed(source);
    TMidasEvent assigned;
    assigned = source;
    TMidasEvent copied;
    copied.Copy(source);
    for (TMidasEvent* copy : {&constructed, &assigned, &copied}) {
        EXPECT_EQ(copy->GetEventId(), 7);
        EXPECT_EQ(copy->GetTriggerMask(), 3);
        EXPECT_EQ(copy->GetSerialNumber(), 42u);
        EXPECT_EQ(copy->GetTimeStamp(), 99u);
        ASSERT_EQ(copy->GetDataSize(), source.GetDataSize());
        EXPECT_NE(copy->GetData(), source.GetData());
        EXPECT_EQ(std::memcmp(copy->GetData(), source.GetData(), source.GetDataSize()), 0);
        ASSERT_NE(copy->GetBankList(), nullptr);
        EXPECT_NE(copy->GetBankList(), source.GetBankList());
        EXPECT_STREQ(copy->GetBankList(), "DATAMORE");
        EXPECT_EQ(copy->SetBankList(), 2);
    }
    // Byte 16 is the first data byte of DATA, after the 8-byte bank-list header and 8-byte bank
    // header, so a write there shows the copy does not share the source's buffer.
    source.GetData()[16] = 0x7F;
    EXPECT_NE(constructed.GetData()[16], 0x7F);

    // Self-assignment must keep the existing buffer and bank list.
    char* before = assigned.GetData();
    TMidasEvent& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.GetData(), before);
    EXPECT_STREQ(assigned.GetBankList(), "DATAMORE");

    TMidasEvent empty;
    // Assigning an empty event leaves no data and no bank list.
    assigned = empty;
    EXPECT_EQ(assigned.GetDataSize(), 0u);
    EXPECT_EQ(assigned.GetBankList(), nullptr);
}

TEST(MidasEvent, ClearResetsEverything) {
    EventBuilder b;
    b.addBank("DATA", TID_BYTE, Bytes{1});
    TMidasEvent event;
    Load(event, b.build(7, 3, 42, 99));
    event.SetBankList();
    event.Clear();
    EXPECT_EQ(event.GetEventId(), 0);
    EXPECT_EQ(event.GetSerialNumber(), 0u);
    EXPECT_EQ(event.GetDataSize(), 0u);
    EXPECT_EQ(event.GetBankList(), nullptr);
    EXPECT_EQ(event.GetData(), nullptr);
}

// AllocateData refuses a size outside the good range and refuses when a buffer is already owned.
// SetData also refuses while an owned buffer exists, and on a fresh event refuses size 0, an
// oversize or a null pointer, leaving the size at 0.
TEST(MidasEvent, DataContractViolationsAreRefused) {
    TMidasEvent event;
    event.GetEventHeader()->fDataSize = 0;
    EXPECT_FALSE(event.AllocateData());
    event.GetEventHeader()->fDataSize = 524288001;
    EXPECT_FALSE(event.AllocateData());
    EXPECT_EQ(event.GetData(), nullptr);

    event.GetEventHeader()->fDataSize = 16;
    ASSERT_TRUE(event.AllocateData());
    char* owned = event.GetData();
    ASSERT_NE(owned, nullptr);
    EXPECT_FALSE(event.AllocateData()); // owns a buffer already
    EXPECT_EQ(event.GetData(), owned);
    char outside[16] = {};
    EXPECT_FALSE(event.SetData(sizeof outside, outside)); // would leak the owned buffer
    EXPECT_EQ(event.GetData(), owned);

    TMidasEvent borrowing;
    EXPECT_FALSE(borrowing.SetData(0, outside));
    EXPECT_FALSE(borrowing.SetData(524288001, outside));
    EXPECT_FALSE(borrowing.SetData(16, nullptr));
    EXPECT_EQ(borrowing.GetDataSize(), 0u);

    EventBuilder b;
    b.addBank("DATA", TID_DWORD, Filled(4));
    // Valid bank data given to SetData are used in place: GetData returns the caller's pointer.
    Bytes data = b.buildData();
    ASSERT_TRUE(
        borrowing.SetData(static_cast<std::uint32_t>(data.size()), reinterpret_cast<char*>(data.data())));
    EXPECT_EQ(borrowing.GetDataSize(), data.size());
    EXPECT_EQ(borrowing.GetData(), reinterpret_cast<char*>(data.data()));
    EXPECT_EQ(borrowing.LocateBank(nullptr, "DATA", nullptr), 1);
    borrowing.Clear(); // must not free the caller's buffer
    // buildData without an order gives host order, so SetData leaves the bytes as built, and after
    // Clear the vector must still match a fresh build.
    EXPECT_EQ(data[0], b.buildData()[0]);
}

// Each field is reversed within its own width: two bytes for id and mask, four for serial number,
// time stamp and data size.
TEST(MidasEvent, SwapsTheEventHeader) {
    TMidasEvent event;
    *event.GetEventHeader() = EventHeader_t{0x0102, 0x0304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    event.SwapBytesEventHeader();
    EXPECT_EQ(event.GetEventId(), 0x0201);
    EXPECT_EQ(event.GetTriggerMask(), 0x0403);
    EXPECT_EQ(event.GetSerialNumber(), 0x08070605u);
    EXPECT_EQ(event.GetTimeStamp(), 0x0C0B0A09u);
    EXPECT_EQ(event.GetDataSize(), 0x100F0E0Du);
}

namespace {

// An event with banks of every kind of element size, odd lengths included.
EventBuilder MixedBanks(bool bank32) {
    // The odd lengths of 7, 3, 5 and 9 bytes leave different padding after their banks, so a swap
    // must step over each one exactly.
    EventBuilder b(bank32);
    b.addBank("BYTE", TID_BYTE, Filled(7))
        .addBank("CHAR", TID_CHAR, Filled(3))
        .addBank("WORD", TID_WORD, Filled(6))
        .addBank("SHRT", TID_SHORT, Filled(2))
        .addBank("DWRD", TID_DWORD, Filled(12))
        .addBank("INT_", TID_INT, Filled(4))
        .addBank("BOOL", TID_BOOL, Filled(4))
        .addBank("FLT_", TID_FLOAT, Filled(8))
        .addBank("DBL_", TID_DOUBLE, Filled(24))
        .addBank("STR_", TID_STRING, Filled(5))
        .addBank("STRC", TID_STRUCT, Filled(9));
    return b;
}

} // namespace

TEST(MidasEvent, SwapBytesConvertsForeignOrderToHostOrder) {
    for (bool bank32 : {false, true}) {
        SCOPED_TRACE(bank32 ? "32-bit" : "16-bit");
        const EventBuilder b = MixedBanks(bank32);
        // Little-endian is taken as host order, so the big-endian build is the foreign one.
        const Bytes host = b.buildData(ByteOrder::Little);
        Bytes foreign = b.buildData(ByteOrder::Big);
        ASSERT_NE(host, foreign);

        TMidasEvent event;
        event.GetEventHeader()->fEventId = 1;
        // SetData detects the foreign order and swaps the borrowed buffer in place, which is why
        // foreign equals host afterwards.
        ASSERT_TRUE(event.SetData(static_cast<std::uint32_t>(foreign.size()),
                                  reinterpret_cast<char*>(foreign.data())));
        EXPECT_FALSE(event.IsCorrupt());
        EXPECT_EQ(foreign, host);
        EXPECT_EQ(event.IsBank32(), bank32);
        EXPECT_EQ(event.SwapBytes(false), 0); // now in host order: nothing more to do

        // A whole foreign-order event, as a big-endian host reads it: header first, then banks.
        const Bytes whole = b.build(1, 0, 0, 0, ByteOrder::Big);
        TMidasEvent owned;
        // A whole foreign event needs its header swapped first so the data size is readable; only
        // then does GetData provide a buffer of that size.
        std::memcpy(owned.GetEventHeader(), whole.data(), sizeof(EventHeader_t));
        owned.SwapBytesEventHeader();
        ASSERT_EQ(owned.GetDataSize(), host.size());
        ASSERT_NE(owned.GetData(), nullptr);
        std::memcpy(owned.GetData(), whole.data() + sizeof(EventHeader_t), host.size());
        // Here SwapBytes itself converts the banks, returns 1, and leaves bytes equal to the host
        // build.
        EXPECT_EQ(owned.SwapBytes(false), 1);
        EXPECT_EQ(std::memcmp(owned.GetData(), host.data(), host.size()), 0);
    }
}

// Dropping the last 4 bytes removes LAST's padding. The exactly sized copy exposes any access past
// the data, the swapped bytes must match the host build, and LAST holds 3 dwords.
TEST(MidasEvent, SwapBytesConvertsALastBankWithoutPadding) {
    EventBuilder b;
    b.addBank("WORD", TID_WORD, Filled(6)).addBank("LAST", TID_DWORD, Filled(12));
    Bytes host = b.buildData(ByteOrder::Little);
    Bytes foreign = b.buildData(ByteOrder::Big);
    host.resize(host.size() - 4);
    foreign.resize(foreign.size() - 4);
    std::unique_ptr<char[]> exact(new char[foreign.size()]);
    std::memcpy(exact.get(), foreign.data(), foreign.size());
    TMidasEvent event;
    event.GetEventHeader()->fEventId = 1;
    ASSERT_TRUE(event.SetData(static_cast<std::uint32_t>(foreign.size()), exact.get()));
    EXPECT_EQ(std::memcmp(exact.get(), host.data(), host.size()), 0);
    EXPECT_EQ(event.LocateBank(nullptr, "LAST", nullptr), 3);
}

// SwapBytes returns 0 for bank data already in host order and 1 for every other case here. In none
// of them may it change the bytes or mark the event corrupt: text data, begin-of-run, end-of-run
// and message events, a bank-list size that reversed exceeds the data, and data shorter than a
// bank-list header, even when forced.
TEST(MidasEvent, SwapBytesLeavesHostOrderAndNonBankDataAlone) {
    const Bytes banks = MixedBanks(false).buildData(ByteOrder::Big);
    const std::string xml = "<?xml version=\"1.0\"?><odb></odb>";
    const std::string lmx = "mx?<l version ...................";
    const std::string json = "{\n  \"Experiment\" : { \"Name\" : \"x\" }\n}";
    struct Case {
        const char* what;
        std::uint16_t id;
        Bytes data;
        bool force;
        int result;
    };
    Bytes implausible = banks;
    PutU32(implausible, 0, 0x00100000); // reversed: 4096, more than the data area + 100
    const std::vector<Case> cases = {
        {"host order", 1, MixedBanks(false).buildData(), false, 0},
        {"host order 32-bit", 1, MixedBanks(true).buildData(), false, 0},
        {"XML text", 1, Bytes(xml.begin(), xml.end()), false, 1},
        {"XML text reversed", 1, Bytes(lmx.begin(), lmx.end()), true, 1},
        {"JSON begin of run", EVENTID_BOR, Bytes(json.begin(), json.end()), false, 1},
        {"JSON end of run forced", EVENTID_EOR, Bytes(json.begin(), json.end()), true, 1},
        {"foreign banks in a begin-of-run event", EVENTID_BOR, banks, false, 1},
        {"foreign banks in a message event", EVENTID_MESSAGE, banks, true, 1},
        {"implausible bank-list size", 1, implausible, false, 1},
        {"shorter than a bank-list header", 1, Bytes{1, 2, 3, 4}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMidasEvent event;
        Load(event, WithHeader(c.data, c.id));
        EXPECT_EQ(event.SwapBytes(c.force), c.result);
        EXPECT_EQ(std::memcmp(event.GetData(), c.data.data(), c.data.size()), 0);
        EXPECT_FALSE(event.IsCorrupt());
    }
}

// Once a swap meets a bank size that does not fit, SetData fails and marks the event corrupt.
// Lookups, walks and SetBankList then find nothing, Print says why, and Clear lifts the mark.
TEST(MidasEvent, SwapBytesStopsAtACorruptBankAndMarksTheEvent) {
    struct Case {
        const char* what;
        bool bank32;
        std::function<void(Bytes&)> corrupt; // on the big-endian data area
    };
    // Foreign-order data area: A (5 bytes) at 8, B (12 bytes) after it.
    const std::vector<Case> cases = {
        {"second 16-bit size past the end", false, [](Bytes& d) { d[24 + 6] = 0x01; }},
        {"first 32-bit size huge", true, [](Bytes& d) { d[8 + 8] = 0x7F; }},
        {"32-bit size that wraps", true,
         [](Bytes& d) {
             // In 32-bit layout B starts at 8 + 12 + 8 = 28; setting the three high bytes of its
             // big-endian size to 0xFF gives a size near 2^32 that wraps when added to the offset.
             d[28 + 8] = 0xFF;
             d[28 + 9] = 0xFF;
             d[28 + 10] = 0xFF;
         }},
        {"bank list announces more than the data hold", false, [](Bytes& d) { d.resize(d.size() - 12); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventBuilder b(c.bank32);
        // A's 5 bytes pad to 8, so in 16-bit layout B starts at 24, and setting the high byte of
        // its big-endian size makes it at least 256 bytes. Cutting 12 bytes from the end leaves
        // the bank list announcing more than remains.
        b.addBank("AAAA", TID_DWORD, Filled(5)).addBank("BBBB", TID_DWORD, Filled(12));
        Bytes data = b.buildData(ByteOrder::Big);
        c.corrupt(data);
        // Exactly sized heap copy so that ASan sees any access past the data area.
        std::unique_ptr<char[]> exact(new char[data.size()]);
        std::memcpy(exact.get(), data.data(), data.size());
        TMidasEvent event;
        event.GetEventHeader()->fEventId = 1;
        EXPECT_FALSE(event.SetData(static_cast<std::uint32_t>(data.size()), exact.get()));
        EXPECT_TRUE(event.IsCorrupt());
        EXPECT_EQ(event.FindBank("AAAA", nullptr, nullptr, nullptr), 0);
        EXPECT_TRUE(WalkNames(event).empty());
        EXPECT_EQ(event.SetBankList(), 0);
        const std::string out = pftest::StdoutOf([&] { event.Print("a"); });
        EXPECT_NE(out.find("TMidasEvent::Print: Corrupt bank data, banks not shown\n"), std::string::npos);
        event.Clear();
        EXPECT_FALSE(event.IsCorrupt());
    }
}

// The printed time text follows the TZ setting, so SetUp forces UTC and TearDown restores the
// earlier TZ, or removes it if it was unset; tzset makes each change take effect.
class MidasEventPrint : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? std::make_unique<std::string>(tz) : nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (savedTz_)
            setenv("TZ", savedTz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Builds the expected header lines, with serial number and data size right-aligned in 8
    // columns.
    static std::string Header(int id, int mask, int serial, int size) {
        char text[512];
        std::snprintf(
            text, sizeof text,
            "Event start:\n  event id:       0x%04x\n  trigger mask:   0x%04x\n  serial number:%8d\n"
            "  time stamp:     1700000000, Tue Nov 14 22:13:20 2023\n  data size:    %8d\n",
            id, mask, serial, size);
        return text;
    }

private:
    std::unique_ptr<std::string> savedTz_;
};

// With a non-empty argument Print writes element values: DWORDs ten per line, WORDs as four hex
// digits, floats and doubles in decimal, and for type 7 only a notice. With an empty or null
// argument it prints just the bank lines.
TEST_F(MidasEventPrint, AllElementsOfTheKnownTypes) {
    std::vector<std::uint32_t> dwords;
    for (std::uint32_t i = 0; i < 12; ++i) dwords.push_back(0xA0000000u + i);
    const std::vector<std::uint16_t> words = {0x1, 0xBEEF, 0xFFFF};
    const std::vector<float> floats = {1.5f, -0.1f};
    const std::vector<double> doubles = {3.141592653589793, 1e-300};
    const std::vector<std::int32_t> ints = {-1};
    EventBuilder b;
    b.addBank("DWRD", TID_DWORD, dwords)
        .addBank("WORD", TID_WORD, words)
        .addBank("FLT0", TID_FLOAT, floats)
        .addBank("DBL0", TID_DOUBLE, doubles)
        .addBank("INT0", TID_INT, ints);
    const Bytes bytes = midaswriter::MakeEvent(0x0001, 0x0010, 1234, 1700000000, b.buildData());
    TMidasEvent event;
    Load(event, bytes);
    // Print shows banks only after SetBankList; without it, a notice is printed instead, as the
    // next test shows.
    ASSERT_EQ(event.SetBankList(), 5);

    const std::string expected =
        Header(1, 0x10, 1234, static_cast<int>(bytes.size() - 16)) +
        "Banks: DWRDWORDFLT0DBL0INT0\n"
        "Bank DWRD, length     12, type  6\n"
        "0xa0000000 0xa0000001 0xa0000002 0xa0000003 0xa0000004 0xa0000005 0xa0000006 0xa0000007 0xa0000008 "
        "0xa0000009\n0xa000000a 0xa000000b \n"
        "Bank WORD, length      3, type  4\n"
        "0x0001 0xbeef 0xffff \n"
        "Bank FLT0, length      2, type  9\n"
        "1.5 -0.1 \n"
        "Bank DBL0, length      2, type 10\n"
        "3.141592653589793 1e-300 \n"
        "Bank INT0, length      1, type  7\n"
        "TMidasEvent::Print: Do not know how to print bank of type 7\n";
    EXPECT_EQ(pftest::StdoutOf([&] { event.Print("a"); }), expected);

    const std::string namesOnly = Header(1, 0x10, 1234, static_cast<int>(bytes.size() - 16)) +
                                  "Banks: DWRDWORDFLT0DBL0INT0\n"
                                  "Bank DWRD, length     12, type  6\n"
                                  "Bank WORD, length      3, type  4\n"
                                  "Bank FLT0, length      2, type  9\n"
                                  "Bank DBL0, length      2, type 10\n"
                                  "Bank INT0, length      1, type  7\n";
    EXPECT_EQ(pftest::StdoutOf([&] { event.Print(""); }), namesOnly);
    EXPECT_EQ(pftest::StdoutOf([&] { event.Print(nullptr); }), namesOnly);
}

// Begin- and end-of-run events print the run number given to MakeRunEvent, which also appears as
// serial number, in place of banks. An ordinary event without a bank list prints the SetBankList
// notice. The mask 0x494d is the one MakeRunEvent writes.
TEST_F(MidasEventPrint, RunEventsAndMissingBankList) {
    struct Case {
        std::uint16_t id;
        const char* tail;
    };
    const Case cases[] = {
        {EVENTID_BOR, "Begin of run 626\n"},
        {EVENTID_EOR, "End of run 626\n"},
        {1, "TMidasEvent::Print: Use SetBankList() before Print() to print bank data\n"},
    };
    for (const Case& c : cases) {
        const Bytes bytes = midaswriter::MakeRunEvent(c.id, 626, 1700000000, "<?xml?>");
        TMidasEvent event;
        Load(event, bytes);
        EXPECT_EQ(pftest::StdoutOf([&] { event.Print("a"); }), Header(c.id, 0x494d, 626, 8) + c.tail);
    }
}

// Names shorter than four characters are printed as four raw bytes, NULs included, so the expected
// strings are built with explicit lengths. Only the tail is compared, because the header is
// checked elsewhere.
TEST_F(MidasEventPrint, NulPaddedNamesKeepTheWholeList) {
    EventBuilder b;
    b.addBank("PMT", TID_WORD, std::vector<std::uint16_t>{7})
        .addBank("PPS", TID_WORD, std::vector<std::uint16_t>{8});
    TMidasEvent event;
    Load(event, b.build(1, 0, 1234, 1700000000));
    ASSERT_EQ(event.SetBankList(), 2);
    const std::string out = pftest::StdoutOf([&] { event.Print("a"); });
    const std::string tail = std::string("Banks: PMT\0PPS\0\n", 16) +
                             std::string("Bank PMT\0, length      1, type  4\n", 34) + "0x0007 \n" +
                             std::string("Bank PPS\0, length      1, type  4\n", 34) + "0x0008 \n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

/*
 * Holds one event: a header and a data area that is either owned and malloc'ed (fAllocatedByUs) or
 * borrowed from the caller through SetData. Owned buffers are recycled: ClearKeepingBuffer keeps
 * the larger of the data buffer and a spare, and ReserveData takes the spare back or grows with
 * realloc so that bytes already read survive. Iterate walks the banks, checking each header
 * against DataLength and the bank area size, and FindBank, SetBankList and Print build on it.
 * SwapBytes converts bank data stored in the other byte order and marks the event corrupt when a
 * bank does not fit.
 */
#include <pulseflow/midas/TMidasEvent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

// Bank headers inside the data area are read and written with memcpy: a data area handed to
// SetData() may sit at any address, and 32-bit bank headers are only 4-byte aligned.
namespace {

// Reads a T from a possibly unaligned address by copying its bytes.
template <class T> T Load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Only whole units in [begin, end) are reversed; a trailing part shorter than a unit stays as it
// is, so of 10 bytes in units of 4, bytes 8 and 9 are untouched.
void ReverseUnits(char* begin, char* end, std::size_t unit) {
    for (char* p = begin; p + unit <= end; p += unit) std::reverse(p, p + unit);
}

template <class T> void ReverseField(char* p) {
    ReverseUnits(p, p + sizeof(T), sizeof(T));
}

// Example: 0x11223344 becomes 0x44332211.
std::uint32_t Reversed32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Banks are spaced in multiples of 8: 13 gives 16, 16 stays 16, 0 stays 0.
constexpr std::uint64_t Align8(std::uint64_t n) {
    return (n + 7) & ~std::uint64_t{7};
}

// The size field's declared type, so one template reads sizes of either bank layout at their own
// width.
template <class BankT> using SizeField = decltype(BankT::fDataSize);

// Data size of the bank whose header starts `pos` bytes into `data`.
template <class BankT> std::uint32_t BankSize(const char* data, std::uint64_t pos) {
    return Load<SizeField<BankT>>(data + pos + offsetof(BankT, fDataSize));
}

// SwapBytes leaves events with these ids unconverted.
bool IsRunOrMessageEvent(std::uint16_t id) {
    return id == EVENTID_BOR || id == EVENTID_EOR || id == EVENTID_MESSAGE;
}

// Grows a malloc'ed buffer by `step` bytes; keeps the old one when that fails.
bool Grow(char*& buffer, std::size_t& capacity, std::size_t step) {
    char* grown = static_cast<char*>(std::realloc(buffer, capacity + step));
    if (!grown) return false;
    buffer = grown;
    capacity += step;
    return true;
}

// One element of a full printout, with the character that follows it: the unsigned types in
// hexadecimal, the floating types with all their digits. Other element types are not printed.
void PrintElement(std::uint16_t v, char after) {
    std::printf("0x%04x%c", v, after);
}
void PrintElement(std::uint32_t v, char after) {
    std::printf("0x%08x%c", v, after);
}
void PrintElement(float v, char after) {
    std::printf("%.8g%c", static_cast<double>(v), after);
}
void PrintElement(double v, char after) {
    std::printf("%.16g%c", v, after);
}
// The element types Print can show; banks of any other type get a message instead.
template <class T>
constexpr bool kPrinted = std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                          std::is_same_v<T, float> || std::is_same_v<T, double>;

} // namespace

// Only the low byte of type selects the name; a type that midas::TypeName does not know yields
// "UNKNOWN".
const char* TidName(std::uint32_t type) {
    const char* name = midas::TypeName(type & 0xFFu);
    return name ? name : "UNKNOWN";
}

TMidasEvent::TMidasEvent()
    : fEventHeader{}, fData(nullptr), fBanksN(0), fBankList(nullptr), fAllocatedByUs(false) {}

TMidasEvent::TMidasEvent(const TMidasEvent& other) : TMidasEvent() {
    Copy(other);
}

TMidasEvent& TMidasEvent::operator=(const TMidasEvent& other) {
    Copy(other);
    return *this;
}

TMidasEvent::~TMidasEvent() {
    Clear();
}

// The copy always owns its data, also when other borrowed its data through SetData, and holds only
// other's DataLength bytes. When malloc fails the copy keeps the header but has no data and no
// bank list; the spare buffer is never copied.
void TMidasEvent::Copy(const TMidasEvent& other) {
    if (&other == this) return;
    Clear();
    fEventHeader = other.fEventHeader;
    fCorrupt = other.fCorrupt;
    const std::uint32_t length = other.DataLength();
    if (length > 0) {
        fData = static_cast<char*>(std::malloc(length));
        if (fData) {
            std::memcpy(fData, other.fData, length);
            fAllocatedByUs = true;
            fDataCapacity = fAllocated = length;
        }
    }
    if (other.fBankList && fData) {
        // The list holds 4 bytes per name plus the closing NUL.
        const std::size_t bytes = 4 * static_cast<std::size_t>(other.fBanksN) + 1;
        fBankList = static_cast<char*>(std::malloc(bytes));
        if (fBankList) {
            std::memcpy(fBankList, other.fBankList, bytes);
            fBanksN = other.fBanksN;
        }
    }
}

void TMidasEvent::FreeBankList() {
    std::free(fBankList);
    fBankList = nullptr;
    fBanksN = 0;
}

void TMidasEvent::Clear() {
    ClearKeepingBuffer();
    std::free(fSpare);
    fSpare = nullptr;
    fSpareBytes = 0;
}

// Data borrowed through SetData is dropped here but never freed.
void TMidasEvent::ClearKeepingBuffer() {
    FreeBankList();
    if (fAllocatedByUs) {
        // The larger of the two is kept.
        if (fAllocated > fSpareBytes) {
            std::swap(fSpare, fData);
            fSpareBytes = fAllocated;
        }
        // With a 2 MiB data buffer and a 1 MiB spare, the swap makes the 2 MiB buffer the spare
        // and this frees the 1 MiB one; otherwise the data buffer itself is freed.
        std::free(fData);
    }
    fData = nullptr;
    fAllocatedByUs = false;
    fDataCapacity = 0;
    fAllocated = 0;
    fCorrupt = false;
    // A zeroed header makes IsGoodSize false until a new header is read.
    fEventHeader = EventHeader_t{};
}

bool TMidasEvent::IsGoodSize() const {
    return fEventHeader.fDataSize >= 1 && fEventHeader.fDataSize <= MIDAS_MAX_EVENT_SIZE;
}

// The capacity can be below the header's size while Read is still growing the buffer, so only
// bytes actually held count.
std::uint32_t TMidasEvent::DataLength() const {
    return fData ? std::min(fEventHeader.fDataSize, fDataCapacity) : 0;
}

// Reads the flags word of the bank list header; data shorter than that header counts as not
// 32-bit.
bool TMidasEvent::IsBank32() const {
    if (DataLength() < sizeof(BankHeader_t)) return false;
    return (Load<std::uint32_t>(fData + offsetof(BankHeader_t, fFlags)) & BANK_FLAG_32BIT) != 0;
}

// Can still return null when the header size is out of range or malloc fails.
char* TMidasEvent::GetData() {
    if (!fData) AllocateData();
    return fData;
}

// Refuses when the event already owns data; borrowed data is replaced without being freed. The
// bank list is freed because its names came from the old data.
bool TMidasEvent::AllocateData() {
    if (fAllocatedByUs || !IsGoodSize()) return false;
    char* buffer = static_cast<char*>(std::malloc(fEventHeader.fDataSize));
    if (!buffer) return false;
    FreeBankList();
    fData = buffer;
    fAllocatedByUs = true;
    fDataCapacity = fAllocated = fEventHeader.fDataSize;
    fCorrupt = false;
    return true;
}

// Refuses borrowed data and invalid header sizes. The request is clamped to between 1 and the
// header's size, so with a 3 MiB header a 5 MiB request gives 3 MiB.
char* TMidasEvent::ReserveData(std::uint32_t bytes) {
    if ((fData && !fAllocatedByUs) || !IsGoodSize()) return nullptr;
    bytes = std::max<std::uint32_t>(1, std::min(bytes, fEventHeader.fDataSize));
    // An unchanged capacity keeps both the buffer and the bank list.
    if (fData && bytes == fDataCapacity) return fData;
    if (!fData && fSpare && bytes <= fSpareBytes) {
        fData = fSpare;
        fAllocated = fSpareBytes;
        fSpare = nullptr;
        fSpareBytes = 0;
    } else if (!fData || bytes > fAllocated) {
        // realloc keeps the bytes already in the buffer, which Read relies on when it appends
        // after them; a request within fAllocated keeps the larger buffer and only lowers
        // fDataCapacity.
        char* buffer = static_cast<char*>(std::realloc(fData, bytes));
        if (!buffer) return nullptr;
        fData = buffer;
        fAllocated = bytes;
    }
    FreeBankList();
    fAllocatedByUs = true;
    fDataCapacity = bytes;
    fCorrupt = false;
    return fData;
}

// The caller keeps ownership of data, which must outlive its use by this event, and size replaces
// the header's size. Returns false when the event owns data, the size is out of range, or byte
// swapping finds a bank that does not fit.
bool TMidasEvent::SetData(std::uint32_t size, char* data) {
    if (fAllocatedByUs || !data || size < 1 || size > MIDAS_MAX_EVENT_SIZE) return false;
    FreeBankList();
    fEventHeader.fDataSize = size;
    fData = data;
    fDataCapacity = size;
    fCorrupt = false;
    return SwapBytes(false) >= 0;
}

// Returns the data size of the next bank and points bank and data at it; a null *bank starts at
// the first bank, just after the bank list header. A zero-size bank also returns 0, so callers
// test *bank rather than the result.
template <class BankT> int TMidasEvent::Iterate(BankT** bank, char** data) const {
    if (!bank || !data) return 0;
    const std::uint64_t length = DataLength();
    std::uint64_t pos = sizeof(BankHeader_t);
    bool ok = !fCorrupt && length >= sizeof(BankHeader_t);
    if (ok && *bank) {
        // Continue after the caller's bank, which must be a header inside this data area.
        const auto base = reinterpret_cast<std::uintptr_t>(fData);
        const auto at = reinterpret_cast<std::uintptr_t>(*bank);
        ok = at >= base + sizeof(BankHeader_t) && at - base + sizeof(BankT) <= length;
        // The next bank follows the current header and its data rounded up to 8: a bank at offset
        // p with 13 data bytes is followed by one at p + sizeof(BankT) + 16.
        if (ok) pos = (at - base) + sizeof(BankT) + Align8(BankSize<BankT>(fData, at - base));
    }
    if (ok) {
        // The first 32-bit word of the data is the size of the bank area after the list header; no
        // bank starting at or past its end is returned.
        const std::uint64_t areaEnd = sizeof(BankHeader_t) + std::uint64_t{Load<std::uint32_t>(fData)};
        ok = pos < areaEnd && pos + sizeof(BankT) <= length &&
             pos + sizeof(BankT) + BankSize<BankT>(fData, pos) <= length;
    }
    if (!ok) {
        *bank = nullptr;
        *data = nullptr;
        return 0;
    }
    *bank = reinterpret_cast<BankT*>(fData + pos);
    *data = fData + pos + sizeof(BankT);
    return static_cast<int>(BankSize<BankT>(fData, pos));
}

int TMidasEvent::IterateBank(Bank_t** bank, char** data) const {
    return Iterate(bank, data);
}

int TMidasEvent::IterateBank32(Bank32_t** bank, char** data) const {
    return Iterate(bank, data);
}

int TMidasEvent::FindBank(const char* name, int* length, int* type, void** data) const {
    if (data) *data = nullptr;
    if (!name) return 0;
    char wanted[4] = {0, 0, 0, 0};
    // Shorter names are NUL-padded and longer ones cut to 4 characters: "PMT" is searched as P, M,
    // T, NUL.
    for (int i = 0; i < 4 && name[i] != '\0'; ++i) wanted[i] = name[i];
    return FindExact(wanted, length, type, data);
}

// Returns 1 for the first bank whose 4 name bytes equal wanted, reading headers as Bank32_t or
// Bank_t according to IsBank32.
int TMidasEvent::FindExact(const char* wanted, int* length, int* type, void** data) const {
    if (data) *data = nullptr;
    auto search = [&](auto* bank) -> int {
        using BankT = std::remove_pointer_t<decltype(bank)>;
        char* bankData = nullptr;
        while (Iterate<BankT>(&bank, &bankData), bank) {
            const char* header = reinterpret_cast<const char*>(bank);
            if (std::memcmp(header, wanted, 4) != 0) continue;
            const std::uint32_t bankType = Load<decltype(BankT::fType)>(header + offsetof(BankT, fType));
            const std::uint32_t bankSize = Load<SizeField<BankT>>(header + offsetof(BankT, fDataSize));
            const int elementSize = TidSize(bankType);
            if (data) *data = bankData;
            // The length is in elements when TidSize knows the type, so 40 bytes of a 4-byte type
            // give 10; otherwise it stays in bytes.
            if (length) *length = static_cast<int>(elementSize ? bankSize / elementSize : bankSize);
            if (type) *type = static_cast<int>(bankType);
            return 1;
        }
        return 0;
    };
    return IsBank32() ? search(static_cast<Bank32_t*>(nullptr)) : search(static_cast<Bank_t*>(nullptr));
}

// The first argument is ignored; a missing bank gives length 0 and a null data pointer.
int TMidasEvent::LocateBank(const void*, const char* name, void** data) const {
    int length = 0;
    void* found = nullptr;
    if (!FindBank(name, &length, nullptr, &found)) length = 0;
    if (data) *data = found;
    return length;
}

// An event id of 0 gives 0, and a list once built is returned as it is until FreeBankList drops
// it.
int TMidasEvent::SetBankList() {
    if (fEventHeader.fEventId == 0) return 0;
    if (fBankList) return fBanksN;

    char* list = nullptr;
    std::size_t capacity = 0;
    std::size_t count = 0;
    auto collect = [&](auto* bank) -> bool {
        using BankT = std::remove_pointer_t<decltype(bank)>;
        char* bankData = nullptr;
        while (Iterate<BankT>(&bank, &bankData), bank) {
            // The list grows 400 bytes, room for 100 names, at a time.
            if (4 * count >= capacity && !Grow(list, capacity, 400)) return false;
            std::memcpy(list + 4 * count, reinterpret_cast<const char*>(bank), 4);
            ++count;
        }
        // Room for the closing NUL, also when the names fill the buffer exactly.
        return 4 * count < capacity || Grow(list, capacity, 400);
    };
    const bool ok =
        IsBank32() ? collect(static_cast<Bank32_t*>(nullptr)) : collect(static_cast<Bank_t*>(nullptr));
    // On allocation failure the partial list is dropped and the count is 0.
    if (!ok) {
        std::free(list);
        fBanksN = 0;
        return 0;
    }
    list[4 * count] = '\0';
    fBankList = list;
    fBanksN = static_cast<int>(count);
    return fBanksN;
}

// Each header field is reversed in place at its own width.
void TMidasEvent::SwapBytesEventHeader() {
    char* h = reinterpret_cast<char*>(&fEventHeader);
    ReverseField<std::uint16_t>(h + offsetof(EventHeader_t, fEventId));
    ReverseField<std::uint16_t>(h + offsetof(EventHeader_t, fTriggerMask));
    ReverseField<std::uint32_t>(h + offsetof(EventHeader_t, fSerialNumber));
    ReverseField<std::uint32_t>(h + offsetof(EventHeader_t, fTimeStamp));
    ReverseField<std::uint32_t>(h + offsetof(EventHeader_t, fDataSize));
}

namespace {

// Converts the banks of a bank area whose list header is already in host order. Returns false
// at the first bank that does not lie wholly inside the data area.
template <class BankT> bool SwapBanks(char* data, std::uint64_t length, std::uint64_t areaEnd) {
    using TypeT = decltype(BankT::fType);
    using SizeT = SizeField<BankT>;
    for (std::uint64_t pos = sizeof(BankHeader_t); pos < areaEnd;) {
        if (pos + sizeof(BankT) > length) return false;
        char* header = data + pos;
        // Type and size are reversed first, since the size must be in host order before it can
        // bound the bank.
        ReverseField<TypeT>(header + offsetof(BankT, fType));
        ReverseField<SizeT>(header + offsetof(BankT, fDataSize));
        const std::uint64_t size = Load<SizeT>(header + offsetof(BankT, fDataSize));
        const std::uint64_t start = pos + sizeof(BankT);
        // A bank whose data would pass the end of the data area stops the walk; banks before it
        // stay converted.
        if (size >= length + 100 || start + size > length) return false;
        const std::uint64_t next = start + Align8(size);
        const auto unit =
            static_cast<std::size_t>(midas::SwapUnit(Load<TypeT>(header + offsetof(BankT, fType)) & 0xFFFFu));
        // Data is reversed in units chosen by the low 16 bits of the type, padding up to the next
        // bank included but nothing past the data area.
        if (unit > 1) ReverseUnits(data + start, data + std::min(next, length), unit);
        pos = next;
    }
    return true;
}

} // namespace

// Returns 0 when the data already looks host-ordered, 1 when it was converted or left alone as not
// bank data, and -1 when a bank does not fit, which also marks the event corrupt so that Iterate
// yields nothing.
int TMidasEvent::SwapBytes(bool force) {
    const std::uint64_t length = DataLength();
    if (length < sizeof(BankHeader_t)) return 1;
    const std::uint32_t flags = Load<std::uint32_t>(fData + offsetof(BankHeader_t, fFlags));
    // A flags word no greater than 0xFFFF is taken as host order: flags 0x00000011 stored in the
    // other order read as 0x11000000. force skips this test.
    if (flags <= 0xFFFF && !force) return 0;
    if (IsRunOrMessageEvent(fEventHeader.fEventId)) return 1;
    const std::uint32_t head = Load<std::uint32_t>(fData);
    if (head == 0x6D783F3C || head == 0x3C3F786D) return 1;
    // When the reversed area size would pass the end of the data, the data is not treated as
    // swapped banks.
    if (Reversed32(head) > length + 100) return 1;

    // The list header is converted first, since its flags choose the bank layout and its size
    // bounds the walk.
    ReverseField<std::uint32_t>(fData + offsetof(BankHeader_t, fDataSize));
    ReverseField<std::uint32_t>(fData + offsetof(BankHeader_t, fFlags));
    FreeBankList();
    const std::uint64_t areaEnd = sizeof(BankHeader_t) + std::uint64_t{Load<std::uint32_t>(fData)};
    const bool ok =
        IsBank32() ? SwapBanks<Bank32_t>(fData, length, areaEnd) : SwapBanks<Bank_t>(fData, length, areaEnd);
    if (!ok) {
        fCorrupt = true;
        return -1;
    }
    return 1;
}

// Prints the header and, for events other than begin and end of run, the banks listed by
// SetBankList; an option starting with 'a' also prints each bank's elements.
void TMidasEvent::Print(const char* option) const {
    std::printf("Event start:\n");
    std::printf("  event id:       0x%04x\n", fEventHeader.fEventId);
    std::printf("  trigger mask:   0x%04x\n", fEventHeader.fTriggerMask);
    std::printf("  serial number:%8d\n", static_cast<int>(fEventHeader.fSerialNumber));
    const std::time_t stamp = fEventHeader.fTimeStamp;
    char calendar[64];
    // When ctime_r fails, an empty line stands in for the calendar text.
    if (!ctime_r(&stamp, calendar)) std::strcpy(calendar, "\n");
    std::printf("  time stamp:     %d, %s", static_cast<int>(fEventHeader.fTimeStamp), calendar);
    std::printf("  data size:    %8d\n", static_cast<int>(fEventHeader.fDataSize));

    if (fEventHeader.fEventId == EVENTID_BOR) {
        std::printf("Begin of run %d\n", static_cast<int>(fEventHeader.fSerialNumber));
        return;
    }
    if (fEventHeader.fEventId == EVENTID_EOR) {
        std::printf("End of run %d\n", static_cast<int>(fEventHeader.fSerialNumber));
        return;
    }
    if (fCorrupt) {
        std::printf("TMidasEvent::Print: Corrupt bank data, banks not shown\n");
        return;
    }
    // Print uses the list built by SetBankList and never builds it itself.
    if (fBanksN < 1 || !fBankList) {
        std::printf("TMidasEvent::Print: Use SetBankList() before Print() to print bank data\n");
        return;
    }

    // The list is written whole: NUL-padded names ("PMT\0") would cut a %s short.
    std::printf("Banks: ");
    std::fwrite(fBankList, 1, 4 * static_cast<std::size_t>(fBanksN), stdout);
    std::printf("\n");

    const bool all = option && option[0] == 'a';
    for (int i = 0; i < fBanksN; ++i) {
        const char* name = fBankList + 4 * i;
        int length = 0;
        int type = 0;
        void* data = nullptr;
        // Each name is looked up again, so banks sharing a name all show the first one's length,
        // type and data.
        const bool found = FindExact(name, &length, &type, &data) == 1;
        if (!found) length = type = 0;
        std::printf("Bank %c%c%c%c, length %6d, type %2d\n", name[0], name[1], name[2], name[3], length,
                    type);
        if (!found || !all) continue;

        const char* bytes = static_cast<const char*>(data);
        // Ten elements per line: the elements at j = 9, 19, and so on end a line.
        auto separator = [](int j) { return j % 10 == 9 ? '\n' : ' '; };
        bool printed = false;
        midas::VisitType(static_cast<std::uint32_t>(type), [&](const auto& e) {
            using T = typename std::decay_t<decltype(e)>::type;
            if constexpr (kPrinted<T>) {
                for (int j = 0; j < length; ++j) PrintElement(Load<T>(bytes + sizeof(T) * j), separator(j));
                std::printf("\n");
                printed = true;
            }
        });
        if (!printed) std::printf("TMidasEvent::Print: Do not know how to print bank of type %d\n", type);
    }
}

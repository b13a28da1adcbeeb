// One MIDAS event: the 16-byte event header and its data area, with bank access,
// byte-order conversion and a text printout.
#pragma once

#include <pulseflow/midas/MidasTypes.h>

#include <array>
#include <cstddef>
#include <cstdint>

/// Element size in bytes of each type code 0..16; 0 means the length is counted in bytes.
inline constexpr std::array<int, TID_LAST> TID_SIZE = [] {
    std::array<int, TID_LAST> sizes{};
    midas::ForEachType([&](const auto& e) { sizes[e.code] = e.size; });
    return sizes;
}();

/// Element size of a bank type: only the low 8 bits select it; codes above 16 have size 0.
constexpr int TidSize(std::uint32_t type) {
    return midas::TypeSize(type & 0xFFu);
}

/// Name of a type code ("BYTE", "DWORD", ...), by its low 8 bits; "UNKNOWN" above 16.
const char* TidName(std::uint32_t type);

/// Event identifiers of the run transitions and of message events.
inline constexpr std::uint16_t EVENTID_BOR = 0x8000;
inline constexpr std::uint16_t EVENTID_EOR = 0x8001;
inline constexpr std::uint16_t EVENTID_MESSAGE = 0x8002;

/// Largest data area of an event, in bytes.
inline constexpr std::uint32_t MIDAS_MAX_EVENT_SIZE = 500u * 1024u * 1024u;

/// Bit of the bank-list flags that selects 32-bit bank headers.
inline constexpr std::uint32_t BANK_FLAG_32BIT = 0x10;

struct EventHeader_t {
    std::uint16_t fEventId;      ///< 0x8000 begin of run, 0x8001 end of run
    std::uint16_t fTriggerMask;  ///< trigger mask
    std::uint32_t fSerialNumber; ///< serial number; the run number in run events
    std::uint32_t fTimeStamp;    ///< seconds since 1970-01-01 UTC
    std::uint32_t fDataSize;     ///< bytes in the data area after the header
};

struct BankHeader_t {
    std::uint32_t fDataSize; ///< bytes of banks after this header
    std::uint32_t fFlags;    ///< bit 0x10: 32-bit bank headers
};

struct Bank_t {
    char fName[4];
    std::uint16_t fType;
    std::uint16_t fDataSize;
};

struct Bank32_t {
    char fName[4];
    std::uint32_t fType;
    std::uint32_t fDataSize;
};

static_assert(sizeof(EventHeader_t) == 16 && offsetof(EventHeader_t, fDataSize) == 12);
static_assert(sizeof(BankHeader_t) == 8);
static_assert(sizeof(Bank_t) == 8 && offsetof(Bank_t, fDataSize) == 6);
static_assert(sizeof(Bank32_t) == 12 && offsetof(Bank32_t, fDataSize) == 8);

class TMidasEvent {
public:
    /// Empty event: header zero, no data, no bank list, not owning.
    TMidasEvent();
    /// Deep copy: the copy owns a buffer with the other's data.
    TMidasEvent(const TMidasEvent& other);
    TMidasEvent& operator=(const TMidasEvent& other);
    ~TMidasEvent();

    /// Replaces this event by a deep copy of `other`; copying an event onto itself does nothing.
    void Copy(const TMidasEvent& other);
    /// Frees the bank list and an owned buffer and resets the header to zero.
    void Clear();
    /// Clear(), except that the memory of an owned buffer is kept aside for the next ReserveData():
    /// for a reader that fills one event after another.
    void ClearKeepingBuffer();

    std::uint16_t GetEventId() const { return fEventHeader.fEventId; }
    std::uint16_t GetTriggerMask() const { return fEventHeader.fTriggerMask; }
    std::uint32_t GetSerialNumber() const { return fEventHeader.fSerialNumber; }
    std::uint32_t GetTimeStamp() const { return fEventHeader.fTimeStamp; }
    std::uint32_t GetDataSize() const { return fEventHeader.fDataSize; }
    /// The header, filled in place by the file reader.
    EventHeader_t* GetEventHeader() { return &fEventHeader; }
    const EventHeader_t* GetEventHeader() const { return &fEventHeader; }
    /// Names of all banks, four characters each, then a NUL; null before SetBankList().
    const char* GetBankList() const { return fBankList; }

    /// True when 1 <= data size <= 500 MiB.
    bool IsGoodSize() const;
    /// True when the bank-list flags select 32-bit bank headers (false without a bank-list header).
    bool IsBank32() const;
    /// True when SwapBytes() met a bank that does not fit the data area: the data are
    /// half converted, and the bank walks, FindBank and SetBankList see no banks.
    bool IsCorrupt() const { return fCorrupt; }

    /// The data area; allocates an owned buffer of the header's data size first when there is
    /// none. Null when the size is not good or the allocation failed.
    char* GetData();
    /// Allocates an owned, uninitialised buffer of the header's data size. Refused (false,
    /// event unchanged) when the event owns a buffer already or the size is not good; false
    /// also when the allocation fails.
    bool AllocateData();
    /// Makes the owned buffer hold `bytes` (at most the header's data size), keeping what it
    /// holds: for a reader that fills a large event as its bytes arrive, so that a header claiming
    /// a huge size costs memory only for the bytes that really come. Memory kept aside by
    /// ClearKeepingBuffer() is taken when it is large enough. Null, with the event
    /// unchanged, when the event points at data it does not own, the size is not good or the
    /// allocation failed.
    char* ReserveData(std::uint32_t bytes);
    /// Points the event at `data` of `size` bytes without owning them, then converts their byte
    /// order with SwapBytes(false). Refused (false, event unchanged) when the event owns a buffer,
    /// `data` is null or the size is not good. Returns false as well when the conversion found
    /// corrupt banks (IsCorrupt()).
    bool SetData(std::uint32_t size, char* data);

    /// Moves `*bank` to the next 16-bit bank (the first when null) and `*data` to its data;
    /// returns its data size. At the end, or at a bank that does not lie wholly inside the data
    /// area, both pointers become null and 0 is returned.
    int IterateBank(Bank_t** bank, char** data) const;
    /// As IterateBank() for 32-bit bank headers.
    int IterateBank32(Bank32_t** bank, char** data) const;

    /// Finds the first bank whose name equals the first four characters of `name` (a shorter
    /// name is padded with NULs). Found: 1, `*data` its data, `*length` its element count (bytes
    /// for types of size 0), `*type` its full type. Not found: 0 and `*data` null. Any of the
    /// out pointers may be null.
    int FindBank(const char* name, int* length, int* type, void** data) const;
    /// FindBank(); returns the element count, or 0 with `*data` null when absent. The first
    /// argument is ignored.
    int LocateBank(const void* ignored, const char* name, void** data) const;

    /// Builds the bank list once (none for event id 0) and returns the number of banks.
    int SetBankList();

    /// Reverses the byte order of every header field in place.
    void SwapBytesEventHeader();
    /// Converts the bank area from the other byte order. Returns 0 when the data are in host
    /// order (flags <= 0xFFFF and not `force`); 1 when converted, or left unchanged because the
    /// data are not banks (run-transition and message events, XML text, an implausible
    /// bank-list size, less than a bank-list header); -1 when a bank does not fit the data area:
    /// conversion stops there and the event is marked corrupt.
    int SwapBytes(bool force);

    /// Writes the event to standard output; option "a" also writes the bank elements.
    void Print(const char* option = "") const;

protected:
    EventHeader_t fEventHeader;
    char* fData;
    int fBanksN;
    char* fBankList;
    bool fAllocatedByUs;

private:
    std::uint32_t DataLength() const;
    template <class BankT> int Iterate(BankT** bank, char** data) const;
    /// FindBank() for exactly four name bytes.
    int FindExact(const char* wanted, int* length, int* type, void** data) const;
    void FreeBankList();

    std::uint32_t fDataCapacity = 0; ///< bytes of fData that belong to the event
    std::uint32_t fAllocated = 0;    ///< bytes allocated at fData when owned
    char* fSpare = nullptr;          ///< owned memory kept by ClearKeepingBuffer()
    std::uint32_t fSpareBytes = 0;
    bool fCorrupt = false;
};

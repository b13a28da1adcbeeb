// Fuzzing of the composite decoder's five bank decoders (IO32, V785, V1190, MADC, VF48) on raw
// words. The input is cut into the data of the banks "IO32", "ADC0", "TDC0", "MADC" and one "WFA?"
// bank, which one event carries; a second event takes the whole input as its raw data area. Both
// go through one decoder, so that the second also meets the values the first left behind.
//
// Input: byte 0 holds the options (bit 0: 32-bit bank headers; bit 1: the banks declare WORD
// elements instead of DWORD; bits 2-5: the character after "WFA"), then for each of the five banks
// a 16-bit little-endian byte count, then the bank data back to back. Counts beyond the input are
// cut to what is left.

#include "NeuralDecoder.h"
#include "TMidasEvent.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

constexpr std::size_t kBanks = 5;
constexpr std::size_t kOptionBytes = 1 + 2 * kBanks;

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &value, 4);
}

/// The data area of an event that holds the banks cut from `data`.
std::vector<std::uint8_t> BankArea(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t options = data[0];
    const bool bank32 = options & 1;
    const std::uint32_t type = (options & 2) ? 4 : 6; // WORD or DWORD
    static const char kModuleCharacters[] = "0123456789AF:/ ?";
    char vf48[5] = {'W', 'F', 'A', kModuleCharacters[(options >> 2) & 0xF], '\0'};
    const char* names[kBanks] = {"IO32", "ADC0", "TDC0", "MADC", vf48};

    std::vector<std::uint8_t> area(8, 0);
    std::size_t pos = kOptionBytes;
    for (std::size_t b = 0; b < kBanks; ++b) {
        std::size_t bytes = data[1 + 2 * b] | static_cast<std::size_t>(data[2 + 2 * b]) << 8;
        if (bytes > size - pos) bytes = size - pos;
        const std::size_t start = area.size();
        area.resize(start + 4);
        std::memcpy(area.data() + start, names[b], 4);
        if (bank32) {
            Put32(area, type);
            Put32(area, static_cast<std::uint32_t>(bytes));
        } else {
            const std::uint16_t header[2] = {static_cast<std::uint16_t>(type),
                                             static_cast<std::uint16_t>(bytes)};
            area.resize(area.size() + 4);
            std::memcpy(area.data() + area.size() - 4, header, 4);
        }
        area.insert(area.end(), data + pos, data + pos + bytes);
        area.resize(area.size() + ((8 - bytes % 8) % 8), 0);
        pos += bytes;
    }
    const std::uint32_t banks = static_cast<std::uint32_t>(area.size() - 8);
    const std::uint32_t flags = bank32 ? 0x11 : 0x01;
    std::memcpy(area.data(), &banks, 4);
    std::memcpy(area.data() + 4, &flags, 4);
    return area;
}

/// An event of id 1 that owns a copy of `area`, converted as the file reader converts it.
void Fill(TMidasEvent& event, const std::uint8_t* area, std::size_t size) {
    EventHeader_t* header = event.GetEventHeader();
    header->fEventId = 1;
    header->fDataSize = static_cast<std::uint32_t>(size);
    char* data = event.GetData();
    if (!data) return;
    std::memcpy(data, area, size);
    event.SwapBytes(false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The decoder's lines about odd words are expected here; they would only slow the run down.
    static const bool quiet = [] {
        std::cout.setstate(std::ios::badbit);
        return true;
    }();
    (void)quiet;
    if (size < kOptionBytes || size > (1u << 20)) return 0;

    NeuralDecoder decoder("fuzz");
    decoder.Init();
    const std::vector<std::uint8_t> area = BankArea(data, size);
    TMidasEvent banks;
    Fill(banks, area.data(), area.size());
    decoder.decode(&banks);

    TMidasEvent raw;
    Fill(raw, data, size);
    decoder.decode(&raw);
    return 0;
}

// Fuzz target of the DRAGON FERA decoder: the input becomes the raw words of the four banks
// "GMEM", "HMEM", "CGME" and "CHME" of one MIDAS event, decoded by the node (singles and
// coincidence loops) and, from an arbitrary start, by the sub-event decoder alone.
//
// Input: byte 0, 1, 2: the number of 16-bit words of the first three banks (the fourth takes the
// rest); byte 3: bit 0 32-bit bank headers, bits 1-4 which banks are present, bit 5 the fourth bank
// typed BYTE (its element count then exceeds its words); byte 4: the start of the direct decode;
// then the words.
#include "DragonDecoder.h"
#include "SubeventDecoder.h"
#include "TMidasEvent.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    std::memcpy(out.data() + at, &v, 2);
}
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    std::memcpy(out.data() + at, &v, 4);
}

/// The data area of a bank event holding the given banks, in host order.
std::vector<std::uint8_t> BankArea(const char* const names[4], const std::vector<std::int16_t> words[4],
                                   const bool present[4], const std::uint32_t types[4], bool bank32) {
    std::vector<std::uint8_t> area(8, 0);
    for (int k = 0; k < 4; ++k) {
        if (!present[k]) continue;
        const std::size_t bytes = words[k].size() * 2;
        const std::size_t header = bank32 ? 12 : 8;
        const std::size_t at = area.size();
        area.resize(at + header + ((bytes + 7) & ~std::size_t{7}), 0);
        std::memcpy(area.data() + at, names[k], 4);
        if (bank32) {
            Put32(area, at + 4, types[k]);
            Put32(area, at + 8, static_cast<std::uint32_t>(bytes));
        } else {
            Put16(area, at + 4, static_cast<std::uint16_t>(types[k]));
            Put16(area, at + 6, static_cast<std::uint16_t>(bytes));
        }
        if (bytes) std::memcpy(area.data() + at + header, words[k].data(), bytes);
    }
    Put32(area, 0, static_cast<std::uint32_t>(area.size() - 8));
    Put32(area, 4, bank32 ? 0x11u : 0x01u);
    return area;
}

DragonDecoder& Node() {
    static DragonDecoder* node = [] {
        std::cout.rdbuf(nullptr); // messages are not of interest here
        auto* d = new DragonDecoder("fuzz");
        d->Init();
        return d;
    }();
    return *node;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    static const char* const names[4] = {"GMEM", "HMEM", "CGME", "CHME"};
    const std::uint8_t flags = data[3];
    const std::size_t start = data[4];
    std::vector<std::int16_t> all((size - 5) / 2);
    if (!all.empty()) std::memcpy(all.data(), data + 5, all.size() * 2);

    std::vector<std::int16_t> words[4];
    std::size_t next = 0;
    for (int k = 0; k < 4; ++k) {
        const std::size_t count =
            k < 3 ? std::min<std::size_t>(data[k], all.size() - next) : all.size() - next;
        words[k].assign(all.begin() + static_cast<std::ptrdiff_t>(next),
                        all.begin() + static_cast<std::ptrdiff_t>(next + count));
        next += count;
    }
    const bool present[4] = {(flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0, (flags & 16) != 0};
    const std::uint32_t types[4] = {TID_WORD, TID_WORD, TID_WORD, (flags & 32) ? TID_BYTE : TID_WORD};
    const std::vector<std::uint8_t> area = BankArea(names, words, present, types, flags & 1);

    // The event's buffer is exactly the data area, so that any read past it is caught.
    TMidasEvent event;
    EventHeader_t* header = event.GetEventHeader();
    header->fEventId = 1;
    header->fDataSize = static_cast<std::uint32_t>(area.size());
    std::memcpy(event.GetData(), area.data(), area.size());
    event.SetBankList();
    Node().decode(&event);

    fera::SubeventLists lists;
    std::ostringstream messages;
    const std::string name = "fuzz";
    fera::SubeventDecoder decoder(lists, messages, name);
    for (int k = 0; k < 4; ++k) {
        const fera::Side side = k % 2 ? fera::Side::kHeavyIon : fera::Side::kGammaRay;
        fera::CountSubevents(words[k], side);
        const std::size_t advance = decoder.Decode(words[k], start, side);
        // The advance never leads past the bank's last word.
        if (start < words[k].size() ? start + advance >= words[k].size() : advance != 0) __builtin_trap();
    }
    return 0;
}

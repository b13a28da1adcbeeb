// The DRAGON FERA decoder: the input becomes the raw 16-bit words of the four banks "GMEM", "HMEM",
// "CGME" and "CHME" of one MIDAS event, decoded by the node (singles and coincidence loops, flow
// events read by a sink) and, from an arbitrary start, by the sub-event decoder alone.
//
// Prefix: [0..1], [2..3], [4..5] the number of words of the first three banks (the fourth takes the
// rest); [6] bit 0 32-bit bank headers, bits 1-4 which banks are present, bit 5 the fourth bank
// typed BYTE (it then declares more elements than it holds words); [7] the start of the direct
// decode. Then the words, little-endian.
#include "DragonDecoder.h"
#include "SubeventDecoder.h"
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/tests/fuzz/FuzzSupport.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

constexpr std::size_t kPrefix = 8;
const char* const kNames[4] = {"GMEM", "HMEM", "CGME", "CHME"};

void Put(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; ++k) out[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

/// The data area of a bank event holding the present banks, in host (little-endian) order.
std::vector<std::uint8_t> BankArea(const std::vector<std::int16_t> (&words)[4], std::uint8_t flags) {
    const bool bank32 = flags & 1;
    const std::size_t header = bank32 ? 12 : 8;
    std::vector<std::uint8_t> area(8, 0);
    for (int k = 0; k < 4; ++k) {
        if (!(flags & (2 << k))) continue;
        const std::uint32_t type = k == 3 && (flags & 32) ? TID_BYTE : TID_WORD;
        const std::size_t bytes = words[k].size() * 2;
        const std::size_t at = area.size();
        area.resize(at + header + ((bytes + 7) & ~std::size_t{7}), 0);
        std::memcpy(area.data() + at, kNames[k], 4);
        Put(area, at + 4, type, bank32 ? 4 : 2);
        Put(area, at + (bank32 ? 8 : 6), static_cast<std::uint32_t>(bytes), bank32 ? 4 : 2);
        if (bytes) std::memcpy(area.data() + at + header, words[k].data(), bytes);
    }
    Put(area, 0, static_cast<std::uint32_t>(area.size() - 8), 4);
    Put(area, 4, bank32 ? 0x11u : 0x01u, 4);
    return area;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pffuzz::Bytes b(data, std::min(size, kPrefix));
    const std::size_t lengths[3] = {b.u16(), b.u16(), b.u16()};
    const std::uint8_t flags = b.u8();
    const std::size_t start = b.u8();

    std::vector<std::int16_t> all(size > kPrefix ? (size - kPrefix) / 2 : 0);
    if (!all.empty()) std::memcpy(all.data(), data + kPrefix, all.size() * 2);
    std::vector<std::int16_t> words[4];
    std::size_t next = 0;
    for (int k = 0; k < 4; ++k) {
        const std::size_t count = k < 3 ? std::min(lengths[k], all.size() - next) : all.size() - next;
        words[k].assign(all.begin() + static_cast<std::ptrdiff_t>(next),
                        all.begin() + static_cast<std::ptrdiff_t>(next + count));
        next += count;
    }

    // The event's buffer is exactly its data area, so that a read past a bank at its end is caught.
    const std::vector<std::uint8_t> area = BankArea(words, flags);
    TMidasEvent event;
    event.GetEventHeader()->fEventId = 1;
    event.GetEventHeader()->fDataSize = static_cast<std::uint32_t>(area.size());
    std::memcpy(event.GetData(), area.data(), area.size());
    event.SetBankList();

    DragonDecoder node("node");
    pffuzz::Sink sink;
    sink.Attach(node);
    node.Init();
    PFBase::Deliver(&node, pffuzz::Input(node, "event"), &event);

    fera::SubeventLists lists;
    std::ostringstream messages;
    const std::string name = "node";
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

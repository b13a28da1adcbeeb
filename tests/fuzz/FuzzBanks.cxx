/*
 * Builds a TMidasEvent from fuzz bytes. The constructor reads a layout byte and a bank count, then
 * for each bank a name choice, a type choice, a size and that many content bytes. Each bank goes
 * behind a zeroed bank-header slot and is padded to 8 bytes; the real header is written last. The
 * whole area is then copied into buffer_ at an offset of 0 to 7 bytes, and the event's data is set
 * to that copy.
 */
#include "FuzzBanks.h"

#include <cstdint>
#include <cstring>

namespace pffuzz {
namespace {

/// Bank types: the table's codes 0 to 16, then codes beyond it (one that names WORD in its low
/// byte only).
constexpr std::uint32_t kExtraTypes[] = {0x20, 0x104, 0xFFFF};

// Appends sizeof(T) bytes of value in host byte order; callers narrow to the header width first.
template <class T> void Put(std::vector<std::uint8_t>& out, T value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

} // namespace

BankEvent::BankEvent(Bytes& in, const std::vector<std::string>& names) {
    const std::uint8_t layout = in.u8();
    const bool bank32 = layout & 1;
    // Bits 1 to 3 shift where the data starts. For example, layout 0x0B gives bank32 true and
    // offset 5.
    const std::size_t offset = (layout >> 1) & 7;
    // From 0 to 8 banks.
    const int banks = in.u8() % 9;

    // Zeroed room for the bank header, filled in after the loop once the total size is known.
    std::vector<std::uint8_t> area(sizeof(BankHeader_t), 0);
    std::size_t lastPadding = 0;
    for (int b = 0; b < banks; ++b) {
        // names must not be empty, since its size is the divisor.
        const std::string& name = names[in.u8() % names.size()];
        const std::uint8_t pick = in.u8() % (TID_LAST + std::size(kExtraTypes));
        // Picks below TID_LAST are used as they are; the rest index kExtraTypes.
        const std::uint32_t type = pick < TID_LAST ? pick : kExtraTypes[pick - TID_LAST];
        const std::size_t size = in.u8();
        char fourBytes[4] = {0, 0, 0, 0};
        // The first four bytes of the name, with zeros filling a shorter name.
        std::memcpy(fourBytes, name.data(), name.size() < 4 ? name.size() : 4);
        area.insert(area.end(), fourBytes, fourBytes + 4);
        if (bank32) {
            Put<std::uint32_t>(area, type);
            Put<std::uint32_t>(area, static_cast<std::uint32_t>(size));
        } else {
            // The 16-bit header keeps only the low 16 bits of the type.
            Put<std::uint16_t>(area, static_cast<std::uint16_t>(type));
            Put<std::uint16_t>(area, static_cast<std::uint16_t>(size));
        }
        for (std::size_t i = 0; i < size; ++i) area.push_back(in.u8());
        // Pads each bank to a multiple of 8. Size 5 gets 3 padding bytes; size 0 or 8 gets none.
        lastPadding = ((size + 7) & ~std::size_t{7}) - size;
        area.insert(area.end(), lastPadding, 0);
    }
    // The size is taken before the last bank's padding is cut below.
    const BankHeader_t header{static_cast<std::uint32_t>(area.size() - sizeof(BankHeader_t)),
                              bank32 ? 0x11u : 0x1u};
    std::memcpy(area.data(), &header, sizeof header);
    // Drops the padding after the last bank, so the area ends at that bank's last byte.
    area.resize(area.size() - lastPadding);

    buffer_.reset(new char[area.size() + offset]);
    char* data = buffer_.get() + offset;
    std::memcpy(data, area.data(), area.size());
    EventHeader_t* event = event_.GetEventHeader();
    event->fEventId = 1;
    event->fTimeStamp = 1700000000;
    event_.SetData(static_cast<std::uint32_t>(area.size()), data);
}

} // namespace pffuzz

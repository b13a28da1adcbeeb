#include "Reassembler.h"

#include "VF48Words.h"

#include <algorithm>
#include <cstring>

namespace vf48 {

namespace words = boards::vf48;

Reassembler::Reassembler() = default;

int Reassembler::Run(std::uint32_t* data, int count) {
    if (!data || count <= 0) return count < 0 ? 0 : count;
    count = std::min(count, kMaxWords);
    // Allocated at the first bank, uninitialised: every word read from it was written first.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint32_t[]>(kMaxWords);
    std::uint32_t* out = buffer_.get();
    int taken = 0;
    bool headerTaken = false;
    bool haveTrailer = false;
    std::uint32_t trailer = 0;

    for (std::uint32_t g = 0; g < words::kGroups; ++g) {
        const std::uint32_t marker = words::GroupMarker(g);
        int i = 0;
        while (i < count) {
            if (data[i++] != marker) continue;
            // A run of group g: up to the next 0xF word that is not g's own marker.
            while (i < count) {
                const std::uint32_t w = data[i++];
                if (w == marker) continue;
                const std::uint32_t type = words::Type(w);
                if (type == words::kMarker) break;
                if (type == words::kEventHeader) {
                    if (!headerTaken) out[taken++] = w;
                    headerTaken = true;
                } else if (type == words::kEventTrailer) {
                    trailer = w;
                    haveTrailer = true;
                } else if (type == words::kChannelHeader) {
                    out[taken++] = w | g << 4;
                } else {
                    out[taken++] = w;
                }
            }
        }
    }
    // Every taken word and the trailer came from distinct input words, so taken <= count.
    if (haveTrailer) out[taken++] = trailer;
    if (taken == 0) return count;
    std::memcpy(data, out, static_cast<std::size_t>(taken) * sizeof(std::uint32_t));
    return taken;
}

} // namespace vf48

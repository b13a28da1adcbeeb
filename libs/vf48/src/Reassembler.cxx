#include <pulseflow/vf48/Reassembler.h>

#include <pulseflow/boards/VF48Words.h>

#include <algorithm>
#include <cstring>

namespace vf48 {

namespace words = boards::vf48;

static_assert(Reassembler::kGroups == words::kGroups);

Reassembler::Reassembler() = default;

int Reassembler::Run(std::uint32_t* data, int count) {
    if (!data || count <= 0) return count < 0 ? 0 : count;
    count = std::min(count, kMaxWords);
    // Allocated at the first bank, uninitialised: every word read from it was written first.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint32_t[]>(kMaxWords);

    // One pass finds the runs: a group's marker starts a run of that group (a repeat of the marker
    // inside it is skipped), any other 0xF word ends it.
    for (auto& runs : runs_) runs.clear();
    int group = -1;
    int start = 0;
    auto close = [&](int end) {
        if (group >= 0 && end > start) runs_[group].push_back({start, end});
    };
    for (int i = 0; i < count; ++i) {
        const std::uint32_t w = data[i];
        if (words::Type(w) != words::kMarker) continue;
        const std::uint32_t g = w - words::GroupMarker(0);
        if (static_cast<int>(g) == group) {
            close(i);
            start = i + 1;
            continue;
        }
        close(i);
        group = g < static_cast<std::uint32_t>(words::kGroups) ? static_cast<int>(g) : -1;
        start = i + 1;
    }
    close(count);

    // Then the runs are gathered group by group.
    std::uint32_t* out = buffer_.get();
    int taken = 0;
    bool headerTaken = false;
    bool haveTrailer = false;
    std::uint32_t trailer = 0;
    for (std::uint32_t g = 0; g < words::kGroups; ++g) {
        for (const Span& run : runs_[g]) {
            for (int i = run.begin; i < run.end; ++i) {
                const std::uint32_t w = data[i];
                const std::uint32_t type = words::Type(w);
                if (type == words::kEventHeader) {
                    if (!headerTaken) out[taken++] = w;
                    headerTaken = true;
                } else if (type == words::kEventTrailer) {
                    trailer = w;
                    haveTrailer = true;
                } else if (type == words::kChannelHeader) {
                    out[taken++] = words::WithGroup(w, g);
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

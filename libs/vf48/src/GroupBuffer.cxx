/*
 * Sorts hits into time groups and reuses their storage. Choose finds or opens the group for a time
 * and keeps the largest time seen in newest. TakeFinished hands groups out by age against newest,
 * and TakeOldest by estimated memory. Recycle takes them back, so their list nodes and waveform
 * vectors serve later hits through Choose and TakeWaveform.
 */
#include <pulseflow/vf48/GroupBuffer.h>

namespace vf48 {

VFHitGroup& GroupBuffer::Choose(std::uint64_t t) {
    if (t > newest) newest = t;
    VFHitGroup* chosen = nullptr;
    for (VFHitGroup& group : groups) {
        if (group.timeRange.size() < 2) group.timeRange.resize(2, t);
        std::uint64_t& start = group.timeRange[0];
        std::uint64_t& end = group.timeRange[1];
        // Times are unsigned, so a t before start fails the first test and a t after end fails the
        // second. With start 100, end 105 and window 10, t 108 joins and sets end to 108, and t 97
        // joins and sets start to 97.
        if (t - start <= window || end - t <= window) {
            if (t > end) end = t;
            if (t < start) start = t;
            // Every matching group is widened, and the last match in the list is returned.
            chosen = &group;
        }
    }
    if (chosen) return *chosen;
    if (spare_.empty()) {
        groups.push_back(VFHitGroup::StartingAt(t));
    } else {
        // A spare node is moved over rather than built anew, so its cleared vectors keep their
        // capacity.
        groups.splice(groups.end(), spare_, spare_.begin());
        groups.back().timeRange.assign({t, t});
    }
    return groups.back();
}

namespace {

// Storage kept for later groups and hits: enough for the groups and hits of a few events.
constexpr std::size_t kSpareGroups = 64;
constexpr std::size_t kSpareWaves = 4096;

} // namespace

void GroupBuffer::Recycle(std::list<VFHitGroup>& used) {
    for (VFHitGroup& group : used) {
        for (std::vector<short>& wave : group.signal)
            if (waves_.size() < kSpareWaves && wave.capacity() > 0) waves_.push_back(std::move(wave));
        group.clear();
    }
    while (!used.empty() && spare_.size() < kSpareGroups) spare_.splice(spare_.end(), used, used.begin());
    // Groups beyond kSpareGroups are destroyed here.
    used.clear();
}

void GroupBuffer::TakeWaveform(std::vector<short>& wave) {
    if (waves_.empty()) return;
    wave = std::move(waves_.back());
    waves_.pop_back();
    wave.clear();
}

void GroupBuffer::TakeFinished(std::list<VFHitGroup>& finished) {
    for (auto it = groups.begin(); it != groups.end();) {
        // next is saved first: splice moves the node into finished, where ++it would continue.
        auto next = std::next(it);
        if (newest - it->start() > wait) finished.splice(finished.end(), groups, it);
        it = next;
    }
}

namespace {

std::size_t GroupBytes(const VFHitGroup& g) {
    constexpr std::size_t kPerGroup = 512; // the group's vectors and list node
    constexpr std::size_t kPerHit = 128;   // one entry in every per-hit vector
    std::size_t bytes = kPerGroup + kPerHit * g.hits();
    for (const std::vector<short>& wave : g.signal) bytes += wave.size() * sizeof(short);
    return bytes;
}

} // namespace

std::size_t GroupBuffer::Footprint() const {
    std::size_t bytes = 0;
    for (const VFHitGroup& g : groups) bytes += GroupBytes(g);
    return bytes;
}

std::size_t GroupBuffer::TakeOldest(std::list<VFHitGroup>& finished, std::size_t bytes) {
    std::size_t footprint = Footprint();
    std::size_t moved = 0;
    while (footprint > bytes && !groups.empty()) {
        footprint -= GroupBytes(groups.front());
        finished.splice(finished.end(), groups, groups.begin());
        ++moved;
    }
    return moved;
}

void GroupBuffer::Clear() {
    groups.clear();
    newest = 0;
}

} // namespace vf48

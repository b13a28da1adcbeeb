/*
 * Turns the pair offsets of OffsetMeasurement into one offset per module. It walks outward from
 * the best-connected module and forms every chained value as an int64 sum passed through Wrap.
 */
#include "RelativeTimes.h"

namespace vf48sync {
namespace {

// Keeps the low 32 bits as a signed value, so 2^31 becomes -2^31.
std::int32_t Wrap(std::int64_t ticks) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks));
}

} // namespace

SyncTable RelativeTimes(const PairMap<std::int32_t>& offsets, const std::set<short>& modules) {
    SyncTable table;
    if (offsets.empty()) return table;
    // Only a strictly larger partner count replaces the choice, so with counts 0:2, 3:5 and 7:5
    // the reference is 3.
    table.reference = offsets.begin()->first;
    table.partners = offsets.begin()->second.size();
    for (const auto& [a, partners] : offsets) {
        if (partners.size() > table.partners) {
            table.partners = partners.size();
            table.reference = a;
        }
    }
    const short r = table.reference;
    auto& rel = table.offsets;
    rel[r] = 0;
    for (const auto& [b, offset] : offsets.find(r)->second) rel[b] = offset;

    // std::map iterators survive insertions, and an insertion behind the walk is visited later.
    for (auto it = rel.begin(); it != rel.end(); ++it) {
        const auto from = offsets.find(it->first);
        if (from == offsets.end()) continue;
        for (const auto& [b, offset] : from->second) {
            if (b == r) continue;
            const std::int64_t path = std::int64_t{it->second} + offset;
            const auto found = rel.find(b);
            if (found == rel.end())
                rel[b] = Wrap(path);
            else
                found->second = Wrap((path + found->second) / 2);
        }
    }

    // Modules that no chain reached are tried once more, and a later source overwrites an earlier
    // one.
    for (short s : modules) {
        if (rel.contains(s)) continue;
        for (auto it = rel.begin(); it != rel.end(); ++it) {
            const auto from = offsets.find(it->first);
            if (from == offsets.end()) continue;
            const auto offset = from->second.find(s);
            if (offset != from->second.end()) rel[s] = Wrap(std::int64_t{it->second} + offset->second);
        }
    }
    return table;
}

} // namespace vf48sync

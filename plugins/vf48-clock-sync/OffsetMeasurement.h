#pragma once
/// The measurement of VF48 module clock offsets: for every event of a module, the differences of its
/// start time to the latest start of every other module are histogrammed per ordered pair of
/// modules, and each pair keeps the most frequent difference once it has been seen four times.

#include <cstdint>
#include <map>

namespace vf48sync {

/// How often a difference was seen. Wider than the table's 16 bits, so that a long run cannot
/// wrap a count and hand a pair's offset to a rare difference.
using Count = std::int64_t;

/// A value per ordered pair of modules (a, b).
template <class T> using PairMap = std::map<short, std::map<short, T>>;

/// Difference (ticks) to the number of times it was seen.
using Histogram = std::map<std::int32_t, Count>;

class OffsetMeasurement {
public:
    /// Notes an event of module `a` starting at `start`: for each other module b with a latest
    /// start, in ascending order, d = low 32 bits of `start` - low 32 bits of that start (signed
    /// 32-bit); the histogram of (a, b) counts d, and once d has been seen at least four times and
    /// more often than the pair's offset so far (the first to reach a count wins ties), d becomes
    /// the pair's offset. Then `start` is module a's latest start.
    void Note(short a, std::uint64_t start);

    /// Empties the histograms, the offsets and the best counts; the latest starts stay.
    void Clear();
    /// Empties the histograms only.
    void ClearHistograms() { histograms_.clear(); }

    /// Module to the start of its latest event.
    const std::map<short, std::uint64_t>& lastTimes() const { return lastTimes_; }
    /// The most frequent difference start(a) - latest start(b) of each pair, once seen four times.
    const PairMap<std::int32_t>& offsets() const { return offsets_; }
    /// How often each pair's offset was seen when it was chosen.
    const PairMap<Count>& bestCounts() const { return bestCounts_; }
    const PairMap<Histogram>& histograms() const { return histograms_; }

private:
    std::map<short, std::uint64_t> lastTimes_;
    PairMap<std::int32_t> offsets_;
    PairMap<Count> bestCounts_;
    PairMap<Histogram> histograms_;
};

} // namespace vf48sync

#pragma once
/// A stable sort for the short lists a decoder orders once per event (hits by time, data by value):
/// nothing when the list is in order already, no allocation once its buffer has grown.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace boards {

/// Sorts `items` by `before` keeping the order of equal items, with `buffer` as the scratch space
/// of the merges (kept by the caller from event to event).
template <class T, class Before>
void StableSort(std::vector<T>& items, std::vector<T>& buffer, Before before) {
    const std::size_t n = items.size();
    if (std::is_sorted(items.begin(), items.end(), before)) return;
    // Runs of kRun by insertion, then merges of ever longer runs between the list and the buffer.
    constexpr std::size_t kRun = 16;
    T* data = items.data();
    for (std::size_t lo = 0; lo < n; lo += kRun) {
        const std::size_t hi = std::min(lo + kRun, n);
        for (std::size_t i = lo + 1; i < hi; ++i) {
            T item = std::move(data[i]);
            std::size_t j = i;
            for (; j > lo && before(item, data[j - 1]); --j) data[j] = std::move(data[j - 1]);
            data[j] = std::move(item);
        }
    }
    if (n <= kRun) return;
    if (buffer.size() < n) buffer.resize(n);
    T* from = data;
    T* to = buffer.data();
    for (std::size_t width = kRun; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            // std::merge takes equal items from the first range first: stable.
            std::merge(std::make_move_iterator(from + lo), std::make_move_iterator(from + mid),
                       std::make_move_iterator(from + mid), std::make_move_iterator(from + hi), to + lo,
                       before);
        }
        std::swap(from, to);
    }
    if (from != data) std::move(from, from + n, data);
}

} // namespace boards

#pragma once
/// Reassembly of a raw VF48 bank: the runs of the six channel groups put in group order.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vf48 {

class Reassembler {
public:
    /// Most words one bank may hold for reassembly.
    static constexpr int kMaxWords = 102400;
    /// Channel groups of a module.
    static constexpr int kGroups = 6;

    Reassembler();

    /// Gathers, for group 0 to 5 in turn, every run of words that follows the group's marker
    /// (0xFFFFFFF0 + g) up to the next other 0xF word: the first event header only, channel headers
    /// with the group ORed into bits 4-7, the last event trailer appended at the end. The result is
    /// written over the start of `words` and its length returned; when nothing was taken the words
    /// stay as they are and the (clipped) count is returned. Counts above kMaxWords are clipped to
    /// it; the caller reports that.
    int Run(std::uint32_t* words, int count);

private:
    /// Words [begin, end) of a bank that belong to one group.
    struct Span {
        int begin;
        int end;
    };

    std::unique_ptr<std::uint32_t[]> buffer_;     ///< kMaxWords words, allocated at the first Run()
    std::array<std::vector<Span>, kGroups> runs_; ///< the runs of each group, in bank order
};

} // namespace vf48

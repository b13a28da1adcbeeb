#pragma once
/// Decoding of DRAGON FERA sub-events: the 16-bit words of one bank in, TDC and ADC channel and
/// value lists, MCP positions and messages out.

#include <pulseflow/boards/FeraWords.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace fera {

using boards::fera::Side;

/// What sub-events decode into. Entry k of a channel list belongs to entry k of the value list
/// beside it. Decoding appends; the caller empties the lists between the events it sends.
struct SubeventLists {
    std::vector<short> tdcChannels;
    std::vector<short> tdcValues;
    std::vector<short> adcChannels;
    std::vector<short> adcValues;
    std::vector<double> mcpX;
    std::vector<double> mcpY;

    void clear();
};

/// The number of start words of `side` among the words of a bank, its last word not examined.
std::size_t CountSubevents(std::span<const std::int16_t> words, Side side);

/// Decodes sub-events into a set of lists, writing its messages as lines that begin with the
/// node's name and ": ".
class SubeventDecoder {
public:
    /// `lists`, `messages` and `node` must outlive the decoder.
    SubeventDecoder(SubeventLists& lists, std::ostream& messages, const std::string& node)
        : lists_(lists), messages_(messages), node_(node) {}

    /// Decodes the sub-event of `side` that starts at or after word `start` and appends what it
    /// holds to the lists, then the MCP position when the ADC lists hold all four of its channels.
    /// Returns how many words the caller advances: from `start` to the next start word, or to the
    /// last word of the bank. Without a start word from `start` on, the words from `start` are
    /// decoded as they are. A `start` at or beyond the end reads nothing and returns 0.
    std::size_t Decode(std::span<const std::int16_t> words, std::size_t start, Side side);

private:
    /// Each decodes the module whose header is word `i` and returns the index of its last word.
    std::size_t DecodeTdc(std::span<const std::int16_t> words, std::size_t i);
    std::size_t DecodeAdc(std::span<const std::int16_t> words, std::size_t i, Side side);
    /// Inserts a gamma-ray ADC entry at its place in the ADC lists.
    void InsertGammaRay(short channel, short value);
    void AppendPosition();
    /// Starts a message line: the node's name and ": ".
    std::ostream& Message();

    SubeventLists& lists_;
    std::ostream& messages_;
    const std::string& node_;
};

} // namespace fera

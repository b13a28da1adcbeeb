/*
 * Walks the 16-bit words of a FERA bank one sub-event at a time. Decode finds the side's start
 * word, hands each header to the TDC or ADC reader until the next start word or the bank's end,
 * and finally derives an MCP position when all four anodes are present. Entries are appended to
 * the lists; each problem becomes a message line prefixed by the node name, and decoding goes on.
 */
#include "SubeventDecoder.h"

#include <array>
#include <charconv>
#include <ostream>

namespace fera {

namespace w = boards::fera;

namespace {

std::uint16_t Word(std::span<const std::int16_t> words, std::size_t i) {
    // Reinterpreted as unsigned so header bit tests see the 16-bit pattern, not a sign-extended
    // value.
    return static_cast<std::uint16_t>(words[i]);
}

bool DataFollows(std::span<const std::int16_t> words, std::size_t i) {
    // True only when a next word exists and is not a header, so data runs stop at a header or at
    // the bank's end.
    return i + 1 < words.size() && !w::IsHeader(Word(words, i + 1));
}

/// The word's 16-bit pattern in hexadecimal, without leading zeros. Numbers go into messages as
/// text, so that whatever base the stream is set to is neither used nor changed.
std::string Hex(std::uint16_t word) {
    char text[8];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<unsigned>(word), 16).ptr;
    return std::string(text, end);
}

const char* SideName(Side side) {
    return side == Side::kGammaRay ? "gamma-ray" : "heavy-ion";
}

} // namespace

void SubeventLists::clear() {
    tdcChannels.clear();
    tdcValues.clear();
    adcChannels.clear();
    adcValues.clear();
    mcpX.clear();
    mcpY.clear();
}

std::size_t CountSubevents(std::span<const std::int16_t> words, Side side) {
    std::size_t count = 0;
    // Stops before the last word, matching callers' loops, which stop when fewer than two words
    // remain.
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (w::IsStart(Word(words, i), side)) ++count;
    return count;
}

std::ostream& SubeventDecoder::Message() {
    return messages_ << node_ << ": ";
}

std::size_t SubeventDecoder::Decode(std::span<const std::int16_t> words, std::size_t start, Side side) {
    const std::size_t n = words.size();
    if (start >= n) return 0;

    std::size_t i = start;
    while (i < n && !w::IsStart(Word(words, i), side)) ++i;
    // With no start word found, decoding still begins at `start`; a start found further on leaves
    // the skipped words undecoded.
    if (i == n) {
        Message() << "No starting " << SideName(side) << " TDC found." << std::endl;
        i = start;
    } else if (i != start) {
        Message() << "Subevent gap." << std::endl;
    }

    while (true) {
        const std::uint16_t header = Word(words, i);
        if (!w::IsHeader(header)) {
            // The text names the gamma-ray side for both kinds of sub-event.
            Message() << "ERROR - attempting to unpack at end of bank \n"
                      << "       or no gamma-ray header-word tag in subevent, \n"
                      << "       skipping word " << std::to_string(i) << " = 0x" << Hex(header)
                      << " to next header..." << std::endl;
        } else if (w::IsTdc(w::Id(header), side)) {
            i = DecodeTdc(words, i);
        } else {
            i = DecodeAdc(words, i, side);
        }
        // Stops at the last word; otherwise it steps past the word the reader ended on and halts
        // on the next start word, so the result counts up to it, e.g. start 0 and the next start
        // at 7 give 7.
        if (i + 1 >= n) break;
        ++i;
        if (w::IsStart(Word(words, i), side)) break;
    }
    AppendPosition();
    return i - start;
}

std::size_t SubeventDecoder::DecodeTdc(std::span<const std::int16_t> words, std::size_t i) {
    const std::size_t n = words.size();
    const std::uint16_t header = Word(words, i);
    if (!w::TdcHasData(header)) return i; // no conversions: passed over quietly
    if (!DataFollows(words, i)) {
        // Data announced, but the bank ends or the next module's header follows.
        Message() << "ERROR - found TDC header-word = 0x" << Hex(header) << " but no data" << std::endl;
        return i;
    }
    const unsigned id = w::Id(header);
    // Each hit is a high and a low word of one channel: bytes 0x0D and 0x48 give 13 * 256 + 72 =
    // 3400.
    do {
        const std::uint16_t high = Word(words, ++i);
        if (i + 1 < n) {
            const std::uint16_t low = Word(words, ++i);
            if (w::TdcChannel(high) == w::TdcChannel(low)) {
                lists_.tdcChannels.push_back(
                    static_cast<short>(w::TdcStoredChannel(id, w::TdcChannel(high))));
                lists_.tdcValues.push_back(static_cast<short>(w::TdcByte(high) * 256 + w::TdcByte(low)));
            } else {
                Message() << "ERROR - TDC double-word channels unequal" << std::endl;
            }
        } else {
            Message() << "ERROR - second of TDC double-word data missing" << std::endl;
        }
    } while (DataFollows(words, i));
    return i;
}

std::size_t SubeventDecoder::DecodeAdc(std::span<const std::int16_t> words, std::size_t i, Side side) {
    const w::AdcLayout& adc = w::Adc(side);
    const std::uint16_t header = Word(words, i);
    // Needs the header, the skipped words and at least one data word: i + skipped + 1 must be
    // below the word count.
    if (i + 1 + adc.skipped >= words.size()) {
        Message() << "ERROR - found ADC header-word = 0x" << Hex(header) << ", but no data" << std::endl;
        return i;
    }
    const unsigned id = w::Id(header);
    int count = static_cast<int>(w::AdcCount(adc, header));
    if (count == 0 && side == Side::kGammaRay) count = 16;
    i += adc.skipped;
    do {
        const std::uint16_t word = Word(words, ++i); // the first one is taken without a test
        const short value = static_cast<short>(w::AdcValue(adc, word));
        const short channel = static_cast<short>(w::AdcStoredChannel(side, id, w::AdcChannel(adc, word)));
        if (side == Side::kGammaRay) {
            InsertGammaRay(channel, value);
        } else {
            lists_.adcChannels.push_back(channel);
            lists_.adcValues.push_back(value);
        }
        --count;
    } while (count > 0 && DataFollows(words, i));
    return i;
}

void SubeventDecoder::InsertGammaRay(short channel, short value) {
    // Falling order of value; full-scale entries go last, in arrival order.
    auto& values = lists_.adcValues;
    std::size_t k = values.size();
    if (value != w::kGammaAdcFullScale) {
        for (std::size_t j = 0; j < values.size(); ++j) {
            // Inserts before the first smaller or full-scale entry: 900, 500, FS with 700 gives
            // 900, 700, 500, FS.
            if (values[j] < value || values[j] == w::kGammaAdcFullScale) {
                k = j;
                break;
            }
        }
    }
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(k), value);
    lists_.adcChannels.insert(lists_.adcChannels.begin() + static_cast<std::ptrdiff_t>(k), channel);
}

void SubeventDecoder::AppendPosition() {
    std::array<int, 4> a = {-1, -1, -1, -1}; // channels 98, 99, 100, 101
    for (std::size_t k = 0; k < lists_.adcChannels.size(); ++k) {
        // Channels 98 to 101 map to slots 0 to 3; a repeated channel overwrites its earlier value.
        const int slot = lists_.adcChannels[k] - w::kMcpChannels[0];
        if (slot >= 0 && slot < 4) a[static_cast<std::size_t>(slot)] = lists_.adcValues[k];
    }
    // Without all four anodes, mcpX and mcpY get no entry for this sub-event.
    if (a[0] < 0 || a[1] < 0 || a[2] < 0 || a[3] < 0) return;
    const double sum = a[0] + a[1] + a[2] + a[3]; // 0 gives not-a-number positions
    const double scale = 50.0 / 2;
    // Anodes 0, 100, 100, 0 give x = 25 * (200 - 0) / 200 = 25 and y = 25 * (100 - 100) / 200 = 0.
    lists_.mcpX.push_back(scale * ((a[1] + a[2]) - (a[0] + a[3])) / sum);
    lists_.mcpY.push_back(scale * ((a[0] + a[1]) - (a[2] + a[3])) / sum);
}

} // namespace fera

/*
 * Reads the module-numbering option into a source and, for markers, a VALUE and MASK, and gives
 * the binning of the module numbers that source can produce. GeoWatch keeps one bit per GEO seen
 * in the current bank.
 */
#include <pulseflow/boards/ModuleNumbering.h>

#include <pulseflow/core/ParamValue.h>

#include <cctype>
#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

namespace boards {
namespace {

// Takes decimal, or hexadecimal after 0x, and parses into 64 bits so that a number above 32 bits
// fails instead of wrapping. Any trailing character also fails.
bool ParseWord(std::string_view text, std::uint32_t& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() ||
        value > std::numeric_limits<std::uint32_t>::max())
        return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

// Matches "geo" in any letter case.
bool IsGeo(std::string_view word) {
    if (word.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) != "geo"[i]) return false;
    return true;
}

} // namespace

bool ModuleNumbering::Set(const std::string& text, std::string& error) {
    const std::vector<std::string_view> words = pf::SplitWords(text);
    // Text with no words turns numbering off.
    if (words.empty()) {
        source_ = Source::kNone;
        return true;
    }
    if (words.size() == 1 && IsGeo(words[0])) {
        source_ = Source::kGeo;
        return true;
    }
    std::uint32_t value = 0, mask = 0;
    if (words.size() != 2 || !ParseWord(words[0], value) || !ParseWord(words[1], mask)) {
        error = "write geo, or the marker word's VALUE and MASK as two 32-bit numbers";
        return false;
    }
    if (mask == 0) {
        error = "a zero MASK makes every word a marker";
        return false;
    }
    if ((value & ~mask) != 0) {
        error = "VALUE has bits outside MASK, so no word matches";
        return false;
    }
    // The free bits become the module number, a short. Mask 0xFFFF8000 leaves ~mask = 0x7FFF and
    // passes, while 0xFFFF0000 leaves 0xFFFF and fails.
    if (~mask > 0x7FFFu) {
        error = "the bits outside MASK give the module number and must lie in bits 0-14";
        return false;
    }
    source_ = Source::kMarker;
    value_ = value;
    mask_ = mask;
    return true;
}

FlowBinning ModuleNumbering::Binning() const {
    switch (source_) {
    case Source::kGeo:
        return FlowBinning(0, 32, 32);
    case Source::kMarker: {
        // The largest marker number is all free bits set. Mask 0xFFFFFFF0 gives 0xF + 1 = 16 bins
        // covering 0 to 16.
        const auto modules = static_cast<std::int32_t>((~mask_ & 0x7FFFu) + 1);
        return FlowBinning(0, modules, modules);
    }
    case Source::kNone:
        break;
    }
    return FlowBinning();
}

void GeoWatch::Check(std::uint32_t geo, const std::string& node, const std::string& bank) {
    // Only the low five bits of geo choose the bit.
    const std::uint32_t bit = 1u << (geo & 0x1Fu);
    // Due() is asked first so that the message is not built once the note has been written in this
    // run.
    if ((seen_ & bit) != 0 && note_.Due())
        note_.Write(node, "modules of bank " + bank.substr(0, 4) + " share GEO " + std::to_string(geo) +
                              ", which cannot number them; set moduleMarker to the VALUE MASK of their "
                              "marker words");
    // The bit is set after the check, so the first block with a given GEO never writes a note.
    seen_ |= bit;
}

} // namespace boards

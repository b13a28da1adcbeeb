#pragma once
/// How a decoder tells apart the modules whose blocks share one bank.
///
/// A front end that reads several boards into one bank may put a marker word before each board's
/// block; the words whose bits under MASK equal VALUE are markers, and the bits outside MASK give
/// the module number. Without markers, the boards' own geographical address (GEO) can number them
/// as long as every board has its own.

#include <pulseflow/boards/RunNote.h>
#include <pulseflow/core/FlowEvent.h>

#include <cstdint>
#include <string>

namespace boards {

class ModuleNumbering {
public:
    enum class Source {
        /// No module numbers (the default).
        kNone,
        /// Marker words set the module of the words after them.
        kMarker,
        /// The GEO field of the boards' words.
        kGeo,
    };

    /// The module of the words before the first marker or header of a bank.
    static constexpr short kNoModule = -1;

    /// Takes "" (none), "geo", or "VALUE MASK" (two 32-bit numbers, decimal or 0x-prefixed
    /// hexadecimal). False, with `error` set and the numbering unchanged, for any other text, a zero
    /// MASK, a VALUE with bits outside MASK, or a MASK that leaves bits above bit 14 free (the module
    /// must fit a 16-bit signed number).
    bool Set(const std::string& text, std::string& error);

    Source source() const { return source_; }
    bool enabled() const { return source_ != Source::kNone; }
    bool byGeo() const { return source_ == Source::kGeo; }

    /// True when `word` is a marker word.
    bool IsMarker(std::uint32_t word) const { return source_ == Source::kMarker && (word & mask_) == value_; }
    /// The module a marker word announces: its bits outside MASK.
    short MarkerModule(std::uint32_t word) const { return static_cast<short>(word & ~mask_); }

    /// One bin per module number the source can give: 0 to 31 for GEO, 0 to the largest marker
    /// number otherwise.
    FlowBinning Binning() const;

private:
    Source source_ = Source::kNone;
    std::uint32_t value_ = 0;
    std::uint32_t mask_ = 0;
};

/// Watches the GEO of each module block of a bank, and notes once per run (standard error) when two
/// blocks of one bank share a GEO, which then cannot tell them apart.
class GeoWatch {
public:
    /// Lets the note be written again (a run begins).
    void Rearm() { note_.Rearm(); }
    /// Forgets the GEOs of the previous bank.
    void NewBank() { seen_ = 0; }
    /// Notes the GEO (0-31) of a block of bank `bank` that node `node` decodes.
    void Check(std::uint32_t geo, const std::string& node, const std::string& bank);

private:
    std::uint32_t seen_ = 0;
    RunNote note_;
};

} // namespace boards

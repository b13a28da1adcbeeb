// The v1190 decoder in the typed suite of the bank decoders (tests/plugins/test_bank_decoders.cxx).
#pragma once

#include "V1190Decoder.h"
#include <pulseflow/boards/V1190Words.h>
#include <pulseflow/tests/plugins/BankDecoderFacts.h>

namespace banktest {

// Binds V1190Decoder to the facts the shared bank-decoder suite checks.
struct V1190 {
    using Decoder = V1190Decoder;
    // Built once on first call; for the single word Hit(6, 60, 1) the expected text shows channel
    // 6, edge 1 and value 60.
    static const DecoderFacts& Facts() {
        static const DecoderFacts facts = {{"v1190-decoder", "tdc", "Decode Midas events from V1190 modules",
                                            "Decoded V1190 FlowEvent", "TDC0"},
                                           {{"TDCChannel", pf::kVectorShort, 0, 128, 128},
                                            {"TDCEdge", pf::kVectorShort, 0, 0, 0},
                                            {"TDCValue", pf::kVectorShort, 0, 262144, 262144}},
                                           {boards::v1190::Hit(6, 60, 1)},
                                           "TDCChannel:\t   6 \nTDCEdge:\t   1 \nTDCValue:\t  60 \n",
                                           "TDCChannel:\t\nTDCEdge:\t\nTDCValue:\t\n"};
        return facts;
    }
    // Points the suite at the decoder's own vectors by property name; the pointers stay valid only
    // while d lives.
    static Storage Containers(const Decoder& d) {
        return {{"TDCChannel", &d.Channels()}, {"TDCEdge", &d.Edges()}, {"TDCValue", &d.Times()}};
    }
    // A word whose top five bits are zero, or mark a type that IsKnownNonHit accepts, is not
    // reported; any other word is.
    static bool Reported(std::uint32_t word) {
        return (word >> 27) != 0 && !boards::v1190::IsKnownNonHit(word >> 27);
    }
    // Prefix the suite looks for in the report of such a word.
    static constexpr const char* kReport = "unexpected tdc data 0x";
};

} // namespace banktest

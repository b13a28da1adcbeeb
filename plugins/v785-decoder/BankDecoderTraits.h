// The v785 decoder in the typed suite of the bank decoders (tests/plugins/test_bank_decoders.cxx).
#pragma once

#include "V785Decoder.h"
#include <pulseflow/boards/V785Words.h>
#include <pulseflow/tests/plugins/BankDecoderFacts.h>

namespace banktest {

struct V785 {
    using Decoder = V785Decoder;
    static const DecoderFacts& Facts() {
        static const DecoderFacts facts = {
            {"v785-decoder", "adc", "Decode Midas events from V785 modules", "Decoded V785 FlowEvent",
             "ADC0"},
            {{"ADCChannel", pf::kVectorShort, 0, 32, 32}, {"ADCValue", pf::kVectorShort, 0, 4096, 4096}},
            {boards::v785::Datum(2, 99), boards::v785::Datum(8, 700)},
            "ADCChannel:\t   8    2 \nADCValue:\t 700   99 \n",
            // Every event that reaches the word loop starts with empty lists.
            "ADCChannel:\t\nADCValue:\t\n"};
        return facts;
    }
    static Storage Containers(const Decoder& d) {
        return {{"ADCChannel", &d.Channels()}, {"ADCValue", &d.Values()}};
    }
    static bool Reported(std::uint32_t word) { return ((word >> 24) & 7) % 2 == 1; }
    static constexpr const char* kReport = "Undefined data: 0x";
};

} // namespace banktest

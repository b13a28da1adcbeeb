// The mdi2 decoder in the typed suite of the bank decoders (tests/plugins/test_bank_decoders.cxx).
#pragma once

#include "MDI2Decoder.h"
#include <pulseflow/boards/MadcWords.h>
#include <pulseflow/tests/plugins/BankDecoderFacts.h>

namespace banktest {

// Gives the shared bank-decoder suite the MDI2 node's names, its seven properties with their
// binnings, one sample bank and the printed flow event after it and after a clearing.
struct MDI2 {
    using Decoder = MDI2Decoder;
    static const DecoderFacts& Facts() {
        // The property rows must match the binnings set in MDI2Decoder::Init; the sample bank is
        // one ADC datum then an end-of-event word, printed as bus 1, channel 4, value 44 and time
        // stamp 9.
        static const DecoderFacts facts = {
            {"mdi2-decoder", "mdi2", "Decode Midas events from MDI2 modules", "Decoded MDI2 FlowEvent",
             "MADC"},
            {{"ADCBusNo", pf::kVectorShort, 0, 2, 2},
             {"ADCSampleNo", pf::kVectorShort, 0, 0, 0},
             {"ADCValue", pf::kVectorShort, 0, 4096, 4096},
             {"MTimestamp", pf::kInt, 0, 0, 0},
             {"Overflow", pf::kVectorShort, 0, 0, 0},
             {"TDCBusNo", pf::kVectorShort, 0, 2, 2},
             {"TDCValue", pf::kVectorShort, 0, 4096, 4096}},
            {boards::madc::AdcDatum(4, 44, 1), boards::madc::EndOfEvent(9)},
            "ADCBusNo:\t   1 \nADCSampleNo:\t   4 \nADCValue:\t  44 \nMTimestamp:\t9\n"
            "Overflow:\t\nTDCBusNo:\t\nTDCValue:\t\n",
            // The per-event lists are emptied; the time stamp and the overflow counts carry over.
            "ADCBusNo:\t\nADCSampleNo:\t\nADCValue:\t\nMTimestamp:\t9\n"
            "Overflow:\t\nTDCBusNo:\t\nTDCValue:\t\n"};
        return facts;
    }
    // Only the vector properties are listed, read through the decoder's accessors; MTimestamp is a
    // scalar and has no entry.
    static Storage Containers(const Decoder& d) {
        return {{"ADCBusNo", &d.AdcBus()},    {"ADCSampleNo", &d.AdcChannels()},
                {"ADCValue", &d.AdcValues()}, {"Overflow", &d.Overflows()},
                {"TDCBusNo", &d.TdcBus()},    {"TDCValue", &d.TdcValues()}};
    }
};

} // namespace banktest

// The io32 decoder in the typed suite of the bank decoders (tests/plugins/test_bank_decoders.cxx).
#pragma once

#include "IO32Decoder.h"
#include <pulseflow/boards/IO32Words.h>
#include <pulseflow/tests/plugins/BankDecoderFacts.h>

#include <string>

namespace banktest {

struct IO32 {
    using Decoder = IO32Decoder;
    static const DecoderFacts& Facts() {
        static const std::string text =
            "ScTimestamp:\t3\nScaler:\t\nTimestamp0:\t\nTimestamp1:\t\nTimestamp2:\t  11 \nTimestamp3:\t\n";
        static const DecoderFacts facts = {
            {"io32-decoder", "io32", "Decode Midas events from IO32 modules", "Decoded IO32 FlowEvent",
             "IO32"},
            {{"ScTimestamp", pf::kUInt32, 0, 0, 0},
             {"Scaler", pf::kVectorInt, 0, 0, 0},
             {"Timestamp0", pf::kVectorInt, 0, 0, 0},
             {"Timestamp1", pf::kVectorInt, 0, 0, 0},
             {"Timestamp2", pf::kVectorInt, 0, 0, 0},
             {"Timestamp3", pf::kVectorInt, 0, 0, 0}},
            {0, 3, 0, 0, boards::io32::Timestamp(2, 11)},
            text,
            // A bank of fewer than three words is not decoded: the last values stay.
            text};
        return facts;
    }
    static Storage Containers(const Decoder& d) {
        Storage s = {{"Scaler", &d.Scalers()}};
        for (std::size_t c = 0; c < 4; ++c)
            s.emplace_back("Timestamp" + std::to_string(c), &d.Timestamps().at(c));
        return s;
    }
};

} // namespace banktest

/*
 * Decodes the data words of a V785 bank into parallel channel and value vectors, published as
 * flow-event properties and kept sorted by value, largest first. Other words are passed on to be
 * reported.
 */
#include "V785Decoder.h"

#include "BankWords.h"
#include "TMidasEvent.h"
#include "V785Words.h"
#include "WordReports.h"
#include "pf_type.h"

#include <algorithm>
#include <functional>

V785Decoder::V785Decoder(const std::string& name) : BankDecoder(name, Adoption::kPlain) {
    description = "Decode Midas events from V785 modules";
    AddFlowEventInput();
    AddEventInput();
    AddBankInput();
    outputs.emplace_back("fevent", pf::kFlowEvent, "Decoded V785 FlowEvent");
    Instantiated();
}

void V785Decoder::Init() {
    FlowEvent& event = BeginProperties();
    event["ADCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 32, 32), &channels_);
    event["ADCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 4096, 4096), &values_);
    event.SetBinnings();
}

void V785Decoder::ClearValues() {
    channels_.clear();
    values_.clear();
}

void V785Decoder::DecodeWords(const boards::BankWords& words) {
    namespace v785 = boards::v785;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t word = words[i];
        if (v785::Type(word) != v785::kDatum) {
            v785::ReportWord(word);
            continue;
        }
        const short value = static_cast<short>(v785::Value(word));
        const short channel = static_cast<short>(v785::Channel(word));
        // Descending by value; an equal value goes after the ones already stored.
        const auto at = std::upper_bound(values_.begin(), values_.end(), value, std::greater<>());
        // The channel goes in first, at an index taken from `at`, because inserting into values_
        // can invalidate that iterator.
        channels_.insert(channels_.begin() + (at - values_.begin()), channel);
        values_.insert(at, value);
    }
}

/*
 * Decodes the words of a V1190 bank into time-sorted parallel vectors of channel, time and edge,
 * bound to flow-event properties. Words that are not hits are passed on to be reported.
 */
#include "V1190Decoder.h"

#include "TMidasEvent.h"
#include "V1190Words.h"
#include "WordReports.h"
#include "pf_type.h"

#include <algorithm>

V1190Decoder::V1190Decoder(const std::string& name) : BankDecoder(name, Adoption::kPlain) {
    description = "Decode Midas events from V1190 modules";
    AddFlowEventInput();
    AddEventInput();
    AddBankInput();
    outputs.emplace_back("fevent", pf::kFlowEvent, "Decoded V1190 FlowEvent");
    Instantiated();
}

void V1190Decoder::Init() {
    FlowEvent& event = BeginProperties();
    event["TDCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 128, 128), &channels_);
    event["TDCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 262144, 262144), &times_);
    event["TDCEdge"] = FlowProperty(pf::kVectorShort, FlowBinning(), &edges_);
    event.SetBinnings();
}

void V1190Decoder::ClearValues() {
    channels_.clear();
    times_.clear();
    edges_.clear();
    // sortTimes_ is cleared along with the published vectors so that positions stay parallel from
    // event to event.
    sortTimes_.clear();
}

void V1190Decoder::DecodeWords(const boards::BankWords& words) {
    namespace v1190 = boards::v1190;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t word = words[i];
        const std::uint32_t type = v1190::Type(word);
        if (type == v1190::kHit) {
            const auto time = static_cast<std::int32_t>(v1190::Time(word));
            // Ascending by the full time; an equal time goes after the ones already stored.
            const auto at = std::upper_bound(sortTimes_.begin(), sortTimes_.end(), time) - sortTimes_.begin();
            sortTimes_.insert(sortTimes_.begin() + at, time);
            // All four vectors are inserted at the same position, which keeps them parallel. Only
            // the low 16 bits of the time are kept, so 70000 becomes 4464.
            times_.insert(times_.begin() + at, static_cast<short>(static_cast<std::uint16_t>(time)));
            channels_.insert(channels_.begin() + at, static_cast<short>(v1190::Channel(word)));
            edges_.insert(edges_.begin() + at, static_cast<short>(v1190::Edge(word)));
        } else {
            v1190::ReportWord(word);
        }
    }
}

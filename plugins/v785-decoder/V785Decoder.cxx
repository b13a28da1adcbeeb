/*
 * Decodes one V785 bank per event into parallel channel, value and optional module lists.
 * DecodeWords walks the bank once. Marker words set the current module, and datum words go into
 * data_ with their module. Header words feed the shared-GEO check, and other word types are
 * reported. data_ is then stably sorted by value, largest first, and copied into the vectors that
 * the properties registered in Init point at. ClearValues empties all four containers, and Reset,
 * also called from Init, rearms the GEO check so that a new run can note a shared GEO again.
 */
#include "V785Decoder.h"

#include <pulseflow/boards/BankWords.h>
#include <pulseflow/boards/StableSort.h>
#include <pulseflow/boards/V785Words.h>
#include <pulseflow/boards/WordReports.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>

V785Decoder::V785Decoder(const std::string& name) : BankDecoder(name, Adoption::kPlain) {
    description = "Decode Midas events from V785 modules";
    AddFlowEventInput();
    AddEventInput();
    AddBankInput();
    AddModuleMarkerInput(
        "ADCModule numbering of the modules sharing the bank. VALUE MASK: a marker word (word & MASK == "
        "VALUE) before each module's block sets the module to its bits outside MASK and is not reported; "
        "geo: each datum's GEO field (bits 27-31) is its module, for modules with distinct GEOs; empty "
        "(default): no ADCModule.");
    outputs.emplace_back("fevent", pf::kFlowEvent, "Decoded V785 FlowEvent");
    Instantiated();
}

void V785Decoder::Init() {
    FlowEvent& event = BeginProperties();
    event["ADCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 32, 32), &channels_);
    event["ADCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 4096, 4096), &values_);
    // ADCModule exists only while a numbering is set; the options tests show it also appears and
    // disappears when moduleMarker changes after the event was adopted.
    SetModuleProperty(event, "ADCModule", modules_);
    event.SetBinnings();
    Reset();
}

void V785Decoder::Reset() {
    geos_.Rearm();
}

void V785Decoder::ClearValues() {
    channels_.clear();
    values_.clear();
    modules_.clear();
    data_.clear();
}

void V785Decoder::DecodeWords(const boards::BankWords& words) {
    namespace v785 = boards::v785;
    const boards::ModuleNumbering& numbering = Modules();
    short module = boards::ModuleNumbering::kNoModule;
    geos_.NewBank();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t word = words[i];
        // Markers are tested before the type switch, so a marker word, whose type bits would
        // otherwise make it undefined data, is consumed here and never reported.
        if (numbering.IsMarker(word)) {
            module = numbering.MarkerModule(word);
            continue;
        }
        switch (v785::Type(word)) {
        case v785::kDatum:
            data_.push_back({static_cast<short>(v785::Value(word)), static_cast<short>(v785::Channel(word)),
                             numbering.byGeo() ? static_cast<short>(v785::Geo(word)) : module});
            break;
        case v785::kHeader:
            // Only headers feed the GEO watch, so a data-only bank is never checked for shared
            // GEOs.
            if (numbering.byGeo()) geos_.Check(v785::Geo(word), GetName(), BankName());
            break;
        default:
            v785::ReportWord(word);
            break;
        }
    }
    // Descending by value; an equal value keeps bank order.
    boards::StableSort(data_, sortBuffer_, [](const Datum& a, const Datum& b) { return a.value > b.value; });
    // Modules are pushed only while numbering is enabled, so ModuleList stays empty without
    // moduleMarker and matches the other two lists in length with it.
    const bool numbered = numbering.enabled();
    for (const Datum& datum : data_) {
        channels_.push_back(datum.channel);
        values_.push_back(datum.value);
        if (numbered) modules_.push_back(datum.module);
    }
}

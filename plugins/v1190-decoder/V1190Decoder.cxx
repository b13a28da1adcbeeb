/*
 * Decodes the 32-bit words of one bank of V1190 TDC modules into per-hit channel, time, edge and
 * optional module vectors, which the flow-event properties point at. The constructor declares the
 * inputs. Their handlers change how words are read and rebuild the properties, and Init builds the
 * properties on those vectors and rearms the once-per-run notes. For each bank, DecodeWords
 * collects Hit records in bank order, each tagged with the module set by the last marker word or
 * global-header GEO. It then may subtract each module's reference time, notes the first
 * plain-reading misfit, sorts stably by time and has Publish append the hits to the property
 * vectors. ClearValues empties both the published vectors and hits_, since every step only
 * appends.
 */
#include "V1190Decoder.h"

#include <pulseflow/boards/StableSort.h>
#include <pulseflow/boards/V1190Words.h>
#include <pulseflow/boards/WordReports.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>

namespace v1190 = boards::v1190;

V1190Decoder::V1190Decoder(const std::string& name) : BankDecoder(name, Adoption::kPlain) {
    description = "Decode Midas events from V1190 modules";
    // The three base inputs come first, so fullWidth, moduleMarker and referenceChannel sit at
    // indices 3, 4 and 5 of inputs, as the options test checks by index.
    AddFlowEventInput();
    AddEventInput();
    AddBankInput();
    inputs.emplace_back(
        "fullWidth", pf::handler<&V1190Decoder::setFullWidth>(), pf::kBool,
        "Full-width hits of a 128-channel V1190A: channel bits 19-25, time bits 0-18, TDCValue "
        "as 32-bit integers. Default false: channel bits 19-24, time bits 0-17, TDCValue as "
        "16-bit numbers; the first hit that does not fit is noted once on standard error.");
    AddModuleMarkerInput(
        "TDCModule numbering of the modules sharing the bank. VALUE MASK: a marker word (word & MASK == "
        "VALUE) before each module's block sets the module to its bits outside MASK and is not reported; "
        "geo: the GEO field (bits 0-4) of each module's global header, for modules with distinct GEOs; "
        "empty (default): no TDCModule.");
    inputs.emplace_back("referenceChannel", pf::handler<&V1190Decoder::setReferenceChannel>(), pf::kInt,
                        "Channel whose first hit in each module is subtracted from all that module's times, "
                        "modulo the TDC's time range (removes the trigger jitter); a module without it keeps "
                        "its times and is noted once on standard error. Negative (default): none.");
    outputs.emplace_back("fevent", pf::kFlowEvent, "Decoded V1190 FlowEvent");
    Instantiated();
}

namespace {

/// The binning of TDCValue: every time the reading can give, relative ones centred on zero.
FlowBinning TimeBinning(bool fullWidth, bool relative) {
    // One bin per tick: range is 2^18 = 262144 for the plain reading and 2^19 = 524288 at full
    // width; relative binning spans [-range/2, range/2), e.g. [-131072, 131072) plain.
    const std::int32_t range = std::int32_t{1} << (fullWidth ? v1190::kWideTimeBits : v1190::kTimeBits);
    return relative ? FlowBinning(-range / 2, range / 2, range) : FlowBinning(0, range, range);
}

} // namespace

void V1190Decoder::Init() {
    FlowEvent& event = BeginProperties();
    // Times are centred on zero only when a reference channel is set, because SubtractReference
    // then maps every referenced time into [-range/2, range/2).
    const FlowBinning times = TimeBinning(fullWidth_, referenceChannel_ >= 0);
    event["TDCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 128, 128), &channels_);
    // TDCValue points at wideTimes_ or times_ by fullWidth_, and Publish fills only the matching
    // one; both handlers rebuild the properties after a change so the two stay in step.
    event["TDCValue"] = fullWidth_ ? FlowProperty(pf::kVectorInt, times, &wideTimes_)
                                   : FlowProperty(pf::kVectorShort, times, &times_);
    event["TDCEdge"] = FlowProperty(pf::kVectorShort, FlowBinning(), &edges_);
    // TDCModule is backed by modules_; the options test finds this property only when moduleMarker
    // is set, and Publish fills modules_ only while numbering is enabled.
    SetModuleProperty(event, "TDCModule", modules_);
    event.SetBinnings();
    // Rearms the notes, so each new run may write each note once again.
    Reset();
}

// Init calls this too, so both a new run and an explicit Reset allow each of the three notes one
// more writing.
void V1190Decoder::Reset() {
    fitNote_.Rearm();
    referenceNote_.Rearm();
    geos_.Rearm();
}

void V1190Decoder::setFullWidth(bool* on) {
    // A null pointer leaves the option unchanged.
    if (!on) return;
    fullWidth_ = *on;
    // Rebuilt so TDCValue's type, binning and data pointer follow the new width, even when set
    // after Init.
    RemakeProperties();
}

void V1190Decoder::setReferenceChannel(int* channel) {
    if (!channel) return;
    // A channel above 127 is refused and the previous channel stays in force, as the options test
    // shows with channel 2.
    if (*channel > 127) {
        RejectParameter("referenceChannel", std::to_string(*channel),
                        "channels are 0 to 127; negative: none");
        return;
    }
    // Every negative value is stored as -1, so referenceChannel_ >= 0 is the single test for "a
    // reference is set".
    referenceChannel_ = *channel < 0 ? -1 : *channel;
    // Rebuilt because TDCValue's binning switches between absolute and relative.
    RemakeProperties();
}

void V1190Decoder::ClearValues() {
    channels_.clear();
    times_.clear();
    wideTimes_.clear();
    edges_.clear();
    modules_.clear();
    // hits_ is cleared with the published vectors because DecodeWords and Publish only append to
    // them.
    hits_.clear();
}

void V1190Decoder::DecodeWords(const boards::BankWords& words) {
    const boards::ModuleNumbering& numbering = Modules();
    // Each bank starts without a module, so hits before the first marker or global header keep
    // kNoModule, seen as -1 in the tests.
    short module = boards::ModuleNumbering::kNoModule;
    // Starts the per-bank GEO tracking that Check below uses to notice two modules of the bank
    // sharing a GEO.
    geos_.NewBank();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t word = words[i];
        // Markers are tested before the word type, so a marker word only changes the module and is
        // never decoded as a hit or reported.
        if (numbering.IsMarker(word)) {
            module = numbering.MarkerModule(word);
            continue;
        }
        const std::uint32_t type = v1190::Type(word);
        if (type == v1190::kHit) {
            // The time is kept in 32 bits in either reading, so subtraction and sorting use the
            // whole 18- or 19-bit value; the 16-bit reduction happens only in Publish.
            const auto time =
                static_cast<std::int32_t>(fullWidth_ ? v1190::WideTime(word) : v1190::Time(word));
            const auto channel =
                static_cast<short>(fullWidth_ ? v1190::WideChannel(word) : v1190::Channel(word));
            // Each hit keeps the module current at its word and the raw word, which NoteMisfit
            // reads again in both widths.
            hits_.push_back({time, channel, static_cast<short>(v1190::Edge(word)), module, word});
        } else if (v1190::IsKnownNonHit(type)) {
            // With GEO numbering a global header starts a new module; every other known non-hit
            // word is skipped silently.
            if (type == v1190::kGlobalHeader && numbering.byGeo()) {
                module = static_cast<short>(v1190::GlobalHeaderGeo(word));
                geos_.Check(v1190::GlobalHeaderGeo(word), GetName(), BankName());
            }
        } else {
            // Unknown types are reported with the whole word, including marker-like words when
            // numbering is by GEO or off.
            v1190::ReportWord(word);
        }
    }
    // Done before sorting, so each module's reference is its first hit in bank order, and the sort
    // then orders the relative times.
    if (referenceChannel_ >= 0) SubtractReference();
    // Only without fullWidth and while the note is due; the loop stops at the first hit NoteMisfit
    // writes about, so a bank writes at most one misfit note.
    if (!fullWidth_ && fitNote_.Due())
        for (const Hit& hit : hits_)
            if (NoteMisfit(hit)) break;
    // Ascending by time; an equal time keeps bank order.
    boards::StableSort(hits_, sortBuffer_, [](const Hit& a, const Hit& b) { return a.time < b.time; });
    // The key is the full 32-bit time, so 40000 sorts after 32767 although it is published as
    // -25536.
    Publish();
}

void V1190Decoder::SubtractReference() {
    // Emptied per bank; try_emplace keeps only each module's first hit on the reference channel,
    // and later ones are ordinary hits.
    references_.clear();
    for (const Hit& hit : hits_)
        if (hit.channel == referenceChannel_) references_.try_emplace(hit.module, hit.time);
    // The TDC's clock rolls over at its time range: differences are taken modulo that range.
    const std::uint32_t range = std::uint32_t{1} << (fullWidth_ ? v1190::kWideTimeBits : v1190::kTimeBits);
    // Worked at plain width, range 262144 and half 131072: reference 262000 and hit 100 give 100 -
    // 262000 as unsigned, plus 131072, masked to 131316, minus 131072 = 244, the short way across
    // the rollover.
    const auto half = static_cast<std::int32_t>(range / 2);
    for (Hit& hit : hits_) {
        const auto reference = references_.find(hit.module);
        // Hits of a module without a reference hit keep their absolute times; the note names the
        // module, or the event when modules are unnumbered.
        if (reference == references_.end()) {
            if (referenceNote_.Due())
                referenceNote_.Write(GetName(), (hit.module == boards::ModuleNumbering::kNoModule
                                                     ? std::string("an event has")
                                                     : "module " + std::to_string(hit.module) + " has") +
                                                    " no hit on reference channel " +
                                                    std::to_string(referenceChannel_) +
                                                    "; its times are left as they are (noted once per run)");
            continue;
        }
        // Unsigned arithmetic keeps the wrap-around defined, and masking with range - 1 works
        // because range is a power of two; results lie in [-half, half).
        const auto difference = static_cast<std::uint32_t>(hit.time - reference->second);
        hit.time =
            static_cast<std::int32_t>((difference + static_cast<std::uint32_t>(half)) & (range - 1)) - half;
    }
}

void V1190Decoder::Publish() {
    // modules_ is filled only while numbering is enabled; when filled it stays index-aligned with
    // the other vectors.
    const bool numbered = Modules().enabled();
    for (const Hit& hit : hits_) {
        channels_.push_back(hit.channel);
        edges_.push_back(hit.edge);
        if (numbered) modules_.push_back(hit.module);
        if (fullWidth_) {
            wideTimes_.push_back(hit.time);
        } else {
            // Through uint16_t the low 16 bits are kept and read as signed: 40000 becomes 40000 -
            // 65536 = -25536.
            times_.push_back(static_cast<short>(static_cast<std::uint16_t>(hit.time)));
        }
    }
}

bool V1190Decoder::NoteMisfit(const Hit& hit) {
    std::string misfits;
    // Joins the misfits found with commas.
    auto add = [&misfits](const std::string& text) { misfits += (misfits.empty() ? "" : ", ") + text; };
    // Compares the two readings of the raw word: a hit with wide channel 100 and time 300000 reads
    // plain as channel 36 and time 37856, which then publishes as -27680.
    if (v1190::WideChannel(hit.word) != v1190::Channel(hit.word))
        add("channel " + std::to_string(v1190::WideChannel(hit.word)) + " (bits 19-25) is read as " +
            std::to_string(hit.channel));
    if (v1190::WideTime(hit.word) != v1190::Time(hit.word))
        add("time " + std::to_string(v1190::WideTime(hit.word)) + " (bits 0-18) is read as " +
            std::to_string(v1190::Time(hit.word)));
    // A time that fits 18 bits can still exceed a short, so this check applies even when both
    // readings agree.
    if (hit.time < std::numeric_limits<short>::min() || hit.time > std::numeric_limits<short>::max())
        add("time " + std::to_string(hit.time) + " is published as " +
            std::to_string(static_cast<short>(static_cast<std::uint16_t>(hit.time))));
    if (misfits.empty()) return false;
    // Room for "0x", eight hex digits and the terminator.
    char word[12];
    std::snprintf(word, sizeof word, "0x%08x", hit.word);
    fitNote_.Write(GetName(), "hit " + std::string(word) + " does not fit: " + misfits +
                                  "; the option fullWidth reads channels 0-127 and 19-bit times into "
                                  "32-bit TDCValue (noted once per run)");
    // True tells DecodeWords to stop checking the bank's remaining hits.
    return true;
}

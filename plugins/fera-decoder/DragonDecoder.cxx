/*
 * Decodes the four DRAGON FERA banks of each MIDAS event. Each bank is first copied into a 16-bit
 * vector; the singles banks are then walked sub-event by sub-event and the coincidence banks
 * pairwise. A fresh SubeventDecoder appends each sub-event into the lists bound to the flow-event
 * properties. Every sub-event or pair resets the flow event and lists, fills them, sets the kind
 * flags and sends on its output, in the order gamma-ray singles, heavy-ion singles, coincidences.
 */
#include "DragonDecoder.h"

#include <pulseflow/boards/BankWords.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>

#include <algorithm>
#include <cstring>
#include <iostream>

using fera::Side;

DragonDecoder::DragonDecoder(const std::string& name) : BankDecoder(name, Adoption::kChaining) {
    description = "Decode events from DRAGON FERA bus";
    AddFlowEventInput();
    AddEventInput("Midas event to decode");
    outputs.emplace_back("GRs", pf::kFlowEvent, "Gamma-ray singles FlowEvent");
    outputs.emplace_back("HIs", pf::kFlowEvent, "Heavy-ion singles FlowEvent");
    outputs.emplace_back("GRHIc", pf::kFlowEvent, "Gamma-ray + Heavy-ion Coincidence FlowEvent");
    Instantiated();
}

void DragonDecoder::Init() {
    FlowEvent& event = BeginProperties();
    const FlowBinning value(0, 2048, 2048);
    const FlowBinning position(-32, 32, 128);
    event["TDCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(), &lists_.tdcChannels);
    event["TDCValue"] = FlowProperty(pf::kVectorShort, value, &lists_.tdcValues);
    event["ADCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(), &lists_.adcChannels);
    event["ADCValue"] = FlowProperty(pf::kVectorShort, value, &lists_.adcValues);
    event["McpX"] = FlowProperty(pf::kVectorDouble, position, &lists_.mcpX);
    event["McpY"] = FlowProperty(pf::kVectorDouble, position, &lists_.mcpY);
    const struct {
        const char* name;
        bool* flag;
        const char* label;
    } flags[] = {{"GR_only", &gammaRayOnly_, "front"},
                 {"HI_only", &heavyIonOnly_, "tail"},
                 {"GR_HI", &coincident_, "coincident"}};
    for (const auto& f : flags) {
        event[f.name] = FlowProperty(pf::kBool, FlowBinning(), f.flag);
        if (FlowProperty* p = event.GetProperty(f.name)) p->hostLabel = f.label;
    }
    event.SetBinnings();
}

std::size_t DragonDecoder::CountSubevents(std::span<const std::int16_t> words, Side side) const {
    return fera::CountSubevents(words, side);
}

std::size_t DragonDecoder::DecodeSubEvent(std::size_t start, std::span<const std::int16_t> words, Side side) {
    // A fresh decoder per call writes its messages to standard output under the node name and
    // appends into lists_, which ResetEvent empties first.
    return fera::SubeventDecoder(lists_, std::cout, GetName()).Decode(words, start, side);
}

void DragonDecoder::Decode(TMidasEvent& event) {
    EnsureProperties();
    LoadBank(event, "GMEM", gmem_);
    LoadBank(event, "HMEM", hmem_);
    LoadBank(event, "CGME", cgme_);
    LoadBank(event, "CHME", chme_);
    DecodeSingles(gmem_, Side::kGammaRay, kGammaRaySingles);
    DecodeSingles(hmem_, Side::kHeavyIon, kHeavyIonSingles);
    DecodeCoincidences();
}

void DragonDecoder::LoadBank(const TMidasEvent& event, const char* name, std::vector<std::int16_t>& words) {
    const boards::BankExtent bank = boards::FindBankExtent(event, name);
    // The declared element count is taken as the number of 16-bit words, but never more than the
    // bank's data hold (a BYTE or STRING bank counts bytes).
    const std::size_t whole = bank.bytes / 2;
    // A bank declaring 10 elements but holding 15 bytes gives whole = 7, so 7 words are copied and
    // a truncation note is printed.
    const std::size_t n = std::min(bank.declared, whole);
    if (bank.declared > whole)
        std::cout << GetName() << ": " << boards::TruncationNote(name, bank.declared, bank.bytes, n, 16)
                  << std::endl;
    words.resize(n);
    // Copying into the vector keeps every 16-bit read aligned, whatever the bank data's offset.
    if (n) std::memcpy(words.data(), bank.data, n * sizeof(std::int16_t));
}

void DragonDecoder::DecodeSingles(std::span<const std::int16_t> words, Side side, unsigned output) {
    if (words.empty()) return;
    std::size_t pos = 0;
    std::size_t advance = 0;
    // A do-while, so a non-empty bank always sends at least one flow event. The loop needs two
    // words left: with 6 words and one sub-event, advance is 5, and 5 + 1 < 6 fails, so the loop
    // ends.
    do {
        ResetEvent();
        advance = DecodeSubEvent(pos, words, side);
        pos += advance;
        Send(output);
    } while (advance > 0 && pos + 1 < words.size());
}

void DragonDecoder::DecodeCoincidences() {
    const std::span<const std::int16_t> gamma(cgme_), heavy(chme_);
    if (gamma.empty() && heavy.empty()) return;
    // With only one coincidence bank present, both sizes are reported and nothing is sent.
    if (gamma.empty() || heavy.empty()) {
        std::cout << GetName() << ": Incomplete coincidence banks." << std::to_string(gamma.size()) << ", "
                  << std::to_string(heavy.size()) << std::endl;
        return;
    }
    // Unequal counts of start words would pair halves of different coincidences, so the whole
    // coincidence set is dropped.
    if (CountSubevents(gamma, Side::kGammaRay) != CountSubevents(heavy, Side::kHeavyIon)) {
        std::cout << GetName() << ": Numbers of subevents in CGME and CHME differ!" << std::endl;
        return;
    }
    // The gamma-ray side alone decides when the pairs end.
    std::size_t pos1 = 0, pos2 = 0;
    std::size_t advance1 = 0;
    do {
        ResetEvent();
        advance1 = DecodeSubEvent(pos1, gamma, Side::kGammaRay);
        // The heavy-ion advance moves pos2 but never ends the loop; the equal counts checked above
        // keep the two sides in step.
        const std::size_t advance2 = DecodeSubEvent(pos2, heavy, Side::kHeavyIon);
        pos1 += advance1;
        pos2 += advance2;
        Send(kCoincidences);
    } while (advance1 > 0 && pos1 + 1 < gamma.size());
}

void DragonDecoder::ResetEvent() {
    CurrentFlowEvent()->Reset();
    lists_.clear();
}

void DragonDecoder::Send(unsigned output) {
    // Exactly one flag is true for each of the three output indexes.
    gammaRayOnly_ = output == kGammaRaySingles;
    heavyIonOnly_ = output == kHeavyIonSingles;
    coincident_ = output == kCoincidences;
    SendFlowEvent(output);
}

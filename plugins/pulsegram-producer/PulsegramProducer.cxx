/*
 * Turns MIDAS events into Pulsegrams. produce() hands each event to banks_, which walks the banks
 * matching the pattern and calls SendModuleEvent once per module event. SendModuleEvent decodes
 * the words, optionally analyses the result, detaches it from the event's words, sends it and
 * drops its own reference. setBankName and setAnalyze change state that later events use.
 */
#include "PulsegramProducer.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/pulsegram/Pulsegram.h>

#include <iostream>

PulsegramProducer::PulsegramProducer(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Build one Pulsegram per VF48 module event of MIDAS events";
    inputs.emplace_back("event", pf::handler<&PulsegramProducer::produce>(), pf::kPointer,
                        "Midas event from MidasOnline or -File");
    inputs.emplace_back(
        "bank", pf::handler<&PulsegramProducer::setBankName>(), pf::kCString,
        std::string(vf48::BankReader::kBankDescription) +
            " The number (0 to 15) becomes the Pulsegram's module number, which selects the VF48 "
            "word layout. A name without it gives one Pulsegram per matching bank, from the "
            "bank's second word, in the TIGRESS layout. Empty (default): every bank.");
    inputs.emplace_back("analyze", pf::handler<&PulsegramProducer::setAnalyze>(), pf::kBool,
                        "Analyse every waveform before sending (pedestal, maximum, integral, trigger "
                        "position, moving sums); default false");
    outputs.emplace_back("vf_event", pf::kPointer,
                         "Pulsegram of one VF48 module event, valid during the call; a receiver that keeps "
                         "it calls retain() and later release()",
                         pf::cpp_type<Pulsegram>());
    std::cout << GetName() << " instantiated" << std::endl;
}

PulsegramProducer::~PulsegramProducer() {
    std::cout << GetName() << " deleted" << std::endl;
}

void PulsegramProducer::setBankName(char* name) {
    banks_.SetPattern(name);
}

void PulsegramProducer::setAnalyze(bool* on) {
    // A null pointer keeps the current setting.
    if (on) analyze_ = *on;
}

void PulsegramProducer::produce(TMidasEvent* event) {
    if (!event) return;
    banks_.Walk(*event, GetName(), GetName(), [this](std::uint32_t* words, int count, int module) {
        // The number of words used goes back to the walk.
        return SendModuleEvent(words, count, module);
    });
}

int PulsegramProducer::SendModuleEvent(std::uint32_t* words, int count, int module) {
    auto* pulsegram = new Pulsegram;
    // A negative module means the pattern had no number; the module number then stays unset.
    if (module >= 0) pulsegram->SetModuleNr(module);
    const int used = static_cast<int>(pulsegram->DecodeFromData(words, count));
    if (analyze_) pulsegram->Analyze();
    // The words belong to the MIDAS event, which the source reuses: forget them before anyone keeps
    // the Pulsegram.
    pulsegram->SetData(nullptr, used);
    ++sent_;
    SendOutput(0, pulsegram);
    // This drops the reference taken by new; a receiver that called retain() keeps the Pulsegram
    // alive.
    pulsegram->release();
    return used;
}

/*
 * Registers one pointer input whose handler prints each received Pulsegram through Print(""); null
 * pointers print nothing.
 */
#include "PulsegramOut.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/pulsegram/Pulsegram.h>

#include <iostream>

PulsegramOut::PulsegramOut(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Print summary of Pulsegram to STDOUT";
    std::cout << GetName() << " instantiated" << std::endl;
    inputs.emplace_back("vf_event", pf::handler<&PulsegramOut::printVF>(), pf::kPointer,
                        "Pulsegram from VFDecoder");
}

PulsegramOut::~PulsegramOut() {
    std::cout << GetName() << " deleted" << std::endl;
}

void PulsegramOut::printVF(Pulsegram* pulsegram) {
    if (pulsegram) pulsegram->Print("");
}

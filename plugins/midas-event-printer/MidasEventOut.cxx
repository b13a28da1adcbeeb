/*
 * A printer node: "option" selects whether a bank list is built and whether bank contents are
 * printed, and "event" prints each incoming event with the current option.
 */
#include "MidasEventOut.h"

#include <pulseflow/midas/TMidasEvent.h>

#include <iostream>

MidasEventOut::MidasEventOut(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Send a description of the incoming MidasEvent to STDOUT";
    inputs.emplace_back("event", pf::handler<&MidasEventOut::printEvent>(), pf::kPointer,
                        "Event from MidasOnline or -File");
    inputs.emplace_back("option", pf::handler<&MidasEventOut::setOption>(), pf::kCString,
                        "Option: b = set bank list, a = print banks.");
    std::cout << GetName() << " instantiated" << std::endl;
}

MidasEventOut::~MidasEventOut() {
    std::cout << GetName() << " deleted" << std::endl;
}

void MidasEventOut::setOption(char* text) {
    if (!text) return;
    // Only the first character counts: "banks" gives 'b', "x" or an empty text gives 0.
    option_ = (text[0] == 'a' || text[0] == 'b') ? text[0] : 0;
}

void MidasEventOut::printEvent(void* value) {
    if (!value) return;
    auto* event = static_cast<TMidasEvent*>(value);
    // Both options build the bank list first; only 'a' asks Print for the bank contents.
    if (option_ == 'a' || option_ == 'b') event->SetBankList();
    event->Print(option_ == 'a' ? "a" : "");
}

/*
 * Registers a node with one Pulsegram-pointer input, two integer selection inputs and seven
 * outputs. The module and channel inputs only store selections, which later split calls read.
 * split drops null, bad or unselected-module Pulsegrams. It then takes either all channels or the
 * one with the selected number, and sends seven values per channel in the order of the Output
 * enum.
 */
#include "VFSplitter.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/pulsegram/Pulsegram.h>

#include <iostream>
#include <vector>

namespace {

// Each enumerator is the index of the output added at the same position in the constructor, so
// reordering either list sends values to the wrong outputs.
enum Output : unsigned { kModule, kChannel, kHeight, kPos, kCharge, kSignal, kDataV };

} // namespace

VFSplitter::VFSplitter(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Extract data from Pulsegrams";
    inputs.emplace_back("vf_event", pf::handler<&VFSplitter::split>(), pf::kPointer,
                        "Pulsegram from VFDecoder");
    inputs.emplace_back("module", pf::handler<&VFSplitter::setMnr>(), pf::kInt,
                        "Selected module (-1 for all)");
    inputs.emplace_back("channel", pf::handler<&VFSplitter::setCnr>(), pf::kInt,
                        "Selected channel (-1 for all)");
    outputs.emplace_back("module", pf::kInt, "Module number from event");
    outputs.emplace_back("channel", pf::kInt, "Channel number from event");
    outputs.emplace_back("height", pf::kDouble, "Firmware pulseheight");
    outputs.emplace_back("pos", pf::kInt, "Firmware pulse position/time");
    outputs.emplace_back("charge", pf::kInt, "Firmware \"charge\" (MWD)");
    outputs.emplace_back("signal", pf::kVectorShort, "Signal as vector<short>");
    outputs.emplace_back("dataV", pf::kVectorDouble, "Height and pos as vector");
    std::cout << GetName() << " instantiated" << std::endl;
}

VFSplitter::~VFSplitter() {
    std::cout << GetName() << " deleted" << std::endl;
}

void VFSplitter::setMnr(int* module) {
    if (module) module_ = *module;
}

void VFSplitter::setCnr(int* channel) {
    if (channel) channel_ = *channel;
}

void VFSplitter::split(Pulsegram* p) {
    if (!p || !p->IsGood()) return;
    // Only -1 turns the module filter off.
    if (module_ != -1 && p->GetModuleNr() != module_) return;
    std::vector<VFChannel*> selected;
    // Any negative channel takes every channel; a non-negative number absent from the Pulsegram
    // sends nothing.
    if (channel_ < 0) {
        selected = p->GetChannels();
    } else if (VFChannel* channel = p->GetChannelWithNumber(static_cast<unsigned>(channel_))) {
        selected.push_back(channel);
    }
    for (const VFChannel* k : selected) {
        int module = p->GetModuleNr();
        int number = k->GetChannel();
        double height = k->GetPulseheight();
        int pos = k->GetPMaxtime();
        int charge = k->GetCharge();
        // For example, height 12.5 and pos 40 give {12.5, 40.0}.
        std::vector<double> dataV{height, static_cast<double>(pos)};
        // These pointers refer to per-iteration locals, which stay valid only until the iteration
        // ends.
        SendOutput(kModule, &module);
        SendOutput(kChannel, &number);
        SendOutput(kHeight, &height);
        SendOutput(kPos, &pos);
        SendOutput(kCharge, &charge);
        // The channel's own samples, not copied: 16-bit values of the same layout as vector<short>.
        SendOutput(kSignal, const_cast<std::vector<unsigned short>*>(&k->GetWaveForm()));
        SendOutput(kDataV, &dataV);
    }
}

/*
 * Turns the VF48 banks of a MIDAS event into per-channel vectors. The bank reader hands each
 * module event to a callback, which decodes it into the group buffer and then moves the buffered
 * hits into the output. The output and module list are emptied only when the first module event
 * arrives. The buffer is cleared after each module, so hits never carry over between modules.
 */
#include "VF48Banks.h"

#include <pulseflow/vf48/WordDecoder.h>

#include <algorithm>

namespace composite {

void VF48Channels::clear() {
    moduleIndex.clear();
    channel.clear();
    signal.clear();
    time.clear();
    timestamp.clear();
    pulseHeight.clear();
    charge.clear();
    pedestal.clear();
    width.clear();
}

VF48Banks::VF48Banks(const char* pattern) {
    reader_.SetPattern(pattern);
    // A window of 0 keeps each group to the hits of one time stamp, so every hit of a group is
    // measured against the same start.
    hits_.window = 0;
}

int VF48Banks::Decode(TMidasEvent& event, VF48Channels& out, const std::string& node) {
    int decoded = 0;
    reader_.Walk(event, node, "VFDecoder", [&](std::uint32_t* words, int count, int module) {
        if (decoded++ == 0) {
            out.clear();
            modules_.clear();
        }
        auto known = std::find(modules_.begin(), modules_.end(), module);
        // A module already seen in this event keeps its first index; a new one is appended, e.g.
        // modules 3, 1, 3 give indexes 0, 1, 0.
        if (known == modules_.end()) known = modules_.insert(modules_.end(), module);
        vf48::DecodeSetup setup;
        setup.layout = vf48::Layout::kVF48;
        setup.module = module;
        setup.groups = &hits_;
        const int used = vf48::DecodeModuleEvent(words, count, setup);
        TakeHits(static_cast<short>(known - modules_.begin()), out);
        return used;
    });
    return decoded;
}

void VF48Banks::TakeHits(short moduleIndex, VF48Channels& out) {
    for (VFHitGroup& group : hits_.groups) {
        const std::uint64_t stamp = group.start();
        for (std::size_t i = 0; i < group.hits(); ++i) {
            out.moduleIndex.push_back(moduleIndex);
            out.channel.push_back(group.channel[i]);
            out.signal.push_back(std::move(group.signal[i]));
            // A hit without a peak-time word keeps time 0, below its time stamp.
            const std::uint64_t time = group.time[i];
            out.time.push_back(static_cast<short>(time >= stamp ? time - stamp : 0));
            // Only the low 32 bits of the stamp survive, reinterpreted as signed, so stamps with
            // bit 31 set appear negative.
            out.timestamp.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(stamp)));
            out.pulseHeight.push_back(group.pulseHeight[i]);
            out.charge.push_back(group.charge[i]);
            out.pedestal.push_back(group.pedestal[i]);
            out.width.push_back(group.width[i]);
        }
    }
    hits_.Clear();
}

} // namespace composite

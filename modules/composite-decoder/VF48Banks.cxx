/*
 * Collects VF48 hits from the MIDAS banks whose names match a pattern into the columns of
 * VF48Channels. DecodeBank checks the name and copies the words into an aligned buffer. It then
 * reassembles them and decodes module events one at a time, and after each one TakeHits moves the
 * grouped hits into the output and empties the group buffer. The first bank decoded in an event
 * clears the output and the module list, so the banks of several modules accumulate into one
 * output.
 */
#include "VF48Banks.h"

#include "TMidasEvent.h"
#include "WordDecoder.h"

#include <algorithm>
#include <cstring>
#include <iostream>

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
    pattern_.Set(pattern);
    hits_.window = 0;
}

int VF48Banks::Decode(const TMidasEvent& event, VF48Channels& out, const std::string& node) {
    int decoded = 0;
    // Names are read through the header's address (the name comes first), so that a header off its
    // natural alignment is never accessed as a struct.
    auto take = [&](const void* bank, const char* data, int size) {
        if (size < 0) return;
        // `first` stays true until a bank has actually been decoded, so a bank rejected by name or
        // module number does not clear the output. An event with no matching bank leaves `out` as
        // it was.
        if (DecodeBank(static_cast<const char*>(bank), data, static_cast<std::size_t>(size), out, node,
                       decoded == 0))
            ++decoded;
    };
    // Events with 32-bit bank headers and the others need their own iterators; each loop ends when
    // the bank pointer comes back null.
    if (event.IsBank32()) {
        Bank32_t* bank = nullptr;
        char* data = nullptr;
        for (int size = event.IterateBank32(&bank, &data); bank; size = event.IterateBank32(&bank, &data))
            take(bank, data, size);
    } else {
        Bank_t* bank = nullptr;
        char* data = nullptr;
        for (int size = event.IterateBank(&bank, &data); bank; size = event.IterateBank(&bank, &data))
            take(bank, data, size);
    }
    return decoded;
}

bool VF48Banks::DecodeBank(const char* name, const char* data, std::size_t bytes, VF48Channels& out,
                           const std::string& node, bool first) {
    const vf48::BankPattern::Match match = pattern_.Compare(name);
    if (!match.matches) return false;
    if (match.module < 0 || match.module > 15) {
        std::cout << "VFDecoder: Invalid module number, " << match.module << std::endl;
        return false;
    }
    if (first) {
        out.clear();
        modules_.clear();
    }
    auto known = std::find(modules_.begin(), modules_.end(), match.module);
    // Modules are indexed in order of first appearance within the event: banks of modules 7, 3, 7
    // give indices 0, 1, 0.
    if (known == modules_.end()) known = modules_.insert(modules_.end(), match.module);
    const auto moduleIndex = static_cast<short>(known - modules_.begin());

    std::size_t count = bytes / 4;
    if (bytes % 4 != 0)
        std::cout << node << ": bank " << std::string(name, 4) << " holds " << bytes
                  << " bytes, not whole 32-bit words; the last " << bytes % 4 << " are ignored." << std::endl;
    if (count > static_cast<std::size_t>(vf48::Reassembler::kMaxWords)) {
        std::cout << node << ": bank " << std::string(name, 4) << " of " << count << " words exceeds the "
                  << vf48::Reassembler::kMaxWords
                  << " words that reassembly holds; the words after them are not decoded." << std::endl;
        count = vf48::Reassembler::kMaxWords;
    }
    // Copying into words_ gives the decoder 32-bit aligned words whatever the alignment of the
    // bank data.
    words_.resize(count);
    if (count > 0) std::memcpy(words_.data(), data, count * 4);
    const int n = reassembler_.Run(words_.data(), static_cast<int>(count));

    vf48::DecodeSetup setup;
    setup.layout = vf48::Layout::kVF48;
    setup.module = match.module;
    setup.groups = &hits_;
    for (int pos = 0; pos < n;) {
        const int used = vf48::DecodeModuleEvent(words_.data() + pos, n - pos, setup);
        // A module event that consumes no words ends the loop, which otherwise could not advance.
        if (used <= 0) break;
        pos += used;
        TakeHits(moduleIndex, out);
    }
    return true;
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
            // Example: time 1050 with stamp 1000 gives 50.
            out.time.push_back(static_cast<short>(time >= stamp ? time - stamp : 0));
            // Only the low 32 bits of the stamp are kept.
            out.timestamp.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(stamp)));
            out.pulseHeight.push_back(group.pulseHeight[i]);
            out.charge.push_back(group.charge[i]);
            out.pedestal.push_back(group.pedestal[i]);
            out.width.push_back(group.width[i]);
        }
    }
    // Emptying the buffer after each module event keeps its groups from being taken again with the
    // next one.
    hits_.Clear();
}

} // namespace composite

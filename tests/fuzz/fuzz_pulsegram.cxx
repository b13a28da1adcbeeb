// Pulsegram decoding of raw words in both layouts, in one or two calls, then Clear and a further
// decode, the analysis and every print option, and the reference count.
//
// Input: byte 0 chooses the layout (below 16: VF48 layout for that module number, else TIGRESS),
// byte 1 where the words are split between two decode calls, byte 2 the print option; the rest are
// 32-bit words (host order).
#include "Pulsegram.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        std::cout.rdbuf(nullptr); // printing is exercised, its text discarded
        std::cerr.rdbuf(nullptr);
        return true;
    }();
    (void)quiet;
    if (size < 3) return 0;
    const int layout = data[0] & 0x1F;
    const std::size_t count = (size - 3) / 4;
    std::vector<std::uint32_t> words(count);
    if (count) std::memcpy(words.data(), data + 3, count * 4);
    const std::size_t split = count ? data[1] % (count + 1) : 0;
    static const char* const options[] = {"", "c", "a", "all", "x"};
    const char* option = options[data[2] % 5];

    auto* p = new Pulsegram;
    if (layout < 16) p->SetModuleNr(layout);
    const unsigned first = p->DecodeFromData(words.data(), static_cast<int>(split));
    const unsigned second = p->DecodeFromData(words.data() + split, static_cast<int>(count - split));
    if (first > split || second > count - split) __builtin_trap();
    p->Analyze();
    p->Print(option);
    (void)p->GetTrigger();
    (void)p->GetTimeStamp();
    for (const VFChannel* c : p->GetChannels()) {
        (void)c->GetPulseheight();
        (void)c->GetSignalIntegral();
        if (p->GetChannelWithNumber(static_cast<unsigned>(c->GetChannel())) == nullptr) __builtin_trap();
    }
    p->retain();
    p->release();
    // A decode after Clear reaches no channel of the earlier one.
    p->Clear("");
    p->DecodeFromData(words.data(), static_cast<int>(count));
    p->Analyze();
    p->Print(option);
    p->release();
    return 0;
}

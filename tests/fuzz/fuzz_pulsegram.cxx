// Pulsegram decoding of raw words in both layouts, in one or two calls, then Clear and a further
// decode, the analysis and every print option, and the reference count.
//
// Bytes: [0] layout (below 16: the VF48 layout for that module number, else TIGRESS), [1] where the
// words are split between two decode calls, [2] print option ("", "c", "a", "all", "x"); then
// 32-bit words in host order.
#include "FuzzSupport.h"
#include <pulseflow/pulsegram/Pulsegram.h>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pffuzz::Bytes b(data, size);
    const int layout = b.u8() & 0x1F;
    const std::uint8_t splitByte = b.u8();
    static const char* const kOptions[] = {"", "c", "a", "all", "x"};
    const char* option = kOptions[b.u8() % 5];
    const std::size_t count = b.left() / 4;
    // Exactly the words, so that a read past them is caught.
    std::vector<std::uint32_t> words(count);
    if (count) std::memcpy(words.data(), b.rest(), count * 4);
    const std::size_t split = count ? splitByte % (count + 1) : 0;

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
        if (!p->GetChannelWithNumber(static_cast<unsigned>(c->GetChannel()))) __builtin_trap();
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

// The bank decoder node on banks of every type with fuzzed sizes and contents, described by
// fuzzed descriptions (slots, skipped slots, "." and properties shared between banks of different
// types), over two events so that the storages made by the first are refilled by the second.
#include "FuzzBanks.h"
#include <pulseflow/plugins/bank-decoder/MidasDecoder.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> kNames = {"B0", "B1", "B2", "PMT"};
    static const char* const kTokens[] = {".", "*", "A", "B", "C", "D"};
    pffuzz::Bytes in(data, size);
    MidasDecoder decoder("node");
    pffuzz::Sink sink;
    sink.Attach(decoder);
    decoder.SetInput("banks", "B0 B1 B2 PMT");
    for (const std::string& name : kNames) {
        std::string text;
        for (int n = in.u8() % 8; n > 0; --n)
            text += std::string(kTokens[in.u8() % std::size(kTokens)]) + " ";
        decoder.SetInput(name, text);
    }
    for (int e = 0; e < 2; ++e) {
        pffuzz::BankEvent event(in, kNames);
        PFBase::Deliver(&decoder, MidasDecoder::kEventInput, &event.event());
    }
    return 0;
}

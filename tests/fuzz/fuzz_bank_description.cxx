// Bank descriptions: arbitrary text read as a description, and given to a bank decoder for a WORD,
// a DOUBLE and a BOOL bank at once (its property names shared between banks of different types),
// which then decodes an event holding the three banks twice.
#include "FuzzBanks.h"
#include <pulseflow/plugins/bank-decoder/BankDescription.h>
#include <pulseflow/plugins/bank-decoder/MidasDecoder.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

/// Three banks: W0 (WORD, 5 elements), D0 (DOUBLE, 3 elements), L0 (BOOL, 2 elements and a byte).
const std::vector<std::uint8_t>& EventBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b = {0, 3};
        const std::pair<std::uint8_t, std::uint8_t> banks[] = {{0, 4}, {1, 10}, {2, 8}};
        const std::uint8_t sizes[] = {10, 24, 9};
        for (int i = 0; i < 3; ++i) {
            b.push_back(banks[i].first);
            b.push_back(banks[i].second);
            b.push_back(sizes[i]);
            for (int k = 0; k < sizes[i]; ++k) b.push_back(static_cast<std::uint8_t>(k * 37 + i));
        }
        return b;
    }();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bankdecoder::BankDescription parsed = bankdecoder::ParseDescription(text);
    for (const std::string& slot : parsed.slots)
        if (slot == "." || slot == "*") std::abort();

    static const std::vector<std::string> kNames = {"W0", "D0", "L0"};
    MidasDecoder decoder("node");
    pffuzz::Sink sink;
    sink.Attach(decoder);
    decoder.SetInput("banks", "W0 D0 L0");
    for (const std::string& name : kNames) decoder.SetInput(name, text);
    for (int e = 0; e < 2; ++e) {
        pffuzz::Bytes in(EventBytes().data(), EventBytes().size());
        pffuzz::BankEvent event(in, kNames);
        PFBase::Deliver(&decoder, MidasDecoder::kEventInput, &event.event());
    }
    return 0;
}

// The bank value extractor on banks of every type with fuzzed sizes, at a fuzzed index, for one
// bank name or every bank; a receiver reads each value through the pointer by the type the
// "value" output carries when it arrives.
#include "FuzzBanks.h"
#include <pulseflow/core/pf_type.h>
#include <pulseflow/plugins/midas-value/MidasValue.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Reader : public PFBase {
public:
    explicit Reader(MidasValue& source) : PFBase(nullptr, "reader"), source_(source) {
        inputs.emplace_back("value", pf::handler<&Reader::take>(), pf::kNone, "any value");
    }
    void take(void* value) {
        const int type = source_.outputs[MidasValue::kValueOutput].pf_type;
        const std::size_t size = type == pf::kBool ? sizeof(bool) : static_cast<std::size_t>(TidSize(type));
        if (type < pf::kByte || type > pf::kDouble || size == 0) std::abort();
        if (type == pf::kBool) {
            volatile bool b = *static_cast<const bool*>(value);
            (void)b;
            return;
        }
        if (reinterpret_cast<std::uintptr_t>(value) % size != 0) std::abort();
        unsigned char copy[8];
        std::memcpy(copy, value, size);
        volatile unsigned char first = copy[0];
        (void)first;
    }

private:
    MidasValue& source_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> kNames = {"B0", "B1", "PMT"};
    static const char* const kWanted[] = {"", "B0", "B1", "PMT"};
    pffuzz::Bytes in(data, size);
    MidasValue node("node");
    Reader reader(node);
    node.AddReceiver(MidasValue::kValueOutput, &reader, 0);
    node.SetInput("bank", kWanted[in.u8() % std::size(kWanted)]);
    node.SetInput("index", std::to_string(static_cast<std::int16_t>(in.u16())));
    for (int e = 0; e < 2; ++e) {
        pffuzz::BankEvent event(in, kNames);
        PFBase::Deliver(&node, 0, &event.event());
    }
    return 0;
}

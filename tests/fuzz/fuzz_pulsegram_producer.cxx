// The Pulsegram producer on MIDAS events: bank selection, reassembly of the channel groups in a
// copy, one Pulsegram per module event, analysis, and a receiver that keeps some Pulsegrams beyond
// the call.
//
// Prefix of 24 bytes, laid out as that of fuzz_vf48 where they share a meaning (so its seeds serve):
// [0] bank pattern (0 "WF%2d", 1 "VF%d", 2 "WF%2x", 3 "VF48", 4 empty, 5 bytes 1-4 as text);
// [5] bit 0: analyse, bit 1: keep every other Pulsegram until the end of the input. Then MIDAS
// events (pffuzz::ForEachEvent).
#include "FuzzSupport.h"
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/plugins/pulsegram-producer/PulsegramProducer.h>
#include <pulseflow/pulsegram/Pulsegram.h>

#include <string>
#include <vector>

namespace {

constexpr std::size_t kPrefix = 24;

/// Keeps every other Pulsegram while `keep` is set, as a buffering node would.
class Keeper : public PFBase {
public:
    Keeper() : PFBase(nullptr, "keeper") {
        inputs.emplace_back("vf_event", pf::handler<&Keeper::take>(), pf::kPointer, "Pulsegrams");
    }
    ~Keeper() override {
        for (Pulsegram* p : kept_) p->release();
    }
    void take(Pulsegram* p) {
        (void)p->IsGood();
        (void)p->GetTimeStamp();
        if (keep && (++seen_ & 1)) {
            p->retain();
            kept_.push_back(p);
        }
    }
    bool keep = false;

private:
    unsigned seen_ = 0;
    std::vector<Pulsegram*> kept_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pffuzz::Bytes b(data, size < kPrefix ? size : kPrefix);
    static const char* const kPatterns[] = {"WF%2d", "VF%d", "WF%2x", "VF48", ""};
    const std::uint8_t pattern = b.u8() % 6;
    const std::string custom = b.text(4);
    const std::uint8_t flags = b.u8();

    Keeper keeper;
    PulsegramProducer producer("pg");
    producer.SetInput("bank", pattern < 5 ? kPatterns[pattern] : custom.c_str());
    producer.SetInput("analyze", flags & 1 ? "true" : "false");
    keeper.keep = flags & 2;
    producer.AddReceiver(0, &keeper, 0);
    if (size > kPrefix)
        pffuzz::ForEachEvent(data + kPrefix, size - kPrefix,
                             [&](TMidasEvent& event) { PFBase::Deliver(&producer, 0, &event); });
    return 0;
}

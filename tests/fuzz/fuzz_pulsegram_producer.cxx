// The Pulsegram producer on a MIDAS event with one VF48 bank of arbitrary words: bank selection,
// reassembly of the channel groups, one Pulsegram per module event, analysis, and a receiver that
// keeps some Pulsegrams beyond the call.
//
// Input: byte 0 chooses the bank pattern and the bank's module number, byte 1 whether Pulsegrams
// are analysed and kept; the rest is the bank's data (its length need not be whole words).
#include "MidasWriter.h"
#include "PulsegramProducer.h"
#include "Pulsegram.h"
#include "TMidasEvent.h"
#include "pf_type.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace {

/// Keeps every other Pulsegram until the next input, as a buffering node would.
class Keeper : public PFBase {
public:
    Keeper() : PFBase(nullptr, "keeper") {
        inputs.emplace_back("vf_event", pf::handler<&Keeper::take>(), pf::kPointer, "Pulsegrams");
    }
    void take(Pulsegram* p) {
        (void)p->IsGood();
        if (keep && (++seen & 1)) {
            p->retain();
            kept.push_back(p);
        }
    }
    void Drop() {
        for (Pulsegram* p : kept) p->release();
        kept.clear();
    }
    bool keep = false;
    unsigned seen = 0;
    std::vector<Pulsegram*> kept;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PulsegramProducer* producer = [] {
        std::cout.rdbuf(nullptr);
        std::string name = "pg";
        return new PulsegramProducer(name);
    }();
    static Keeper keeper;
    static const bool wired = producer->AddReceiver(0, &keeper, 0);
    (void)wired;
    if (size < 2) return 0;

    static const char* const patterns[] = {"WF%2d", "WF%1d", "VF48", ""};
    std::string pattern = patterns[data[0] & 3];
    producer->SetInput("bank", pattern);
    bool analyze = data[1] & 1;
    producer->setAnalyze(&analyze);
    keeper.keep = data[1] & 2;

    char name[5] = "WF00";
    const int module = (data[0] >> 2) % 20; // 16 to 19 are invalid module numbers
    name[2] = static_cast<char>('0' + module / 10);
    name[3] = static_cast<char>('0' + module % 10);
    if ((data[0] & 3) == 2) std::memcpy(name, "VF48", 4);

    midaswriter::EventBuilder builder(false);
    builder.addBank(name, TID_DWORD, std::span<const std::uint8_t>(data + 2, size - 2));
    const std::vector<std::uint8_t> area = builder.buildData();
    TMidasEvent event;
    EventHeader_t* header = event.GetEventHeader();
    header->fEventId = 1;
    header->fTriggerMask = 1;
    header->fDataSize = static_cast<std::uint32_t>(area.size());
    std::memcpy(event.GetData(), area.data(), area.size());
    event.SwapBytes(false);
    event.SetBankList();
    producer->produce(&event);
    keeper.Drop();
    return 0;
}

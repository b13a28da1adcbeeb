// One MIDAS event from arbitrary bytes: byte-order conversion, the bank walks, bank lookup, the
// bank list, copies and the printout.
#include "FuzzSupport.h"
#include <pulseflow/midas/TMidasEvent.h>

namespace {

template <class BankT, class Iterate> int CountBanks(const TMidasEvent& event, Iterate iterate) {
    BankT* bank = nullptr;
    char* data = nullptr;
    int n = 0;
    for (iterate(event, &bank, &data); bank; iterate(event, &bank, &data)) ++n;
    return n;
}

void Inspect(TMidasEvent& event) {
    CountBanks<Bank_t>(event, [](const TMidasEvent& e, Bank_t** b, char** d) { return e.IterateBank(b, d); });
    CountBanks<Bank32_t>(event,
                         [](const TMidasEvent& e, Bank32_t** b, char** d) { return e.IterateBank32(b, d); });
    const int banks = event.SetBankList();
    const char* list = event.GetBankList();
    for (int i = 0; i < banks && list; ++i) {
        const std::string name(list + 4 * i, 4);
        int length = 0;
        int type = 0;
        void* data = nullptr;
        event.FindBank(name.c_str(), &length, &type, &data);
        event.LocateBank(nullptr, name.c_str(), &data);
    }
    event.Print("a");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pffuzz::ForEachEvent(data, size, [](TMidasEvent& event) {
        Inspect(event);
        // A copy converted from the other byte order, as a big-endian file would be.
        TMidasEvent copy(event);
        copy.SwapBytesEventHeader();
        copy.SwapBytesEventHeader();
        copy.SwapBytes(true);
        Inspect(copy);
        TMidasEvent assigned;
        assigned = copy;
        const TMidasEvent& same = assigned;
        assigned = same;
        Inspect(assigned);
    });
    return 0;
}

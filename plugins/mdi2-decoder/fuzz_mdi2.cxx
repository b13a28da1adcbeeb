// The mdi2 decoder node on the MIDAS events of arbitrary bytes, as the file source delivers them.
#include "MDI2Decoder.h"
#include <pulseflow/tests/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pffuzz::DecodeWith<MDI2Decoder>({{"bank", "MADC"}}, data, size);
}

// The v785 decoder node on the MIDAS events of arbitrary bytes, as the file source delivers them.
#include "V785Decoder.h"
#include <pulseflow/tests/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pffuzz::DecodeWith<V785Decoder>({{"bank", "ADC0"}}, data, size);
}

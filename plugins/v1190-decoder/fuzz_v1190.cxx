// The v1190 decoder node on the MIDAS events of arbitrary bytes, as the file source delivers them.
#include "V1190Decoder.h"
#include <pulseflow/tests/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pffuzz::DecodeWith<V1190Decoder>({{"bank", "TDC0"}}, data, size);
}

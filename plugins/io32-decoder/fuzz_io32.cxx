// The io32 decoder node on the MIDAS events of arbitrary bytes, as the file source delivers them.
#include "IO32Decoder.h"
#include <pulseflow/tests/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pffuzz::DecodeWith<IO32Decoder>({{"bank", "IO32"}}, data, size);
}

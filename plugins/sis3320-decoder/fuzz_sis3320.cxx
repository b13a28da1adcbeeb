// The sis3320 decoder node on the MIDAS events of arbitrary bytes, as the file source delivers them.
#include "StruckDecoder.h"
#include <pulseflow/tests/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pffuzz::DecodeWith<StruckDecoder>({{"channel", "0"}}, data, size);
}

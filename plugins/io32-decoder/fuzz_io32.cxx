// The io32 decoder node on the MIDAS events of arbitrary bytes, as the file source delivers them.
#include "FuzzSupport.h"
#include <pulseflow/plugins/io32-decoder/IO32Decoder.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pffuzz::DecodeWith<IO32Decoder>({{"bank", "IO32"}}, data, size);
}

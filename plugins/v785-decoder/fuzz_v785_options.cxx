// The v785 decoder node with its module numbering (marker words or GEO) on the MIDAS events of
// arbitrary bytes, as the file source delivers them. The last byte picks the numbering, so that the
// seed events stay whole.
#include "V785Decoder.h"
#include <pulseflow/tests/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[size - 1] % 2 == 0)
        return pffuzz::DecodeWith<V785Decoder>({{"bank", "ADC0"}, {"moduleMarker", "0xfd000000 0xffffff00"}},
                                               data, size);
    return pffuzz::DecodeWith<V785Decoder>({{"bank", "ADC0"}, {"moduleMarker", "geo"}}, data, size);
}

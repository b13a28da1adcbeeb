// The v1190 decoder node with its options (full width, module numbering, reference channel) on the
// MIDAS events of arbitrary bytes, as the file source delivers them. The last byte picks the options,
// so that the seed events stay whole.
#include "V1190Decoder.h"
#include <pulseflow/tests/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    switch (size == 0 ? 0 : data[size - 1] % 3) {
    case 0:
        return pffuzz::DecodeWith<V1190Decoder>({{"bank", "TDC0"},
                                                 {"fullWidth", "true"},
                                                 {"moduleMarker", "0xf8000000 0xffffff00"},
                                                 {"referenceChannel", "0"}},
                                                data, size);
    case 1:
        return pffuzz::DecodeWith<V1190Decoder>(
            {{"bank", "TDC0"}, {"moduleMarker", "geo"}, {"referenceChannel", "5"}}, data, size);
    default:
        // Every word below 0x8000 is a marker of its own module: many modules per bank.
        return pffuzz::DecodeWith<V1190Decoder>({{"bank", "TDC0"},
                                                 {"moduleMarker", "0 0xffff8000"},
                                                 {"referenceChannel", "127"},
                                                 {"fullWidth", "1"}},
                                                data, size);
    }
}

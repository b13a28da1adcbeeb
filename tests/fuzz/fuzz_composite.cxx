// The composite decoder node on the MIDAS events of arbitrary bytes, as the file source delivers
// them: its five bank decoders (IO32, V785, V1190 and MADC words of the fixed banks, VF48 words of
// the WFA banks with their reassembly) on raw words, the TDC-to-ADC matching, and the values that
// absent banks carry over from the events before.
#include "FuzzSupport.h"
#include <pulseflow/plugins/composite-decoder/NeuralDecoder.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pffuzz::DecodeWith<NeuralDecoder>({}, data, size);
}

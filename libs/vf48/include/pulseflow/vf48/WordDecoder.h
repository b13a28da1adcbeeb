#pragma once
/// Decoding the words of one VF48 module event into hits of coincidence groups.

#include <pulseflow/vf48/VFHitGroup.h>

#include <cstdint>
#include <vector>

namespace vf48 {

class ClockCorrection;
class GroupBuffer;

/// Word layouts: VF48 when the bank name carries the module number, TIGRESS otherwise.
enum class Layout { kVF48, kTigress };

/// What one module event is decoded with.
struct DecodeSetup {
    Layout layout = Layout::kVF48;
    int module = -1;
    GroupBuffer* groups = nullptr;                ///< where hits go (group choice)
    const ClockCorrection* clocks = nullptr;      ///< applied after each time-stamp pair; none: uncorrected
    const std::vector<short>* analysis = nullptr; ///< "wf_analyze" parameters; none: empty
    bool exactPedestal = false;                   ///< "exactPedestal": WFPed the mean of the first 30 samples
};

/// Decodes words from the start of `words` until `count` words are read or an event trailer
/// (type 0xE) has been read, and returns the number of words read (the trailer included).
/// A channel header makes a hit pending; the first following data word (samples, CFD time or
/// hardware values) opens it in the group chosen for the current time base. Data words without
/// a hit (before the first channel header) are ignored.
int DecodeModuleEvent(const std::uint32_t* words, int count, const DecodeSetup& setup);

} // namespace vf48

#pragma once
/// The Python view of one MIDAS event: it owns the event, whose bank data its NumPy arrays view.

#include <pulseflow/midas/TMidasEvent.h>

namespace pfpy {

/// One event read from a run, held by Python (and by the arrays that view its banks).
struct Event {
    TMidasEvent event;
};

} // namespace pfpy

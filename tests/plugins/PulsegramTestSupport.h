#pragma once
// Pulsegrams for the tests of the nodes that receive them.

#include <pulseflow/pulsegram/Pulsegram.h>

#include <cstdint>
#include <vector>

namespace pgtest {

/// A good Pulsegram with time stamp `t` (48 bits).
inline Pulsegram* Stamped(std::uint64_t t) {
    auto* p = new Pulsegram;
    p->SetTimeStamp1(static_cast<unsigned>(t & 0xFFFFFF));
    p->SetTimeStamp2(static_cast<unsigned>((t >> 24) & 0xFFFFFF));
    return p;
}

/// A Pulsegram whose header and trailer triggers differ.
inline Pulsegram* Bad(std::uint64_t t = 0) {
    Pulsegram* p = Stamped(t);
    p->SetHeaderTrigger(1);
    p->SetTrailerTrigger(2);
    return p;
}

/// Pulsegrams made by a test, whose creator references it gives back at the end of the scope.
struct Made {
    std::vector<Pulsegram*> all;
    Pulsegram* operator()(Pulsegram* p) {
        all.push_back(p);
        return p;
    }
    ~Made() {
        for (Pulsegram* p : all) p->release();
    }
};

} // namespace pgtest

#pragma once
/// MIDAS events built from fuzz bytes bank by bank: every bank type, fuzzed names, sizes and
/// contents, 16- or 32-bit headers, data at any alignment.

#include "FuzzSupport.h"
#include <pulseflow/midas/TMidasEvent.h>

#include <memory>
#include <string>
#include <vector>

namespace pffuzz {

class BankEvent {
public:
    /// Reads from `in`: the header width and the alignment of the data area, then up to eight banks,
    /// each a name out of `names`, a type (0 to 16, or one beyond the table), a size of 0 to 255
    /// bytes and those bytes. The data area lives in a buffer of exactly its size (the padding
    /// after the last bank cut off), so that a read past a bank is caught.
    BankEvent(Bytes& in, const std::vector<std::string>& names);
    BankEvent(const BankEvent&) = delete;
    BankEvent& operator=(const BankEvent&) = delete;

    TMidasEvent& event() { return event_; }

private:
    std::unique_ptr<char[]> buffer_;
    TMidasEvent event_;
};

} // namespace pffuzz

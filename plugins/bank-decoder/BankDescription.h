#pragma once
/// The description of one bank: which flow property receives which element of the bank.
///
/// The text is read as tokens separated by white space. "." makes the bank use each slot at most
/// once (elements beyond the last slot are dropped) and may stand anywhere; "*" is a slot whose
/// elements are skipped; any other token is a slot bound to the property of that name. Without
/// ".", the slots repeat: element i goes to slot i modulo the number of slots.

#include <string>
#include <string_view>
#include <vector>

namespace bankdecoder {

struct BankDescription {
    /// A "." was given.
    bool once = false;
    /// The slots in order: a property name, or empty for a skipped slot.
    std::vector<std::string> slots;
};

/// Reads a description text.
BankDescription ParseDescription(std::string_view text);

} // namespace bankdecoder

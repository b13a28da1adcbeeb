/*
 * Reads a description text word by word: "." only sets the once flag and adds no slot, "*" appends
 * an empty slot, and any other word appends a slot of that name, in order.
 */
#include "BankDescription.h"

#include <pulseflow/core/ParamValue.h>

namespace bankdecoder {

BankDescription ParseDescription(std::string_view text) {
    BankDescription description;
    for (std::string_view token : pf::SplitWords(text)) {
        if (token == ".")
            description.once = true;
        else if (token == "*")
            description.slots.emplace_back();
        else
            description.slots.emplace_back(token);
    }
    return description;
}

} // namespace bankdecoder

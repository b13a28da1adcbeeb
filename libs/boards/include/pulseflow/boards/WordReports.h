#pragma once
/// The lines the board decoders write about words they do not decode, on standard output.

#include <cstdint>
#include <string>

namespace boards {

namespace v785 {
/// For a word that is neither a datum, a header nor an end of block: "Not valid datum" for type 6,
/// "Undefined data: 0x%x" with the word for types 1, 3, 5 and 7. Other words write nothing.
void ReportWord(std::uint32_t word);
} // namespace v785

namespace v1190 {
/// "unexpected tdc data 0x%08x" with the word, for a word of a type no decoder knows; other words
/// write nothing.
void ReportWord(std::uint32_t word);
} // namespace v1190

namespace madc {
/// For a module header with the buffer-overflow flag: `node`'s name, ": HEADER: Mod ", the module,
/// ", ", the entries and " entries: BUFFER OVERFLOW!". Other words write nothing.
void ReportHeader(std::uint32_t word, const std::string& node);
} // namespace madc

} // namespace boards

/*
 * Writes to standard output the lines for words the V785, V1190 and MADC decoders do not decode.
 * Each function returns without output for the words it accepts.
 */
#include <pulseflow/boards/WordReports.h>

#include <pulseflow/boards/MadcWords.h>
#include <pulseflow/boards/V1190Words.h>
#include <pulseflow/boards/V785Words.h>

#include <cstdio>
#include <iostream>

namespace boards {

void v785::ReportWord(std::uint32_t word) {
    switch (Type(word)) {
    case kDatum:
    case kHeader:
    case kEndOfBlock:
        return;
    case kNotValid:
        std::cout << "Not valid datum" << std::endl;
        return;
    // Type() keeps three bits, so this case takes exactly types 1, 3, 5 and 7.
    default: {
        char line[40];
        // The line is at most 29 characters with its newline, within the 40-byte buffer.
        std::snprintf(line, sizeof line, "Undefined data: 0x%x\n", word);
        std::cout << line << std::flush;
        return;
    }
    }
}

void v1190::ReportWord(std::uint32_t word) {
    const std::uint32_t type = Type(word);
    if (type == kHit || IsKnownNonHit(type)) return;
    char line[40];
    std::snprintf(line, sizeof line, "unexpected tdc data 0x%08x\n", word);
    std::cout << line;
}

void madc::ReportHeader(std::uint32_t word, const std::string& node) {
    // Only a header with its buffer-overflow flag set is reported.
    if (WordKind(word) != kHeader || !HeaderBufferOverflow(word)) return;
    std::cout << node << ": HEADER: Mod " << HeaderModule(word) << ", " << HeaderEntries(word)
              << " entries: BUFFER OVERFLOW!" << std::endl;
}

} // namespace boards

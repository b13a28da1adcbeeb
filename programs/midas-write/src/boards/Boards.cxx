/*
 * Holds the table of board generators that midas-write offers: each entry pairs a name and a
 * one-line description with a factory function, and MakeBoard looks an entry up by its name.
 */
#include <pulseflow/midaswriter/boards/Boards.h>

namespace midaswriter {

std::span<const BoardInfo> Boards() {
    // This function-local static is built once, on the first call. The span returned below points
    // into storage that lives for the rest of the program.
    static const BoardInfo boards[] = {
        {"generic", "counters and test values in DWORD, WORD, FLOAT and DOUBLE banks; scaler events (id 2)",
         &boards::MakeGeneric},
        {"v785",
         "V785 ADCs: DWORD bank ADC0, three modules of header, data (peaks over a background), end of block",
         &boards::MakeV785},
        {"v1190",
         "V1190 TDCs: DWORD bank TDC0, two modules; leading and trailing edges with all header and trailer "
         "words",
         &boards::MakeV1190},
        {"io32", "IO32: DWORD bank IO32 with scalers every fourth event and time stamps on channels 0 to 3",
         &boards::MakeIO32},
        {"madc", "MADC on MDI2: DWORD bank MADC, two modules; ADC data with occasional overflows, TDC data",
         &boards::MakeMadc},
        {"sis3320", "SIS3320: WORD banks SIS0 to SIS7 of 200 samples, pulses over a baseline",
         &boards::MakeSis3320},
        {"vf48",
         "VF48 digitisers: DWORD banks WF00 to WF03 in the raw group layout; pulses with noise, module "
         "clocks offset and off frequency",
         &boards::MakeVF48},
        {"vf48-wfa",
         "VF48 digitisers as a combined set-up names them: DWORD banks WFA0 to WFA3, otherwise as vf48",
         &boards::MakeVF48Wfa},
        {"adc-tdc",
         "V785 ADCs with their V1190 TDC: DWORD banks ADC0 (two modules) and TDC0, a leading and a trailing "
         "edge on the ADC channel for every ADC datum, noise on channels 32 to 63",
         &boards::MakeAdcTdc},
        {"fera",
         "DRAGON FERA bus: WORD banks GMEM and HMEM (gamma-ray and heavy-ion singles), CGME and CHME "
         "(coincidences); TDC pairs, ADCs, MCP anodes",
         &boards::MakeFera},
    };
    // The array converts to a span over all ten entries, in the order they are listed.
    return boards;
}

std::unique_ptr<BoardGenerator> MakeBoard(std::string_view name) {
    // The scan compares names exactly and takes the first match. It calls that entry's factory; an
    // unknown name gives nullptr, which callers must check.
    for (const BoardInfo& board : Boards())
        if (board.name == name) return board.make();
    return nullptr;
}

} // namespace midaswriter

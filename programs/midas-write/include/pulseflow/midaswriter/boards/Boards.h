// Factories of the boards in this folder; Boards.cxx lists them by name.
#pragma once

#include <memory>

#include <pulseflow/midaswriter/Board.h>

namespace midaswriter::boards {

std::unique_ptr<BoardGenerator> MakeGeneric();
std::unique_ptr<BoardGenerator> MakeV785();
std::unique_ptr<BoardGenerator> MakeV1190();
std::unique_ptr<BoardGenerator> MakeIO32();
std::unique_ptr<BoardGenerator> MakeMadc();
std::unique_ptr<BoardGenerator> MakeSis3320();
std::unique_ptr<BoardGenerator> MakeVF48();
std::unique_ptr<BoardGenerator> MakeVF48Wfa();
std::unique_ptr<BoardGenerator> MakeAdcTdc();
std::unique_ptr<BoardGenerator> MakeFera();

} // namespace midaswriter::boards

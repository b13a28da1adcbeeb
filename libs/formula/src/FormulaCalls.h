#pragma once
/// The calls of added functions in a compiled expression, found in the parser's byte code, with the
/// arguments that are constants: what the users of such functions check before anything runs.
/// Internal to formulaParser.

#include <pulseflow/formula/formulaParser.h>

#include <muParserBytecode.h>

#include <vector>

namespace pf::formula {

/// The calls of `functions` (each registered with its own definition as user data) in `code`, inner
/// calls first.
std::vector<FormulaCall> FindCalls(const mu::ParserByteCode& code,
                                   const std::vector<const FormulaFunction*>& functions);

} // namespace pf::formula

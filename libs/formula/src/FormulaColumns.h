#pragma once
/// Column-by-column evaluation of a compiled expression: each instruction of the parser's byte code
/// runs over all rows before the next one, so that an expression costs a few loops over arrays per
/// event instead of one interpretation per value. Internal to formulaParser.

#include <pulseflow/formula/formulaParser.h>

#include <muParserBytecode.h>

#include <cstddef>
#include <vector>

namespace pf::formula {

class ColumnProgram {
public:
    /// Takes the byte code of a compiled expression whose variable i lives at `variables[i]` and
    /// whose added functions are `functions` (each registered with its own definition as user
    /// data). False when the code holds an instruction that only row-by-row evaluation handles
    /// (the ?: operator, string arguments) or gives more than one value.
    bool Prepare(const mu::ParserByteCode& code, const std::vector<double*>& variables,
                 const std::vector<const FormulaFunction*>& functions);
    /// Evaluates the prepared code: variable i reads columns[i]; `rows` results go to `out`, which
    /// must not overlap the columns.
    void Run(const FormulaColumn* columns, std::size_t rows, double* out);

private:
    /// One value on the evaluation stack: a column or, when `scalar`, one number for every row.
    struct Value {
        const double* data = nullptr;
        double number = 0;
        bool scalar = true;
    };
    struct Step {
        mu::SToken token;
        int variable = -1;                         ///< for the variable instructions
        const FormulaFunction* function = nullptr; ///< an added function, for cmFUNC
    };

    double* Buffer(std::size_t slot, std::size_t rows);
    void Binary(mu::ECmdCode code, Value& a, const Value& b, std::size_t slot, std::size_t rows);
    void Call(const Step& step, Value* args, std::size_t slot, std::size_t rows);

    std::vector<Step> steps_;
    std::vector<Value> stack_;
    std::vector<std::vector<double>> buffers_;
    std::vector<FormulaColumn> argColumns_;
    std::vector<double> rowArgs_;
    double* out_ = nullptr; ///< the buffer of the bottom of the stack, where the result ends
};

} // namespace pf::formula

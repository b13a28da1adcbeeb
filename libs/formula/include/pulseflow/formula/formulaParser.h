#pragma once
/// The host's expression language: formulas bound to flow-event properties and the lines of the
/// calculate node. An expression is compiled once into byte code and then evaluated many times, one
/// value at a time (eval()) or over whole columns of values (EvaluateColumns()).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The values a variable of an expression takes in EvaluateColumns(): `rows` numbers at `data`, or,
/// when `scalar`, the one number at `data` for every row.
struct FormulaColumn {
    const double* data = nullptr;
    bool scalar = false;
};

/// A function added to the language. With `minArguments` == `maxArguments` (1 to 4) the parser
/// checks the number of arguments itself; otherwise it takes any number of them (at least one) and
/// the caller checks the calls (formulaParser::Calls()).
struct FormulaFunction {
    std::string name;
    int minArguments = 1;
    int maxArguments = 1;
    /// The value for one set of `count` arguments; `data` is passed on.
    double (*row)(void* data, const double* args, int count) = nullptr;
    /// Optional: the values for `rows` sets of arguments at once, into `out`. `out` may be the
    /// storage of an argument column, so row i of every argument is read before out[i] is written.
    void (*column)(void* data, const FormulaColumn* args, int count, std::size_t rows, double* out) = nullptr;
    void* data = nullptr;
};

/// One call of an added function in a compiled expression.
struct FormulaCall {
    const FormulaFunction* function = nullptr;
    /// Each argument's value when it is a constant, nullopt when it varies.
    std::vector<std::optional<double>> arguments;
};

/// A compiled expression. `text` leads the object: the flow-event printers write it in place of the
/// value when `eval()` fails.
class formulaParser {
public:
    /// Why the last compilation or evaluation failed, as the parser words it; empty otherwise.
    std::string text;

    formulaParser();
    explicit formulaParser(std::string expression);
    virtual ~formulaParser();
    formulaParser(const formulaParser&) = delete;
    formulaParser& operator=(const formulaParser&) = delete;

    /// Replaces the expression; it is compiled again before the next evaluation.
    void SetExpression(std::string expression);
    /// The expression as configured.
    const std::string& expression() const { return expression_; }

    /// A name that stands for a fixed number. The definitions below return false, with `text`
    /// saying why, for a name the language cannot take (not a name, or one it defines already).
    bool DefineConstant(const std::string& name, double value);
    /// A name whose value eval() reads from `value` (which must outlive the compiled expression).
    bool DefineVariable(const std::string& name, double* value);
    /// A function of the language. The definition is kept by the parser.
    bool DefineFunction(const FormulaFunction& function);
    /// When on, a name the expression uses that is not defined becomes a variable of its own (see
    /// Names()) instead of an error: for expressions whose names are bound after compilation.
    void AcceptUnknownNames(bool on);

    /// Compiles the expression (again, when definitions changed). False when it cannot be compiled:
    /// `text` says why and ErrorPosition() where. An expression that gives more than one value is
    /// refused.
    bool Compile();
    bool Compiled() const;
    /// The 0-based index in the expression where compilation failed; -1 when the parser names none.
    int ErrorPosition() const { return errorPosition_; }
    /// The variables the compiled expression reads, in name order.
    const std::vector<std::string>& Names() const;
    /// The calls of added functions in the compiled expression, inner calls before the calls that
    /// hold them.
    std::vector<FormulaCall> Calls() const;
    /// True when EvaluateColumns() works column by column; false when it evaluates row by row
    /// (expressions with the ?: operator).
    bool Columnar() const;

    /// Compiles when needed and evaluates the expression with the current values of its variables;
    /// false when it failed, with `text` saying why. The result is value().
    virtual bool eval();
    /// The result of the last successful eval().
    double value() const { return value_; }

    /// Evaluates the compiled expression for `rows` rows: variable i (in Names() order) reads
    /// `columns[i]`; the results go to `out[0..rows)`. The variables' own storage is overwritten
    /// when the expression is evaluated row by row. False (and `text` set) when the expression is
    /// not compiled or its evaluation failed.
    bool EvaluateColumns(const FormulaColumn* columns, std::size_t rows, double* out);

private:
    struct Impl;
    /// Runs one definition on the parser; false with `text` when the parser refuses it.
    template <class Define> bool Defining(Define&& define);
    std::unique_ptr<Impl> impl_;
    std::string expression_;
    int errorPosition_ = -1;
    double value_ = 0;
};

/*
 * Wraps a muParser instance in formulaParser. Impl owns the parser, copies of the added function
 * definitions, storage for names that became variables, and the column program. Any definition or
 * setting clears the compiled flag, and eval() then compiles lazily. Compile rejects control
 * characters, collects the variables, evaluates once to build the byte code, and refuses
 * assignments and several results; it then prepares column-wise evaluation. EvaluateColumns runs
 * the column program when that preparation succeeded, and otherwise evaluates the parser once per
 * row.
 */
#include <pulseflow/formula/formulaParser.h>

#include "FormulaCalls.h"
#include "FormulaColumns.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

/// The parser calls an added function through one of these, with its definition as user data.
template <class... D> double Thunk(void* definition, D... values) {
    // Packs the fixed arguments into an array, so every arity reaches the same row function.
    const auto* f = static_cast<const FormulaFunction*>(definition);
    const double args[] = {values...};
    return f->row(f->data, args, static_cast<int>(sizeof...(D)));
}

double VariadicThunk(void* definition, const double* args, int count) {
    const auto* f = static_cast<const FormulaFunction*>(definition);
    return f->row(f->data, args, count);
}

/// Functions beyond the parser's own, which physicists expect: rounding, remainders, distances.
double Floor(double x) {
    return std::floor(x);
}
double Ceil(double x) {
    return std::ceil(x);
}
double Round(double x) {
    return std::round(x);
}
double Remainder(double x, double y) {
    return std::fmod(x, y);
}
double Hypot(double x, double y) {
    return std::hypot(x, y);
}

void AddFunctions(mu::Parser& p) {
    p.DefineFun("floor", &Floor);
    p.DefineFun("ceil", &Ceil);
    p.DefineFun("round", &Round);
    p.DefineFun("fmod", &Remainder);
    p.DefineFun("hypot", &Hypot);
    // % has multiply and divide precedence and follows fmod: 7 % 3 is 1, and -7 % 3 is -1.
    p.DefineOprt("%", &Remainder, mu::prMUL_DIV);
}

/// The index of the first "=" that is not part of "==", "<=", ">=" or "!=", or -1.
int LoneEquals(const std::string& text) {
    // "a == b" yields -1, since a doubled '=' is skipped as a pair; "a = 3" yields 2.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') continue;
        const char before = i > 0 ? text[i - 1] : ' ';
        const char after = i + 1 < text.size() ? text[i + 1] : ' ';
        if (after == '=') {
            ++i;
            continue;
        }
        if (before != '<' && before != '>' && before != '!') return static_cast<int>(i);
    }
    return -1;
}

} // namespace

struct formulaParser::Impl {
    mu::Parser parser;
    bool acceptUnknown = false;
    /// Storage of the names that became variables of their own (AcceptUnknownNames).
    std::deque<double> unknown;
    // A deque keeps element addresses fixed on emplace_back; the parser holds each definition's
    // address as user data.
    std::deque<FormulaFunction> functions;
    // Only the definitions the parser accepted, the ones FindCalls and Prepare match against.
    std::vector<const FormulaFunction*> functionList;
    std::vector<std::string> names;
    // Parallel to names: addresses[i] is the storage of names[i], and the columns are indexed in
    // this order.
    std::vector<double*> addresses;
    pf::formula::ColumnProgram program;
    bool columnar = false;
    bool compiled = false;

    Impl() { AddFunctions(parser); }

    // The parser's callback for an unknown name: a fresh zeroed double whose address stays valid
    // in the deque.
    static double* MakeVariable(const char*, void* self) {
        auto* impl = static_cast<Impl*>(self);
        return &impl->unknown.emplace_back(0.0);
    }
};

formulaParser::formulaParser() : impl_(std::make_unique<Impl>()) {}

formulaParser::formulaParser(std::string expression) : formulaParser() {
    expression_ = std::move(expression);
}

formulaParser::~formulaParser() = default;

void formulaParser::SetExpression(std::string expression) {
    expression_ = std::move(expression);
    impl_->compiled = false;
}

template <class Define> bool formulaParser::Defining(Define&& define) {
    // Cleared before the definition runs, so even a refused definition forces recompilation.
    impl_->compiled = false;
    try {
        define(impl_->parser);
    } catch (const mu::ParserError& e) {
        text = e.GetMsg();
        return false;
    }
    return true;
}

bool formulaParser::DefineConstant(const std::string& name, double value) {
    return Defining([&](mu::Parser& p) { p.DefineConst(name, value); });
}

bool formulaParser::DefineVariable(const std::string& name, double* value) {
    return Defining([&](mu::Parser& p) { p.DefineVar(name, value); });
}

bool formulaParser::DefineFunction(const FormulaFunction& function) {
    if (function.minArguments < 1 || function.maxArguments < function.minArguments || !function.row) {
        text = "function " + function.name + ": at least one argument and a row function are needed";
        return false;
    }
    Impl& m = *impl_;
    FormulaFunction& f = m.functions.emplace_back(function);
    // min = max = 2 selects Thunk<double, double>; min 1 with max 3, or min = max = 5, selects the
    // variadic thunk, whose count the caller checks.
    const int fixed = f.minArguments == f.maxArguments && f.maxArguments <= 4 ? f.maxArguments : 0;
    // Not folded into constants: the function may depend on state that the parser cannot see.
    bool defined = Defining([&f, fixed](mu::Parser& p) {
        switch (fixed) {
        case 0:
            return p.DefineFunUserData(f.name, &VariadicThunk, &f, false);
        case 1:
            return p.DefineFunUserData(f.name, &Thunk<double>, &f, false);
        case 2:
            return p.DefineFunUserData(f.name, &Thunk<double, double>, &f, false);
        case 3:
            return p.DefineFunUserData(f.name, &Thunk<double, double, double>, &f, false);
        default:
            return p.DefineFunUserData(f.name, &Thunk<double, double, double, double>, &f, false);
        }
    });
    // A refused definition stays in functions but not in functionList, so no call is ever matched
    // to it.
    if (defined) m.functionList.push_back(&f);
    return defined;
}

void formulaParser::AcceptUnknownNames(bool on) {
    impl_->acceptUnknown = on;
    impl_->compiled = false;
}

bool formulaParser::Compile() {
    Impl& m = *impl_;
    m.compiled = false;
    m.columnar = false;
    m.names.clear();
    m.addresses.clear();
    text.clear();
    errorPosition_ = -1;
    // The parser reads the text as a C string: a NUL or another control character would cut it
    // short or be taken for part of a name.
    for (size_t i = 0; i < expression_.size(); ++i) {
        const auto c = static_cast<unsigned char>(expression_[i]);
        // Tab is the only control character allowed.
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            text = "control character " + std::to_string(c) + " in the expression";
            errorPosition_ = static_cast<int>(i);
            return false;
        }
    }
    try {
        if (m.acceptUnknown) m.parser.SetVarFactory(&Impl::MakeVariable, &m);
        m.parser.SetExpr(expression_);
        for (const auto& [name, address] : m.parser.GetUsedVar()) {
            // A number the parser cannot read ("2E") would otherwise become a name.
            if (!name.empty() && ((name[0] >= '0' && name[0] <= '9') || name[0] == '.')) {
                text = "\"" + name + "\" is neither a number nor a name";
                const size_t at = expression_.find(name);
                errorPosition_ = at == std::string::npos ? -1 : static_cast<int>(at);
                return false;
            }
            m.names.push_back(name);
            m.addresses.push_back(address);
        }
        // The first evaluation turns the expression into byte code.
        m.parser.Eval();
        // A comma-separated list such as "1, 2" evaluates to several results.
        if (m.parser.GetNumResults() != 1) {
            text = "one expression gives one value; this one gives " +
                   std::to_string(m.parser.GetNumResults()) + " (separated by commas)";
            return false;
        }
    } catch (const mu::ParserError& e) {
        text = e.GetMsg();
        // The parser may point one past the end, at the missing part; a misplaced "=" it names
        // without a place.
        errorPosition_ = std::min<int>(e.GetPos(), static_cast<int>(expression_.size()));
        // When the parser gives no position for a stray "=", the first lone "=" in the text is
        // used.
        if (errorPosition_ < 0 && e.GetToken() == "=") errorPosition_ = LoneEquals(expression_);
        return false;
    }
    // "a = 3" would assign to a name: in a condition a slip for "a == 3" that always holds.
    const mu::ParserByteCode& code = m.parser.GetByteCode();
    for (const mu::SToken* t = code.GetBase(); t->Cmd != mu::cmEND; ++t) {
        if (t->Cmd != mu::cmASSIGN) continue;
        text = "\"=\" assigns, which expressions do not; compare with \"==\"";
        errorPosition_ = LoneEquals(expression_);
        return false;
    }
    // Failure here is not an error; it only selects row-by-row evaluation.
    m.columnar = m.program.Prepare(code, m.addresses, m.functionList);
    m.compiled = true;
    return true;
}

bool formulaParser::Compiled() const {
    return impl_->compiled;
}

const std::vector<std::string>& formulaParser::Names() const {
    return impl_->names;
}

std::vector<FormulaCall> formulaParser::Calls() const {
    if (!impl_->compiled) return {};
    return pf::formula::FindCalls(impl_->parser.GetByteCode(), impl_->functionList);
}

bool formulaParser::Columnar() const {
    return impl_->compiled && impl_->columnar;
}

bool formulaParser::eval() {
    // An empty formula computes nothing and cannot fail.
    if (expression_.empty()) return true;
    // Compiles only when a definition or the expression changed since the last compilation.
    if (!impl_->compiled && !Compile()) return false;
    try {
        value_ = impl_->parser.Eval();
    } catch (const mu::ParserError& e) {
        text = e.GetMsg();
        return false;
    }
    return true;
}

bool formulaParser::EvaluateColumns(const FormulaColumn* columns, std::size_t rows, double* out) {
    Impl& m = *impl_;
    if (!m.compiled) {
        // A message left by a failed compilation is kept.
        if (text.empty()) text = "the expression is not compiled";
        return false;
    }
    if (rows == 0) return true;
    if (m.columnar) {
        m.program.Run(columns, rows, out);
        return true;
    }
    const std::size_t n = m.addresses.size();
    try {
        for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t k = 0; k < n; ++k)
                *m.addresses[k] = columns[k].scalar ? *columns[k].data : columns[k].data[i];
            out[i] = m.parser.Eval();
        }
    } catch (const mu::ParserError& e) {
        text = e.GetMsg();
        return false;
    }
    return true;
}

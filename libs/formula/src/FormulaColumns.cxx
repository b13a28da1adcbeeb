/*
 * Runs a compiled expression's byte code as a stack machine whose values are either one number
 * shared by all rows or a pointer to a column. Prepare checks that each instruction can run
 * column-wise, resolves variable addresses to column indices and added functions to their
 * definitions, and sizes the stack and buffers to the deepest point reached; formulaParser calls
 * Run only after Prepare succeeded. Each stack slot above the bottom writes into a scratch buffer
 * of its own, while slot 0 writes straight into the caller's output, so a result computed at the
 * bottom needs no copy. Subexpressions of constants stay scalar and are computed once per run.
 */
#include "FormulaColumns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace pf::formula {

namespace {

/// A built-in binary instruction, computed as the parser computes it row by row. A type of its own
/// per instruction, so that the loops over the columns inline it.
template <mu::ECmdCode Code> struct Apply {
    // Each instantiation keeps one of the branches below; the others are discarded at compile
    // time.
    double operator()(double a, double b) const {
        // Truth values as a choice between two numbers: a loop of them is vectorised. Both sides
        // of && and || are evaluated anyway, so they need no short cut either.
        if constexpr (Code == mu::cmLE) return a <= b ? 1.0 : 0.0;
        if constexpr (Code == mu::cmGE) return a >= b ? 1.0 : 0.0;
        if constexpr (Code == mu::cmNEQ) return a != b ? 1.0 : 0.0;
        if constexpr (Code == mu::cmEQ) return a == b ? 1.0 : 0.0;
        if constexpr (Code == mu::cmLT) return a < b ? 1.0 : 0.0;
        if constexpr (Code == mu::cmGT) return a > b ? 1.0 : 0.0;
        if constexpr (Code == mu::cmADD) return a + b;
        if constexpr (Code == mu::cmSUB) return a - b;
        if constexpr (Code == mu::cmMUL) return a * b;
        if constexpr (Code == mu::cmDIV) return a / b;
        if constexpr (Code == mu::cmPOW) return std::pow(a, b);
        // The bitwise & and | on the two comparisons avoid a branch, so both operands are always
        // evaluated.
        if constexpr (Code == mu::cmLAND) return ((a != 0) & (b != 0)) ? 1.0 : 0.0;
        if constexpr (Code == mu::cmLOR) return ((a != 0) | (b != 0)) ? 1.0 : 0.0;
    }
};

// The binary instructions are taken to be the codes from cmLE to cmLOR; Binary computes the
// thirteen it lists and leaves any other code's left operand as it is.
bool IsBinary(mu::ECmdCode code) {
    return code >= mu::cmLE && code <= mu::cmLOR;
}

bool ReadsVariable(mu::ECmdCode code) {
    return code == mu::cmVAR || code == mu::cmVARPOW2 || code == mu::cmVARPOW3 || code == mu::cmVARPOW4 ||
           code == mu::cmVARMUL;
}

/// The value of a variable instruction for one variable value.
inline double FromVariable(const mu::SToken& t, double v) {
    switch (t.Cmd) {
    case mu::cmVARPOW2:
        return v * v;
    case mu::cmVARPOW3:
        return v * v * v;
    case mu::cmVARPOW4:
        return v * v * v * v;
    case mu::cmVARMUL:
        // With Val.data 3 and Val.data2 1, v = 2 gives 7.
        return v * t.Val.data + t.Val.data2;
    default:
        return v;
    }
}

template <std::size_t... I>
double CallFixed(const mu::generic_callable_type& cb, const double* a, std::index_sequence<I...>) {
    return cb.call_fun<sizeof...(I)>(a[I]...);
}

template <std::size_t N> double CallWith(const mu::generic_callable_type& cb, const double* a) {
    return CallFixed(cb, a, std::make_index_sequence<N>());
}

// A table of 11 callers: entry N calls the callback with the first N values of the argument array.
template <std::size_t... N> constexpr auto Callers(std::index_sequence<N...>) {
    return std::array{&CallWith<N>...};
}

/// The parser's functions take up to 10 arguments each (more: variadic).
constexpr auto kCallers = Callers(std::make_index_sequence<11>());

/// One row of a function instruction of the parser's own (argc >= 0 fixed, < 0 variadic).
double CallRow(const mu::SToken& t, const double* a) {
    // A negative argc marks a variadic function with -argc arguments; Prepare refuses argc above
    // 10, so column-wise programs index the table with every fixed count.
    if (t.Fun.argc < 0 || t.Fun.argc >= static_cast<int>(kCallers.size()))
        return t.Fun.cb.call_multfun(a, -t.Fun.argc);
    return kCallers[static_cast<std::size_t>(t.Fun.argc)](t.Fun.cb, a);
}

int ArgumentCount(const mu::SToken& t) {
    return t.Fun.argc >= 0 ? t.Fun.argc : -t.Fun.argc;
}

} // namespace

// Tracks the stack depth the code would reach: a variable, then a constant, then a multiplication
// give depths 1, 2, 1, so most is 2.
bool ColumnProgram::Prepare(const mu::ParserByteCode& code, const std::vector<double*>& variables,
                            const std::vector<const FormulaFunction*>& functions) {
    steps_.clear();
    if (code.GetSize() == 0) return false;
    std::size_t depth = 0, most = 0;
    for (const mu::SToken* t = code.GetBase(); t->Cmd != mu::cmEND; ++t) {
        Step step{*t};
        if (ReadsVariable(t->Cmd)) {
            auto it = std::find(variables.begin(), variables.end(), t->Val.ptr);
            if (it == variables.end()) return false;
            step.variable = static_cast<int>(it - variables.begin());
            ++depth;
        } else if (t->Cmd == mu::cmVAL) {
            ++depth;
        } else if (IsBinary(t->Cmd)) {
            // A binary instruction replaces two values with one.
            if (depth < 2) return false;
            --depth;
        } else if (t->Cmd == mu::cmFUNC) {
            const int n = ArgumentCount(*t);
            // The function needs its n arguments on the stack already.
            if (t->Fun.argc > 10 || static_cast<int>(depth) < n) return false;
            // A match on user data marks an added function; otherwise function stays null and
            // CallRow uses the parser's own callback.
            for (const FormulaFunction* f : functions)
                if (t->Fun.cb._pUserData == f) step.function = f;
            // The n arguments become one result, so a function with zero arguments raises the
            // depth by one.
            depth = depth - static_cast<std::size_t>(n) + 1;
        } else {
            // ?:, string functions, bulk functions, assignments: row by row.
            return false;
        }
        most = std::max(most, depth);
        steps_.push_back(step);
    }
    // Exactly one value must remain; code that leaves several results is refused.
    if (depth != 1) return false;
    // Buffers start empty and grow in Buffer on first use.
    stack_.assign(most, Value{});
    buffers_.resize(most);
    return true;
}

double* ColumnProgram::Buffer(std::size_t slot, std::size_t rows) {
    // The bottom of the stack holds the result: its buffer is the caller's output.
    if (slot == 0) return out_;
    std::vector<double>& b = buffers_[slot];
    // Buffers only grow and are kept between runs, so repeated runs with the same row count do not
    // allocate.
    if (b.size() < rows) b.resize(rows);
    return b.data();
}

// The result replaces the left operand a, in stack slot `slot`. Two scalars give a scalar;
// otherwise it is written into the slot's buffer. That buffer may already be a.data, which works
// because row i is read before out[i] is written.
void ColumnProgram::Binary(mu::ECmdCode code, Value& a, const Value& b, std::size_t slot, std::size_t rows) {
    auto run = [&](auto apply) {
        if (a.scalar && b.scalar) {
            a.number = apply(a.number, b.number);
            return;
        }
        double* out = Buffer(slot, rows);
        if (a.scalar) {
            const double x = a.number;
            for (std::size_t i = 0; i < rows; ++i) out[i] = apply(x, b.data[i]);
        } else if (b.scalar) {
            const double y = b.number;
            for (std::size_t i = 0; i < rows; ++i) out[i] = apply(a.data[i], y);
        } else {
            for (std::size_t i = 0; i < rows; ++i) out[i] = apply(a.data[i], b.data[i]);
        }
        a.data = out;
        a.scalar = false;
    };
    switch (code) {
    case mu::cmLE:
        return run(Apply<mu::cmLE>{});
    case mu::cmGE:
        return run(Apply<mu::cmGE>{});
    case mu::cmNEQ:
        return run(Apply<mu::cmNEQ>{});
    case mu::cmEQ:
        return run(Apply<mu::cmEQ>{});
    case mu::cmLT:
        return run(Apply<mu::cmLT>{});
    case mu::cmGT:
        return run(Apply<mu::cmGT>{});
    case mu::cmADD:
        return run(Apply<mu::cmADD>{});
    case mu::cmSUB:
        return run(Apply<mu::cmSUB>{});
    case mu::cmMUL:
        return run(Apply<mu::cmMUL>{});
    case mu::cmDIV:
        return run(Apply<mu::cmDIV>{});
    case mu::cmPOW:
        return run(Apply<mu::cmPOW>{});
    case mu::cmLAND:
        return run(Apply<mu::cmLAND>{});
    case mu::cmLOR:
        return run(Apply<mu::cmLOR>{});
    default:
        return;
    }
}

void ColumnProgram::Call(const Step& step, Value* args, std::size_t slot, std::size_t rows) {
    const mu::SToken& t = step.token;
    const auto n = static_cast<std::size_t>(ArgumentCount(t));
    bool allScalar = true;
    for (std::size_t k = 0; k < n; ++k) allScalar = allScalar && args[k].scalar;
    // At least one element, so that data() points at storage even for a call without arguments.
    rowArgs_.resize(std::max<std::size_t>(n, 1));
    auto row = [&](std::size_t i) {
        for (std::size_t k = 0; k < n; ++k) rowArgs_[k] = args[k].scalar ? args[k].number : args[k].data[i];
        return step.function ? step.function->row(step.function->data, rowArgs_.data(), static_cast<int>(n))
                             : CallRow(t, rowArgs_.data());
    };
    Value& result = args[0];
    // A function of numbers that are the same in every row gives one number (a function without
    // arguments may give another value every time).
    if (allScalar && n > 0) {
        // For example, f(2, 3) with constant arguments is called once, not once per row.
        result.number = row(0);
        result.scalar = true;
        return;
    }
    double* out = Buffer(slot, rows);
    // An added function with a column callback gets each scalar argument as a one-number column
    // that points at the stack value.
    if (step.function && step.function->column) {
        argColumns_.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            argColumns_[k] =
                args[k].scalar ? FormulaColumn{&args[k].number, true} : FormulaColumn{args[k].data};
        step.function->column(step.function->data, argColumns_.data(), static_cast<int>(n), rows, out);
    } else {
        for (std::size_t i = 0; i < rows; ++i) out[i] = row(i);
    }
    result.data = out;
    result.scalar = false;
}

// sp is the index of the next free stack slot; the steps are visited in byte-code order.
void ColumnProgram::Run(const FormulaColumn* columns, std::size_t rows, double* out) {
    if (steps_.empty()) return;
    out_ = out;
    std::size_t sp = 0;
    for (const Step& step : steps_) {
        const mu::SToken& t = step.token;
        if (step.variable >= 0) {
            const FormulaColumn& c = columns[step.variable];
            Value& v = stack_[sp];
            if (c.scalar) {
                v.number = FromVariable(t, *c.data);
                v.scalar = true;
            } else if (t.Cmd == mu::cmVAR) {
                v.data = c.data;
                v.scalar = false;
            } else {
                double* o = Buffer(sp, rows);
                const double* x = c.data;
                // One loop per instruction, so that each is a plain loop over the column.
                switch (t.Cmd) {
                case mu::cmVARPOW2:
                    for (std::size_t i = 0; i < rows; ++i) o[i] = x[i] * x[i];
                    break;
                case mu::cmVARPOW3:
                    for (std::size_t i = 0; i < rows; ++i) o[i] = x[i] * x[i] * x[i];
                    break;
                case mu::cmVARPOW4:
                    for (std::size_t i = 0; i < rows; ++i) o[i] = x[i] * x[i] * x[i] * x[i];
                    break;
                default: {
                    const double a = t.Val.data, b = t.Val.data2;
                    for (std::size_t i = 0; i < rows; ++i) o[i] = x[i] * a + b;
                }
                }
                v.data = o;
                v.scalar = false;
            }
            ++sp;
        } else if (t.Cmd == mu::cmVAL) {
            stack_[sp++] = Value{nullptr, t.Val.data2, true};
        } else if (IsBinary(t.Cmd)) {
            // After the decrement, sp is the right operand and sp - 1 the left operand, which
            // receives the result.
            --sp;
            Binary(t.Cmd, stack_[sp - 1], stack_[sp], sp - 1, rows);
        } else {
            const auto n = static_cast<std::size_t>(ArgumentCount(t));
            if (n == 0) {
                // A call without arguments first pushes an empty slot to hold its result.
                stack_[sp] = Value{};
                ++sp;
                Call(step, &stack_[sp - 1], sp - 1, rows);
            } else {
                // With sp = 5 and three arguments, sp becomes 3: the arguments sit in slots 2 to 4
                // and the result lands in slot 2.
                sp -= n - 1;
                Call(step, &stack_[sp - 1], sp - 1, rows);
            }
        }
    }
    // The result is in slot 0: a scalar is spread over every row, and a column stored elsewhere (a
    // bare variable, say) is copied; a column already written to out stays where it is.
    const Value& r = stack_[0];
    if (r.scalar) {
        std::fill(out, out + rows, r.number);
    } else if (r.data != out) {
        std::copy(r.data, r.data + rows, out);
    }
}

} // namespace pf::formula

/*
 * Keeps the named calibration tables and gates and serves them to the expression language. Each
 * name becomes a constant id: table i gets i+1 and gate i gets -(i+1), and IndexOf turns an id
 * back into an index. The calibrate and inside functions get the Library as their data pointer and
 * resolve the id of their first argument, with a row form for single values and a column form for
 * whole columns. DefineIn must run before a formula compiles and CheckCalls after it, to refuse
 * calls whose first argument or argument count does not fit.
 */
#include "CalcLibrary.h"

#include <cmath>
#include <limits>

namespace calc {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A scalar column has one value that stands for every row.
inline double At(const FormulaColumn& c, std::size_t i) {
    return c.scalar ? *c.data : c.data[i];
}

// With four arguments they are id, module, channel, value; with three the module is 0. An unknown
// id gives NaN.
double CalibrateRow(void* data, const double* a, int count) {
    CalibrationTable* t = static_cast<const Library*>(data)->TableOf(a[0]);
    if (!t) return kNaN;
    return count == 4 ? t->Apply(a[1], a[2], a[3]) : t->Apply(0, a[1], a[2]);
}

void CalibrateColumn(void* data, const FormulaColumn* a, int count, std::size_t rows, double* out) {
    // The table id must be one value for all rows; a per-row id, an unknown one or a wrong
    // argument count makes every row NaN.
    CalibrationTable* t = a[0].scalar ? static_cast<const Library*>(data)->TableOf(*a[0].data) : nullptr;
    if (!t || (count != 3 && count != 4)) {
        for (std::size_t i = 0; i < rows; ++i) out[i] = kNaN;
        return;
    }
    // Two whole columns go to the table's column form; a mix of scalars and columns is applied row
    // by row through At.
    if (count == 3 && !a[1].scalar && !a[2].scalar) {
        t->ApplyColumn(a[1].data, a[2].data, rows, out);
    } else if (count == 3) {
        for (std::size_t i = 0; i < rows; ++i) out[i] = t->Apply(0, At(a[1], i), At(a[2], i));
    } else {
        for (std::size_t i = 0; i < rows; ++i) out[i] = t->Apply(At(a[1], i), At(a[2], i), At(a[3], i));
    }
}

double InsideRow(void* data, const double* a, int count) {
    const Gate* g = static_cast<const Library*>(data)->GateOf(a[0]);
    // The argument count must be the gate's dimensions plus the id: 2 for a window, 3 for a
    // polygon.
    if (!g || count != g->dimensions() + 1) return kNaN;
    return count == 2 ? g->Inside(a[1]) : g->Inside(a[1], a[2]);
}

void InsideColumn(void* data, const FormulaColumn* a, int count, std::size_t rows, double* out) {
    const Gate* g = a[0].scalar ? static_cast<const Library*>(data)->GateOf(*a[0].data) : nullptr;
    if (!g || count != g->dimensions() + 1) {
        for (std::size_t i = 0; i < rows; ++i) out[i] = kNaN;
        return;
    }
    if (count == 2 && !a[1].scalar) {
        const double* x = a[1].data;
        for (std::size_t i = 0; i < rows; ++i) out[i] = g->Inside(x[i]) ? 1.0 : 0.0;
    } else if (count == 2) {
        for (std::size_t i = 0; i < rows; ++i) out[i] = g->Inside(At(a[1], i));
    } else {
        for (std::size_t i = 0; i < rows; ++i) out[i] = g->Inside(At(a[1], i), At(a[2], i));
    }
}

/// The index an id stands for in a list of `size`, or -1.
long IndexOf(double id, double sign, std::size_t size) {
    // Table id 2 with sign 1 gives k = 1, the second table; gate id -1 with sign -1 gives k = 0.
    // NaN, fractions such as 1.5, ids of the other sign and ids past the end give -1.
    const double k = id * sign - 1;
    if (!(k >= 0) || k != std::floor(k) || k >= static_cast<double>(size)) return -1;
    return static_cast<long>(k);
}

} // namespace

Library::Library() {
    // Arguments 3 to 4 and 2 to 3; `this` is the data pointer the callbacks receive, which stays
    // valid because the Library cannot be copied.
    calibrate_ = {"calibrate", 3, 4, &CalibrateRow, &CalibrateColumn, this};
    inside_ = {"inside", 2, 3, &InsideRow, &InsideColumn, this};
}

void Library::SetTable(const std::string& name, std::unique_ptr<CalibrationTable> table) {
    // The new contents move into the existing object, so the table keeps its index and id and
    // pointers to it see the new contents.
    for (NamedTable& t : tables_)
        if (t.name == name) {
            *t.table = std::move(*table);
            return;
        }
    // A new name is appended, so its id is the new number of tables.
    tables_.push_back({name, std::move(table)});
}

void Library::SetGate(const std::string& name, std::unique_ptr<Gate> gate) {
    for (NamedGate& g : gates_)
        if (g.name == name) {
            *g.gate = std::move(*gate);
            return;
        }
    gates_.push_back({name, std::move(gate)});
}

bool Library::Has(const std::string& name) const {
    for (const NamedTable& t : tables_)
        if (t.name == name) return true;
    for (const NamedGate& g : gates_)
        if (g.name == name) return true;
    return false;
}

void Library::ResetCounts() {
    // Only tables keep counts; gates have none.
    for (NamedTable& t : tables_) t.table->ResetMisses();
}

CalibrationTable* Library::TableOf(double id) const {
    const long i = IndexOf(id, 1, tables_.size());
    return i < 0 ? nullptr : tables_[static_cast<std::size_t>(i)].table.get();
}

const Gate* Library::GateOf(double id) const {
    const long i = IndexOf(id, -1, gates_.size());
    return i < 0 ? nullptr : gates_[static_cast<std::size_t>(i)].gate.get();
}

bool Library::DefineIn(formulaParser& f) const {
    // Stops at the first definition the parser refuses, leaving its message in f.text.
    if (!f.DefineFunction(calibrate_) || !f.DefineFunction(inside_)) return false;
    for (std::size_t i = 0; i < tables_.size(); ++i)
        if (!f.DefineConstant(tables_[i].name, static_cast<double>(i + 1))) return false;
    for (std::size_t i = 0; i < gates_.size(); ++i)
        if (!f.DefineConstant(gates_[i].name, -static_cast<double>(i + 1))) return false;
    return true;
}

std::string Library::CheckCalls(const formulaParser& f) const {
    for (const FormulaCall& call : f.Calls()) {
        const int count = static_cast<int>(call.arguments.size());
        // An empty first argument has no value at compile time and names no table or gate.
        const std::optional<double>& first = call.arguments.front();
        if (call.function->name == "calibrate") {
            const CalibrationTable* t = first ? TableOf(*first) : nullptr;
            if (!t) {
                return "calibrate: the first argument must name a table (given by \"table\" before the "
                       "lines that use it)";
            }
            // TableOf succeeded, so *first - 1 is a valid index.
            const std::string& name = tables_[static_cast<std::size_t>(*first - 1)].name;
            if (t->keyedByModule() && count != 4)
                return "calibrate: table " + name + " is keyed by module and channel: write calibrate(" +
                       name + ", MODULE, CHANNEL, VALUE)";
            if (!t->keyedByModule() && count != 3)
                return "calibrate: table " + name + " is keyed by channel: write calibrate(" + name +
                       ", CHANNEL, VALUE)";
        } else if (call.function->name == "inside") {
            const Gate* g = first ? GateOf(*first) : nullptr;
            if (!g) {
                return "inside: the first argument must name a gate (given by \"gate\" before the lines "
                       "that use it)";
            }
            // GateOf succeeded, so -*first - 1 is a valid index: id -2 gives index 1.
            const std::string& name = gates_[static_cast<std::size_t>(-*first - 1)].name;
            if (g->dimensions() == 1 && count != 2)
                return "inside: gate " + name + " is a window on one value: write inside(" + name + ", X)";
            if (g->dimensions() == 2 && count != 3)
                return "inside: gate " + name + " is a polygon: write inside(" + name + ", X, Y)";
        }
    }
    // An empty text means every call fits its table or gate.
    return {};
}

} // namespace calc

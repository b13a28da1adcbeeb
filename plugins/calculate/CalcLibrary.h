#pragma once
/// The named calibration tables and gates of a calculate node, and the functions of its expression
/// language that use them: calibrate(TABLE, [module,] channel, value) and inside(GATE, x[, y]).
/// In an expression a table or gate name is a constant, its id: tables count up from 1, gates down
/// from -1, so that neither is taken for the other.

#include "CalibrationTable.h"
#include "Gate.h"
#include <pulseflow/formula/formulaParser.h>

#include <memory>
#include <string>
#include <vector>

namespace calc {

class Library {
public:
    Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    /// Adds a table, or replaces the one of that name (expressions compiled before keep using it by
    /// its id, so they see the new contents).
    void SetTable(const std::string& name, std::unique_ptr<CalibrationTable> table);
    void SetGate(const std::string& name, std::unique_ptr<Gate> gate);
    /// True when `name` names a table or a gate.
    bool Has(const std::string& name) const;

    /// Makes the functions and the names of the tables and gates known to `f`; false with f.text.
    bool DefineIn(formulaParser& f) const;
    /// Checks the calls of calibrate() and inside() in the compiled `f`: the first argument names a
    /// table or gate of the right kind and the number of arguments fits it. Empty, or why not.
    std::string CheckCalls(const formulaParser& f) const;

    struct NamedTable {
        std::string name;
        std::unique_ptr<CalibrationTable> table;
    };
    struct NamedGate {
        std::string name;
        std::unique_ptr<Gate> gate;
    };
    const std::vector<NamedTable>& tables() const { return tables_; }
    const std::vector<NamedGate>& gates() const { return gates_; }

    /// Forgets the tables' counts of missing keys.
    void ResetCounts();

    /// The table or gate of an id, or null.
    CalibrationTable* TableOf(double id) const;
    const Gate* GateOf(double id) const;

private:
    std::vector<NamedTable> tables_;
    std::vector<NamedGate> gates_;
    FormulaFunction calibrate_, inside_;
};

} // namespace calc

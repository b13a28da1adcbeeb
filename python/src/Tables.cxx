// pulseflow.read_table(): a table written by the table-writer node, its columns as NumPy arrays.
#include "Tables.h"

#include "Bindings.h"
#include "NumpyArrays.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/table/TableReader.h>

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <fstream>

namespace pfpy {
namespace {

namespace fs = std::filesystem;

// A Python-facing copy of one table column. Arrays and binning are stored as Python objects built
// once in FromColumn, so every attribute read returns the same object. offsets and inner_offsets
// stay None when the depth does not use them.
struct Column {
    std::string name, type;
    int typeCode = 0, depth = 0;
    py::object values;
    py::object offsets = py::none();
    py::object innerOffsets = py::none();
    py::object binning = py::none();
    std::string label;
    std::uint64_t missing = 0;
};

// Takes the column by non-const reference because it moves the bytes and offsets out into NumPy
// arrays, leaving those buffers of `c` empty.
Column FromColumn(pftable::TableColumn& c) {
    Column out;
    out.name = c.name;
    out.type = pf::TypeName(c.type);
    out.typeCode = c.type;
    out.depth = c.depth;
    // String columns become a Python list of str, and every other element code becomes a NumPy
    // array over the moved bytes. AdoptElements throws when the code has no dtype or the byte
    // count does not match.
    if (c.element == pf::kString)
        out.values = py::cast(c.strings);
    else
        out.values = AdoptElements(c.element, std::move(c.bytes), c.count);
    // For depth 2, the rows [[1,2],[3]] and [[4]] give values [1,2,3,4], inner_offsets [0,2,3,4]
    // and offsets [0,2,3].
    if (c.depth >= 1) out.offsets = Adopt(std::move(c.offsets));
    if (c.depth == 2) out.innerOffsets = Adopt(std::move(c.innerOffsets));
    if (c.binning) {
        py::dict b;
        // Empty edges mean uniform binning, given by min, max and bins. Otherwise only the edges
        // are exposed.
        if (c.binning->edges.empty()) {
            b["min"] = c.binning->min;
            b["max"] = c.binning->max;
            b["bins"] = c.binning->bins;
        } else {
            b["edges"] = c.binning->edges;
        }
        out.binning = b;
    }
    out.label = c.label;
    out.missing = c.missing;
    return out;
}

struct Table {
    std::string path, node, run, incomplete;
    std::uint64_t rows = 0;
    std::vector<std::string> inputs;
    std::vector<std::int64_t> runNumbers;
    py::dict events;
    py::dict columns;
};

} // namespace

// A file shorter than the 8-byte signature, or one that cannot be opened, fails the read and gives
// false.
bool LooksLikeHdf5(const fs::path& file) {
    static const char signature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
    char head[8] = {};
    std::ifstream in(file, std::ios::binary);
    return in.read(head, 8) && std::equal(head, head + 8, signature);
}

py::object LoadTable(const fs::path& file) {
    pftable::Table t;
    std::string error;
    bool read;
    {
        // The GIL is released only while the file is read, since that step touches no Python
        // objects. It is held again before any py:: object is built below.
        py::gil_scoped_release unlocked;
        read = pftable::ReadTable(file, t, error);
    }
    // Raise throws, so nothing below runs after a failed read.
    if (!read) Raise(FormatError, error);
    Table out;
    out.path = file.string();
    out.node = t.node;
    out.run = t.run;
    out.incomplete = t.incomplete;
    out.rows = t.rows;
    out.inputs = t.inputs;
    out.runNumbers = t.runNumbers;
    // Without MIDAS events in the file, `events` stays an empty dict.
    if (t.hasEvents) {
        out.events["serial_number"] = Adopt(std::move(t.events.serialNumber));
        out.events["time_stamp"] = Adopt(std::move(t.events.timeStamp));
        out.events["event_id"] = Adopt(std::move(t.events.eventId));
        out.events["trigger_mask"] = Adopt(std::move(t.events.triggerMask));
    }
    // Keyed by column name, so a repeated name would replace the earlier column.
    for (pftable::TableColumn& c : t.columns) out.columns[py::str(c.name)] = FromColumn(c);
    // The cast needs the Table class registered by AddTables, which happens at import, before
    // read_table can be called.
    return py::cast(std::move(out));
}

void AddTables(py::module_& m) {
    py::class_<Column>(m, "TableColumn", R"(The values of one property over the rows of a table.

values holds every row's values one after the other (NumPy array; a list of str for strings). For
a vector property row i is values[offsets[i]:offsets[i + 1]]; for a vector of vectors, offsets
count inner vectors and inner_offsets place them in values.)")
        .def_readonly("name", &Column::name)
        .def_readonly("type", &Column::type, "The property's type (\"vector<short>\", \"uint32\", ...)")
        .def_readonly("type_code", &Column::typeCode)
        .def_readonly("depth", &Column::depth, "0 one value per row, 1 a vector, 2 a vector of vectors")
        .def_readonly("values", &Column::values)
        .def_readonly("offsets", &Column::offsets)
        .def_readonly("inner_offsets", &Column::innerOffsets)
        .def_readonly("binning", &Column::binning, "{min, max, bins} or {edges}, or None")
        .def_readonly("label", &Column::label)
        .def_readonly("missing", &Column::missing, "Rows that had no value (written as 0, or NaN)")
        .def("__repr__",
             [](const Column& c) { return "<pulseflow.TableColumn " + c.name + " (" + c.type + ")>"; });

    // Kept in a variable so that AddMapping can be applied to the class after its attributes are
    // defined.
    py::class_<Table> table(m, "Table",
                            "A table written by the table-writer node: one row per flow event; a mapping of "
                            "property names to TableColumn");
    table.def_readonly("path", &Table::path)
        .def_readonly("rows", &Table::rows)
        .def_readonly("node", &Table::node)
        .def_readonly("run", &Table::run, "The runs the table was written from (\"Run 42\")")
        .def_readonly("inputs", &Table::inputs)
        .def_readonly("run_numbers", &Table::runNumbers, "Per input; -1 when unknown")
        .def_readonly("incomplete", &Table::incomplete, "Why the run is partial; empty when whole")
        .def_readonly(
            "events", &Table::events,
            "serial_number, time_stamp, event_id, trigger_mask of each row's MIDAS event (empty when "
            "the writer was not given the MIDAS events)")
        .def_readonly("columns", &Table::columns, "TableColumn by property name")
        .def(
            "__len__", [](const Table& t) { return t.rows; }, "The number of rows")
        .def("__repr__", [](const Table& t) {
            // Gives text such as "<pulseflow.Table run.h5, 10 rows, 3 columns>".
            return "<pulseflow.Table " + t.path + ", " + std::to_string(t.rows) + " rows, " +
                   std::to_string(py::len(t.columns)) + " columns>";
        });
    AddMapping(table, &Table::columns);

    // The filesystem caster lets Python pass either a str or a path-like object.
    m.def(
        "read_table", [](const fs::path& file) { return LoadTable(file); }, py::arg("file"),
        "The table in an HDF5 file written by the table-writer node");
}

} // namespace pfpy

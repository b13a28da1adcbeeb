// The extension module pulseflow._pulseflow; the package pulseflow re-exports it.
#include "Bindings.h"

namespace pfpy {

// These handles are borrowed: the module attributes set in NewException keep the classes alive.
py::handle ReadError;
py::handle GraphError;
py::handle RunError;
py::handle FormatError;

// Sets Python's error indicator, then throws so that pybind11 hands this exception to Python once
// the C++ frames unwind.
void Raise(py::handle type, const std::string& message) {
    PyErr_SetString(type.ptr(), message.c_str());
    throw py::error_already_set();
}

namespace {

/// A new exception class NAME derived from `base`, made an attribute of the module.
py::handle NewException(py::module_& m, const char* name, PyObject* base, const char* doc) {
    // PyErr_NewExceptionWithDoc needs a dotted "module.Class" name, and the part before the dot
    // becomes __module__. The classes therefore report pulseflow, the package that re-exports
    // them.
    const std::string qualified = "pulseflow." + std::string(name);
    auto type =
        py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr));
    // A null result means Python has already set an error, so rethrowing it makes the import fail.
    if (!type) throw py::error_already_set();
    // The module attribute takes its own reference, so the handle returned below stays valid after
    // `type` is released.
    m.attr(name) = type;
    return type;
}

} // namespace
} // namespace pfpy

PYBIND11_MODULE(_pulseflow, m) {
    using namespace pfpy;
    m.doc() = "MIDAS runs, pulseflow graphs, histograms, tables and board decoders (the C++ core)";
    // The exceptions are created before the Add… calls, so they exist before any bound function
    // can raise them.
    ReadError = NewException(m, "ReadError", PyExc_OSError,
                             "A MIDAS file could not be opened or read; the message is the reader's.");
    GraphError = NewException(m, "GraphError", PyExc_ValueError,
                              "A graph could not be built; the message names the graph file and line.");
    RunError = NewException(m, "RunError", PyExc_RuntimeError,
                            "A run did not complete; its `result` attribute holds what it made.");
    FormatError = NewException(m, "FormatError", PyExc_ValueError,
                               "A histogram folder or table file is not what it should be.");
    AddEvents(m);
    AddGraphRuns(m);
    AddHistograms(m);
    AddTables(m);
    AddDecoders(m);
}

#pragma once
/// The parts of the Python module `pulseflow._pulseflow`, each registering its classes and
/// functions, and the exceptions they share (owned by the module, which outlives every use).

#include <pybind11/pybind11.h>

namespace pfpy {

namespace py = pybind11;

/// pulseflow.ReadError (an OSError): a MIDAS file could not be opened or read; the message is
/// the reader's.
extern py::handle ReadError;
/// pulseflow.GraphError (a ValueError): a graph could not be built; the message names the graph
/// file and line.
extern py::handle GraphError;
/// pulseflow.RunError (a RuntimeError): a run did not complete; its `result` holds what it made.
extern py::handle RunError;
/// pulseflow.FormatError (a ValueError): a histogram folder or a table file is not what it
/// should be; the message names the file and what is wrong.
extern py::handle FormatError;

void AddEvents(py::module_& m);
void AddGraphRuns(py::module_& m);
void AddHistograms(py::module_& m);
void AddTables(py::module_& m);
void AddDecoders(py::module_& m);

/// Raises `type` with `message` (the Python exception is set and error_already_set thrown).
[[noreturn]] void Raise(py::handle type, const std::string& message);

} // namespace pfpy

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

/// Makes the class a read-only mapping over its dict member `items`: obj[name] (KeyError when
/// absent), `name in obj`, iteration over the names, keys(), values() and items().
template <class T, class... Options> void AddMapping(py::class_<T, Options...>& cls, py::dict T::*items) {
    cls.def("__getitem__",
            [items](const T& t, const std::string& name) -> py::object {
                const py::dict& d = t.*items;
                if (!d.contains(name)) throw py::key_error(name);
                return d[py::str(name)];
            })
        .def("__contains__",
             [items](const T& t, const std::string& name) { return (t.*items).contains(name); })
        .def("__iter__", [items](const T& t) { return (t.*items).attr("__iter__")(); })
        .def("keys", [items](const T& t) { return (t.*items).attr("keys")(); })
        .def("values", [items](const T& t) { return (t.*items).attr("values")(); })
        .def("items", [items](const T& t) { return (t.*items).attr("items")(); });
}

} // namespace pfpy

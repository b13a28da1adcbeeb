#pragma once
/// The values of a flow event's properties as Python objects (copies: the event's producer reuses
/// its members for the next event).

#include <pybind11/pybind11.h>

class FlowEvent;

namespace pfpy {

namespace py = pybind11;

/// Every property of `event`, and of the events nested in it as "outer/inner", by name: numbers
/// as NumPy scalars, vectors of numbers as NumPy arrays (vector<bool> as bool), strings as str,
/// vectors of strings as lists of str, vectors of vectors as lists of arrays, a property without
/// a value as None. Properties of types without values (pointers) are left out.
py::dict FlowValues(const FlowEvent& event);

} // namespace pfpy

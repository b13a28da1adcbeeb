#pragma once
/// Python values as parameter texts, the form a graph file gives them in.

#include <pybind11/pybind11.h>

#include <string>

namespace pfpy {

/// Text as it is, True and False as "true" and "false", a list or tuple as its items (each
/// converted so) separated by blanks, anything else by str().
std::string ParameterText(const pybind11::handle& value);

} // namespace pfpy

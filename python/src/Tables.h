#pragma once
/// Tables written by the table-writer node, for Python.

#include <pybind11/pybind11.h>

#include <filesystem>

namespace pfpy {

namespace py = pybind11;

/// The Table of a file. Raises FormatError when it is not a readable table.
py::object LoadTable(const std::filesystem::path& file);
/// True when `file` is an HDF5 file (by its signature), the only files LoadTable() may read.
bool LooksLikeHdf5(const std::filesystem::path& file);

} // namespace pfpy

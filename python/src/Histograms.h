#pragma once
/// Histogram folders (as the histogram node writes them and `pfhost merge` reads them) for Python.

#include <pybind11/pybind11.h>

#include <filesystem>

namespace pfpy {

namespace py = pybind11;

/// The HistogramFolder of a folder, or of a histograms.json file. Raises FormatError when it
/// cannot be read.
py::object LoadHistogramFolder(const std::filesystem::path& folderOrFile);

} // namespace pfpy

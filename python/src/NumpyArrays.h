#pragma once
/// NumPy arrays over our own buffers: taken over without a copy, or viewed while their owner lives;
/// dtypes derived from the one list of value types.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace pfpy {

namespace py = pybind11;

/// A one-dimensional array that takes over `values` (no copy; the array frees them).
template <class T> py::array Adopt(std::vector<T>&& values) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>({static_cast<py::ssize_t>(owned->size())}, {static_cast<py::ssize_t>(sizeof(T))},
                          owned->data(), owner);
}

/// The dtype of an element code (table columns: ColumnKind::element): the C++ type of that code
/// in the list of value types, bool as NumPy bool. Throws for a code without one.
py::dtype DtypeOfElement(int code);

/// A one-dimensional array of `count` elements of element code `code` that takes over `bytes`.
py::array AdoptElements(int code, std::vector<std::uint8_t>&& bytes, std::uint64_t count);

/// A one-dimensional array of `count` elements of `dtype` at `data`, kept alive by `owner` (no copy).
py::array View(const py::dtype& dtype, const void* data, std::size_t count, py::handle owner);

} // namespace pfpy

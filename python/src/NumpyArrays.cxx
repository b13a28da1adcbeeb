/*
 * Maps table element codes to NumPy dtypes and wraps byte buffers as one-dimensional NumPy arrays
 * without copying them. AdoptElements moves the buffer onto the heap and ties its life to a
 * capsule that becomes the array's base, so the array frees it. View only points at existing data
 * and leaves its life to the owner it is given. Both use a stride of one item size, so the arrays
 * are contiguous.
 */
#include "NumpyArrays.h"

#include <pulseflow/table/TableTypes.h>

#include <stdexcept>

namespace pfpy {

py::dtype DtypeOfElement(int code) {
    py::dtype dtype;
    // VisitElement calls the lambda with a null pointer of the code's C++ type. Only arithmetic
    // types set dtype, so a code whose type is not arithmetic, such as a string, leaves dtype
    // empty and the throw below follows.
    const bool known = pftable::VisitElement(code, [&dtype](auto* none) {
        using T = std::remove_pointer_t<decltype(none)>;
        if constexpr (std::is_arithmetic_v<T>) dtype = py::dtype::of<T>();
    });
    if (!known || !dtype)
        throw std::invalid_argument("no NumPy type for element code " + std::to_string(code));
    return dtype;
}

py::array AdoptElements(int code, std::vector<std::uint8_t>&& bytes, std::uint64_t count) {
    const py::dtype dtype = DtypeOfElement(code);
    // The buffer must hold exactly count items, so count 3 of a 4-byte dtype needs 12 bytes.
    if (count * static_cast<std::uint64_t>(dtype.itemsize()) != bytes.size())
        throw std::length_error("element bytes do not match their count");
    // Moved to the heap so that data() stays valid after this frame returns. The capsule's deleter
    // frees the vector when NumPy releases the array's base.
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
    return py::array(dtype, {static_cast<py::ssize_t>(count)}, {static_cast<py::ssize_t>(dtype.itemsize())},
                     owned->data(), owner);
}

py::array View(const py::dtype& dtype, const void* data, std::size_t count, py::handle owner) {
    return py::array(dtype, {static_cast<py::ssize_t>(count)}, {static_cast<py::ssize_t>(dtype.itemsize())},
                     data, owner);
}

} // namespace pfpy

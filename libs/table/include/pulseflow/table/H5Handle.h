#pragma once
/// A thin owner of HDF5 identifiers, HDF5's error stack as one line of text, and the quieting of
/// HDF5's own error printing while our calls run.

#include <hdf5.h>

#include <string>
#include <utility>

namespace pftable {

/// Owns one HDF5 identifier (file, group, dataset, dataspace, datatype, attribute or property
/// list) and closes it with the function of its kind. Never give it a predefined type such as
/// H5T_NATIVE_INT: those are not closed.
class H5Id {
public:
    H5Id() = default;
    explicit H5Id(hid_t id) : id_(id) {}
    ~H5Id() { close(); }
    H5Id(H5Id&& other) noexcept : id_(std::exchange(other.id_, H5I_INVALID_HID)) {}
    H5Id& operator=(H5Id&& other) noexcept {
        if (this != &other) {
            close();
            id_ = std::exchange(other.id_, H5I_INVALID_HID);
        }
        return *this;
    }
    H5Id(const H5Id&) = delete;
    H5Id& operator=(const H5Id&) = delete;

    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }
    /// Closes the identifier now; false when closing failed (for a file: its last data may be lost).
    bool close();

private:
    hid_t id_ = H5I_INVALID_HID;
};

/// While it lives, HDF5 prints nothing on standard error; the previous setting (an embedding
/// program's, such as h5py's) comes back afterwards.
class H5Quiet {
public:
    H5Quiet();
    ~H5Quiet();
    H5Quiet(const H5Quiet&) = delete;
    H5Quiet& operator=(const H5Quiet&) = delete;

private:
    H5E_auto2_t func_ = nullptr;
    void* data_ = nullptr;
};

/// What HDF5's current error stack says, most specific part last ("unable to open file: ...,
/// error message = 'No such file or directory'"); "HDF5 error" when the stack is empty.
std::string H5ErrorText();

} // namespace pftable

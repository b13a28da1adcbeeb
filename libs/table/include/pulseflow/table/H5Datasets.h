#pragma once
/// One-dimensional datasets that grow at their end: made chunked and compressed, appended to, and
/// read back from their start.

#include <pulseflow/table/H5Handle.h>

#include <cstdint>
#include <string>

namespace pftable {

/// How appendable datasets are made.
struct DatasetSettings {
    /// deflate level 0 (none) to 9; with compression the bytes are shuffled first.
    int compression = 4;
};

/// Makes the empty dataset `path` (intermediate groups included) of elements of `type`, which can
/// grow without limit, chunked by `chunk` elements. Invalid with `error` set on failure.
H5Id CreateGrowing(hid_t file, const std::string& path, hid_t type, std::uint64_t chunk,
                   const DatasetSettings& settings, std::string& error);

/// Appends `count` elements at `data` (of memory type `type`) to `dataset`, which holds `size`
/// elements, and adds `count` to `size`. False with `error` on failure.
bool Append(hid_t dataset, hid_t type, const void* data, std::uint64_t count, std::uint64_t& size,
            std::string& error);

/// The number of elements of the one-dimensional dataset; -1 when it is not one-dimensional.
std::int64_t Length(hid_t dataset);

/// Reads elements `first` to `first + count` of `dataset` into `data` as memory type `type`.
bool ReadRange(hid_t dataset, hid_t type, void* data, std::uint64_t first, std::uint64_t count);

} // namespace pftable

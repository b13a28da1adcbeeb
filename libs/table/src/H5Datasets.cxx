/*
 * Makes, grows and reads one-dimensional HDF5 datasets. CreateGrowing makes an empty chunked
 * dataset with no maximum length. Append extends a dataset and writes at its end, relying on the
 * caller to keep track of the length. Length and ReadRange serve readers.
 */
#include <pulseflow/table/H5Datasets.h>

#include <algorithm>

namespace pftable {

H5Id CreateGrowing(hid_t file, const std::string& path, hid_t type, std::uint64_t chunk,
                   const DatasetSettings& settings, std::string& error) {
    const hsize_t empty = 0, unlimited = H5S_UNLIMITED;
    // An unlimited dataset needs chunked layout, so a chunk of 0 is raised to 1.
    const hsize_t chunkDims = std::max<std::uint64_t>(chunk, 1);
    H5Id space(H5Screate_simple(1, &empty, &unlimited));
    H5Id create(H5Pcreate(H5P_DATASET_CREATE));
    H5Id link(H5Pcreate(H5P_LINK_CREATE));
    bool ok = space.valid() && create.valid() && link.valid() &&
              H5Pset_chunk(create.get(), 1, &chunkDims) >= 0 &&
              H5Pset_create_intermediate_group(link.get(), 1) >= 0;
    if (ok && settings.compression > 0) {
        // Shuffle runs before deflate, and compression levels above 9 are capped at 9.
        ok = H5Pset_shuffle(create.get()) >= 0 &&
             H5Pset_deflate(create.get(), static_cast<unsigned>(std::min(settings.compression, 9))) >= 0;
    }
    H5Id set;
    if (ok)
        set = H5Id(H5Dcreate2(file, path.c_str(), type, space.get(), link.get(), create.get(), H5P_DEFAULT));
    if (!set.valid()) error = "cannot make dataset " + path + ": " + H5ErrorText();
    return set;
}

bool Append(hid_t dataset, hid_t type, const void* data, std::uint64_t count, std::uint64_t& size,
            std::string& error) {
    // A count of zero leaves both the dataset and `size` unchanged.
    if (count == 0) return true;
    // With a size of 10 and a count of 5, the dataset is extended to 15 and elements 10 to 14 are
    // written.
    const hsize_t start = size, n = count, end = size + count;
    bool ok = H5Dset_extent(dataset, &end) >= 0;
    if (ok) {
        H5Id file(H5Dget_space(dataset));
        H5Id memory(H5Screate_simple(1, &n, nullptr));
        ok = file.valid() && memory.valid() &&
             H5Sselect_hyperslab(file.get(), H5S_SELECT_SET, &start, nullptr, &n, nullptr) >= 0 &&
             H5Dwrite(dataset, type, memory.get(), file.get(), H5P_DEFAULT, data) >= 0;
    }
    if (!ok) {
        error = H5ErrorText();
        return false;
    }
    // `size` changes only on success, so after a failure the caller's length still holds the last
    // good value.
    size = end;
    return true;
}

std::int64_t Length(hid_t dataset) {
    H5Id space(H5Dget_space(dataset));
    if (!space.valid() || H5Sget_simple_extent_ndims(space.get()) != 1) return -1;
    hsize_t n = 0;
    if (H5Sget_simple_extent_dims(space.get(), &n, nullptr) != 1) return -1;
    // Returns -1 for a dataset that is not one-dimensional or is too long for int64.
    return n > static_cast<hsize_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(n);
}

bool ReadRange(hid_t dataset, hid_t type, void* data, std::uint64_t first, std::uint64_t count) {
    if (count == 0) return true;
    const hsize_t start = first, n = count;
    H5Id file(H5Dget_space(dataset));
    H5Id memory(H5Screate_simple(1, &n, nullptr));
    return file.valid() && memory.valid() &&
           H5Sselect_hyperslab(file.get(), H5S_SELECT_SET, &start, nullptr, &n, nullptr) >= 0 &&
           H5Dread(dataset, type, memory.get(), file.get(), H5P_DEFAULT, data) >= 0;
}

} // namespace pftable

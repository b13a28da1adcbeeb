/*
 * Writes and reads HDF5 attributes, as scalars or one-dimensional arrays of numbers and strings,
 * with element types taken from StoredType. Writing replaces any attribute of the same name.
 * Reading goes through OpenAttribute, which checks the type class and allows at most one
 * dimension; HDF5 then converts numbers to the requested C++ type. Strings can be read from either
 * variable-length or fixed-size attributes. Readers return nullopt when the attribute is absent or
 * does not fit, rather than reporting an error.
 */
#include <pulseflow/table/H5Attributes.h>

#include <pulseflow/table/H5Handle.h>
#include <pulseflow/table/TableTypes.h>

namespace pftable {
namespace {

/// A new attribute `name` of `type` and `space` on `object`, replacing one of that name.
H5Id MakeAttribute(hid_t object, const char* name, hid_t type, hid_t space) {
    // H5Acreate2 fails on a name that already exists, so the old attribute is deleted first; this
    // lets a value such as the row count be rewritten on every flush.
    if (H5Aexists(object, name) > 0) H5Adelete(object, name);
    return H5Id(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT));
}

template <class T> bool WriteScalar(hid_t object, const char* name, const T& value) {
    H5Id type = StoredType<T>();
    H5Id space(H5Screate(H5S_SCALAR));
    H5Id attr = MakeAttribute(object, name, type.get(), space.get());
    if (!attr.valid()) return false;
    if constexpr (std::is_same_v<T, std::string>) {
        // A variable-length string is written from the address of its char pointer, not from the
        // characters themselves.
        const char* text = value.c_str();
        return H5Awrite(attr.get(), type.get(), &text) >= 0;
    } else {
        return H5Awrite(attr.get(), type.get(), &value) >= 0;
    }
}

template <class T> bool WriteArray(hid_t object, const char* name, const std::vector<T>& values) {
    H5Id type = StoredType<T>();
    const hsize_t n = values.size();
    H5Id space(H5Screate_simple(1, &n, nullptr));
    H5Id attr = MakeAttribute(object, name, type.get(), space.get());
    if (!attr.valid()) return false;
    // An empty array still gets its zero-length attribute; there are just no values to write.
    if (values.empty()) return true;
    if constexpr (std::is_same_v<T, std::string>) {
        std::vector<const char*> texts;
        for (const std::string& s : values) texts.push_back(s.c_str());
        return H5Awrite(attr.get(), type.get(), texts.data()) >= 0;
    } else {
        return H5Awrite(attr.get(), type.get(), values.data()) >= 0;
    }
}

/// The open attribute `name` of `object` when it exists and its type has `typeClass`, with the
/// number of values it holds (1 for a scalar); an invalid id otherwise.
H5Id OpenAttribute(hid_t object, const char* name, H5T_class_t typeClass, hssize_t& count) {
    // An absent attribute gives an invalid id without raising an HDF5 error.
    if (H5Aexists(object, name) <= 0) return H5Id();
    H5Id attr(H5Aopen(object, name, H5P_DEFAULT));
    if (!attr.valid()) return H5Id();
    H5Id type(H5Aget_type(attr.get()));
    H5Id space(H5Aget_space(attr.get()));
    // Only the type class is compared, not size or sign, so an integer attribute of any width
    // passes and HDF5 converts it on read, while a string is never read as a number.
    if (!type.valid() || !space.valid() || H5Tget_class(type.get()) != typeClass) return H5Id();
    // A scalar has 0 dimensions and an array has 1.
    if (H5Sget_simple_extent_ndims(space.get()) > 1) return H5Id();
    count = H5Sget_simple_extent_npoints(space.get());
    if (count < 0) return H5Id();
    return attr;
}

template <class T> std::optional<std::vector<T>> ReadNumbers(hid_t object, const char* name) {
    hssize_t count = 0;
    // The class wanted follows T: floating point needs H5T_FLOAT, and anything else needs
    // H5T_INTEGER, so an integer attribute is not read as a double.
    const H5T_class_t want = std::is_floating_point_v<T> ? H5T_FLOAT : H5T_INTEGER;
    H5Id attr = OpenAttribute(object, name, want, count);
    if (!attr.valid()) return std::nullopt;
    H5Id type = StoredType<T>();
    std::vector<T> values(static_cast<size_t>(count));
    // A zero-length attribute yields an empty vector without reading anything.
    if (count > 0 && H5Aread(attr.get(), type.get(), values.data()) < 0) return std::nullopt;
    return values;
}

template <class T> std::optional<T> ReadNumber(hid_t object, const char* name) {
    auto values = ReadNumbers<T>(object, name);
    // Both a scalar and a one-element array pass; any other length is refused.
    if (!values || values->size() != 1) return std::nullopt;
    return values->front();
}

} // namespace

bool WriteAttribute(hid_t object, const char* name, const std::string& value) {
    return WriteScalar(object, name, value);
}
bool WriteAttribute(hid_t object, const char* name, std::int64_t value) {
    return WriteScalar(object, name, value);
}
bool WriteAttribute(hid_t object, const char* name, std::uint64_t value) {
    return WriteScalar(object, name, value);
}
bool WriteAttribute(hid_t object, const char* name, double value) {
    return WriteScalar(object, name, value);
}
bool WriteAttribute(hid_t object, const char* name, const std::vector<double>& values) {
    return WriteArray(object, name, values);
}
bool WriteAttribute(hid_t object, const char* name, const std::vector<std::int64_t>& values) {
    return WriteArray(object, name, values);
}
bool WriteAttribute(hid_t object, const char* name, const std::vector<std::string>& values) {
    return WriteArray(object, name, values);
}

std::optional<std::vector<std::string>> ReadStringsAttribute(hid_t object, const char* name) {
    hssize_t count = 0;
    H5Id attr = OpenAttribute(object, name, H5T_STRING, count);
    if (!attr.valid()) return std::nullopt;
    H5Id fileType(H5Aget_type(attr.get()));
    std::vector<std::string> values;
    if (count == 0) return values;
    // Variable-length strings are read as char pointers that HDF5 allocates. Each one is copied
    // into a std::string and then freed with H5Dvlen_reclaim.
    if (H5Tis_variable_str(fileType.get()) > 0) {
        H5Id type = StoredType<std::string>();
        std::vector<char*> texts(static_cast<size_t>(count), nullptr);
        if (H5Aread(attr.get(), type.get(), texts.data()) < 0) return std::nullopt;
        // A null pointer is read as an empty string.
        for (char* t : texts) values.emplace_back(t ? t : "");
        H5Id space(H5Aget_space(attr.get()));
        H5Dvlen_reclaim(type.get(), space.get(), H5P_DEFAULT, texts.data());
        return values;
    }
    const size_t size = H5Tget_size(fileType.get());
    // Fixed-size strings must be between 1 byte and 1 MiB each, which bounds the buffer allocated
    // for each string.
    if (size == 0 || size > (size_t(1) << 20)) return std::nullopt;
    H5Id type(H5Tcopy(H5T_C_S1));
    // The memory type has the same size as the file type, so each string lands in a slot of
    // exactly `size` bytes.
    H5Tset_size(type.get(), size);
    std::vector<char> buffer(size * static_cast<size_t>(count));
    if (H5Aread(attr.get(), type.get(), buffer.data()) < 0) return std::nullopt;
    for (hssize_t i = 0; i < count; ++i) {
        const char* s = buffer.data() + static_cast<size_t>(i) * size;
        size_t n = 0;
        while (n < size && s[n]) ++n;
        values.emplace_back(s, n);
    }
    return values;
}

std::optional<std::string> ReadStringAttribute(hid_t object, const char* name) {
    auto values = ReadStringsAttribute(object, name);
    if (!values || values->size() != 1) return std::nullopt;
    return values->front();
}

std::optional<std::int64_t> ReadIntAttribute(hid_t object, const char* name) {
    return ReadNumber<std::int64_t>(object, name);
}
std::optional<std::uint64_t> ReadUIntAttribute(hid_t object, const char* name) {
    return ReadNumber<std::uint64_t>(object, name);
}
std::optional<double> ReadDoubleAttribute(hid_t object, const char* name) {
    return ReadNumber<double>(object, name);
}
std::optional<std::vector<double>> ReadDoublesAttribute(hid_t object, const char* name) {
    return ReadNumbers<double>(object, name);
}
std::optional<std::vector<std::int64_t>> ReadIntsAttribute(hid_t object, const char* name) {
    return ReadNumbers<std::int64_t>(object, name);
}

} // namespace pftable

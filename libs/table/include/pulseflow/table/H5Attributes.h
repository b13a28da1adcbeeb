#pragma once
/// Attributes of HDF5 objects: written (replacing one of the same name) and read back with their
/// type checked, for the table writer and reader.

#include <hdf5.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pftable {

/// Writes attribute `name` of `object`, replacing an earlier one. False when HDF5 failed.
bool WriteAttribute(hid_t object, const char* name, const std::string& value);
bool WriteAttribute(hid_t object, const char* name, std::int64_t value);
bool WriteAttribute(hid_t object, const char* name, std::uint64_t value);
bool WriteAttribute(hid_t object, const char* name, double value);
bool WriteAttribute(hid_t object, const char* name, const std::vector<double>& values);
bool WriteAttribute(hid_t object, const char* name, const std::vector<std::int64_t>& values);
bool WriteAttribute(hid_t object, const char* name, const std::vector<std::string>& values);

/// Reads attribute `name` of `object`: nullopt when it is absent or not of the asked kind (a
/// string, an integer that fits, a floating-point number, or a one-dimensional array of them).
std::optional<std::string> ReadStringAttribute(hid_t object, const char* name);
std::optional<std::int64_t> ReadIntAttribute(hid_t object, const char* name);
std::optional<std::uint64_t> ReadUIntAttribute(hid_t object, const char* name);
std::optional<double> ReadDoubleAttribute(hid_t object, const char* name);
std::optional<std::vector<double>> ReadDoublesAttribute(hid_t object, const char* name);
std::optional<std::vector<std::int64_t>> ReadIntsAttribute(hid_t object, const char* name);
std::optional<std::vector<std::string>> ReadStringsAttribute(hid_t object, const char* name);

} // namespace pftable

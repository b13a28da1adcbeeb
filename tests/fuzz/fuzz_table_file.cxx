// The table reader (pulseflow.read_table, the tests) on tables whose every part the fuzz bytes
// choose: the file attributes (format, version, row count), the event-header datasets, and columns
// of any type code, stored element type, length and offsets, with binning attributes. The files
// are made by the HDF5 library in memory, so this tests what the reader makes of a well-formed
// HDF5 file that is a wrong table; HDF5's own parsing of damaged bytes is the library's (see
// docs/reliability.md). What the reader accepts is then walked row by row as Python gets it.
#include "FuzzSupport.h"
#include <pulseflow/table/H5Attributes.h>
#include <pulseflow/table/H5Handle.h>
#include <pulseflow/table/TableFormat.h>
#include <pulseflow/table/TableReader.h>
#include <pulseflow/table/TableTypes.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using pftable::H5Id;

std::uint64_t U64(pffuzz::Bytes& in) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{in.u8()} << (8 * i);
    return v;
}

/// A small number, now and then a large one.
std::uint64_t Count(pffuzz::Bytes& in) {
    const std::uint8_t b = in.u8();
    return b < 250 ? b % 24 : U64(in);
}

/// One of the element types a column may be stored as (the right one or not).
H5Id ElementType(std::uint8_t pick) {
    switch (pick % 8) {
    case 0:
        return pftable::StoredType<short>();
    case 1:
        return pftable::StoredType<std::uint32_t>();
    case 2:
        return pftable::StoredType<double>();
    case 3:
        return pftable::StoredType<bool>();
    case 4:
        return pftable::StoredType<std::string>();
    case 5:
        return pftable::StoredType<std::uint64_t>();
    case 6:
        return pftable::StoredType<std::int8_t>();
    default: {
        H5Id fixed(H5Tcopy(H5T_C_S1));
        H5Tset_size(fixed.get(), 3);
        return fixed;
    }
    }
}

/// A one-dimensional dataset `path` of `count` elements of `type`, filled from the bytes (offsets
/// datasets: counts read from the bytes, summed, so that they often make sense).
void Dataset(hid_t file, const std::string& path, hid_t type, std::uint64_t count, bool offsets,
             pffuzz::Bytes& in) {
    count = std::min<std::uint64_t>(count, 4096);
    H5Id link(H5Pcreate(H5P_LINK_CREATE));
    H5Pset_create_intermediate_group(link.get(), 1);
    const hsize_t n = count;
    H5Id space(H5Screate_simple(1, &n, nullptr));
    H5Id set(H5Dcreate2(file, path.c_str(), type, space.get(), link.get(), H5P_DEFAULT, H5P_DEFAULT));
    if (!set.valid() || count == 0) return;
    if (H5Tis_variable_str(type) > 0) {
        std::vector<std::string> texts;
        for (std::uint64_t i = 0; i < count; ++i) texts.push_back(in.text(in.u8() % 5));
        std::vector<const char*> pointers;
        for (const auto& t : texts) pointers.push_back(t.c_str());
        H5Dwrite(set.get(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data());
        return;
    }
    std::vector<std::uint8_t> bytes(count * H5Tget_size(type));
    if (offsets && H5Tget_size(type) == 8) {
        std::uint64_t at = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t step = in.u8();
            at = step == 255 ? U64(in) : (i == 0 ? 0 : at + step % 4);
            std::memcpy(bytes.data() + 8 * i, &at, 8);
        }
    } else {
        for (auto& b : bytes) b = in.u8();
    }
    H5Dwrite(set.get(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data());
}

/// Builds a table file from the bytes; its bytes in `image`.
bool MakeFile(pffuzz::Bytes& in, std::vector<char>& image) {
    H5Id access(H5Pcreate(H5P_FILE_ACCESS));
    H5Pset_fapl_core(access.get(), 1 << 16, 0);
    H5Id file(H5Fcreate("fuzz-table", H5F_ACC_TRUNC, H5P_DEFAULT, access.get()));
    if (!file.valid()) return false;
    const hid_t root = file.get();
    const std::uint8_t flags = in.u8();
    const std::uint64_t rows = Count(in);
    pftable::WriteAttribute(root, pftable::kFormatAttr, std::string(flags & 1 ? "pulseflow-table" : "other"));
    pftable::WriteAttribute(root, pftable::kVersionAttr, std::int64_t{in.u8() % 3});
    if (flags & 2) pftable::WriteAttribute(root, pftable::kRowsAttr, rows);
    if (flags & 4) pftable::WriteAttribute(root, pftable::kInputsAttr, std::vector<std::string>{in.text(6)});
    if (flags & 8) {
        for (const char* name :
             {pftable::kSerialNumber, pftable::kTimeStamp, pftable::kEventId, pftable::kTriggerMask}) {
            H5Id type =
                in.u8() & 1 ? pftable::StoredType<std::uint32_t>() : pftable::StoredType<std::uint16_t>();
            Dataset(root, std::string(pftable::kEventsGroup) + "/" + name, type.get(), rows + in.u8() % 3 - 1,
                    false, in);
        }
    }
    static const std::array<const char*, 4> names = {"a", "b", "outer/c", "outer"};
    const int columns = in.u8() % 5;
    for (int c = 0; c < columns; ++c) {
        const std::string name = names[in.u8() % names.size()];
        const std::string values = std::string(pftable::kValuesGroup) + "/" + name;
        H5Id type = ElementType(in.u8());
        Dataset(root, values, type.get(), Count(in), false, in);
        H5Id set(H5Dopen2(root, values.c_str(), H5P_DEFAULT));
        if (set.valid()) {
            pftable::WriteAttribute(set.get(), pftable::kTypeCodeAttr, std::int64_t{in.u8() % 30});
            if (in.u8() & 1) {
                pftable::WriteAttribute(set.get(), pftable::kBinningMinAttr, 0.0);
                pftable::WriteAttribute(set.get(), pftable::kBinningMaxAttr, static_cast<double>(in.u8()));
                pftable::WriteAttribute(set.get(), pftable::kBinningBinsAttr,
                                        static_cast<std::int64_t>(U64(in)));
            }
        }
        H5Id offsets = pftable::StoredType<std::uint64_t>();
        if (in.u8() & 1)
            Dataset(root, std::string(pftable::kOffsetsGroup) + "/" + name, offsets.get(), rows + in.u8() % 3,
                    true, in);
        if (in.u8() & 1)
            Dataset(root, std::string(pftable::kInnerOffsetsGroup) + "/" + name, offsets.get(), Count(in),
                    true, in);
    }
    H5Fflush(root, H5F_SCOPE_GLOBAL);
    const ssize_t size = H5Fget_file_image(root, nullptr, 0);
    if (size <= 0) return false;
    image.resize(static_cast<std::size_t>(size));
    return H5Fget_file_image(root, image.data(), image.size()) == size;
}

/// What the reader promises: rows + 1 offsets from 0, never decreasing, inside the values.
void CheckRows(const pftable::TableColumn& c, std::uint64_t rows) {
    const std::uint64_t values = c.element == pf::kString ? c.strings.size() : c.count;
    if (c.element != pf::kString && c.bytes.size() % std::max<std::uint64_t>(c.count, 1) != 0)
        __builtin_trap();
    if (c.depth == 0) {
        if (values != rows) __builtin_trap();
        return;
    }
    if (c.offsets.size() != rows + 1 || c.offsets.front() != 0) __builtin_trap();
    if (c.depth == 2 && c.innerOffsets.size() != c.offsets.back() + 1) __builtin_trap();
    const auto& last = c.depth == 2 ? c.innerOffsets : c.offsets;
    for (std::size_t i = 1; i < last.size(); ++i)
        if (last[i] < last[i - 1]) __builtin_trap();
    if (last.back() != values) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pftable::H5Quiet quiet;
    pffuzz::Bytes in(data, size);
    std::vector<char> image;
    if (!MakeFile(in, image)) return 0;
    pftable::Table table;
    std::string error;
    if (!pftable::ReadTableImage({image.data(), image.size()}, "fuzz.h5", table, error,
                                 {.maxBytes = 16u << 20}))
        return 0;
    for (const pftable::TableColumn& c : table.columns) CheckRows(c, table.rows);
    if (table.hasEvents && table.events.serialNumber.size() != table.rows) __builtin_trap();
    return 0;
}

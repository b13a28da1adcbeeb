/*
 * Reads a table written by TableFile, from a disk file or an in-memory image, into a Table. Reader
 * checks the format name and version, reads the row count and run attributes and the optional
 * event columns, then walks the values group recursively. Each dataset there becomes a column,
 * with its offsets and inner offsets read from the same name under their own groups. Every
 * dataset's element type and length are checked before reading, and every read counts against
 * limits_.maxBytes. The first failure sets the error, prefixed by the file name, and stops the
 * read; ReadOpened then resets the table.
 */
#include <pulseflow/table/TableReader.h>

#include <pulseflow/table/H5Attributes.h>
#include <pulseflow/table/H5Datasets.h>
#include <pulseflow/table/H5Handle.h>
#include <pulseflow/table/TableFormat.h>
#include <pulseflow/table/TableTypes.h>

#include <algorithm>

namespace pftable {
namespace {

/// Groups nested deeper than this, or more objects than this in the values group, are refused:
/// hard links can make a group its own descendant.
constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxObjects = 1000000;

class Reader {
public:
    // error_ refers to the caller's string and limits_ to the caller's limits, so both must
    // outlive the Reader.
    Reader(hid_t file, const std::string& name, const ReadLimits& limits, std::string& error)
        : file_(file), name_(name), limits_(limits), error_(error) {}

    bool Read(Table& table) {
        auto format = ReadStringAttribute(file_, kFormatAttr);
        if (!format || *format != kFormat)
            return Fail("not a pulseflow table (no \"format\" attribute \"" + std::string(kFormat) + "\")");
        auto version = ReadIntAttribute(file_, kVersionAttr);
        if (!version || *version < 1) return Fail("no table format version");
        // Older format versions are accepted and newer ones refused.
        if (*version > kVersion)
            return Fail("table format version " + std::to_string(*version) +
                        " is newer than this reader's (" + std::to_string(kVersion) + ")");
        auto rows = ReadUIntAttribute(file_, kRowsAttr);
        if (!rows) return Fail("no row count");
        // The writer stores the row count after every column's data, so only that many rows are
        // read, and any longer datasets are trimmed to it.
        table.rows = rows_ = *rows;
        // Optional attributes default to empty values.
        table.node = ReadStringAttribute(file_, kNodeAttr).value_or("");
        table.run = ReadStringAttribute(file_, kRunAttr).value_or("");
        table.inputs = ReadStringsAttribute(file_, kInputsAttr).value_or(std::vector<std::string>{});
        table.runNumbers = ReadIntsAttribute(file_, kRunNumbersAttr).value_or(std::vector<std::int64_t>{});
        table.incomplete = ReadStringAttribute(file_, kIncompleteAttr).value_or("");
        if (!ReadEvents(table)) return false;
        if (H5Lexists(file_, kValuesGroup, H5P_DEFAULT) > 0) {
            H5Id values(H5Gopen2(file_, kValuesGroup, H5P_DEFAULT));
            if (!values.valid()) return Fail("\"" + std::string(kValuesGroup) + "\" is not a group");
            if (!ReadGroup(values.get(), "", 0, table)) return false;
        }
        return true;
    }

private:
    bool Fail(const std::string& what) {
        error_ = name_ + ": " + what;
        return false;
    }

    /// Counts `bytes` against the limit.
    bool Spend(std::uint64_t count, std::uint64_t size, const std::string& what) {
        // Division is tested first so that count * size cannot overflow. With maxBytes of 100 and
        // a size of 8, a count of 13 is refused because 13 > 12.
        if (size && count > limits_.maxBytes / size) return Fail(what + " is larger than the reading limit");
        const std::uint64_t bytes = count * size;
        // spent_ never exceeds maxBytes, so this subtraction cannot wrap.
        if (bytes > limits_.maxBytes - spent_) return Fail(what + " is larger than the reading limit");
        spent_ += bytes;
        return true;
    }

    /// Opens dataset `path`, which must hold elements of type T and at least `need` of them.
    template <class T> H5Id OpenChecked(const std::string& path, std::uint64_t need) {
        H5Id set(H5Dopen2(file_, path.c_str(), H5P_DEFAULT));
        if (!set.valid()) {
            Fail(path + " is missing");
            return H5Id();
        }
        if (!HasType<T>(set.get())) {
            Fail(path + " does not hold values of type " + pf::TypeName(ElementCode<T>()));
            return H5Id();
        }
        const std::int64_t length = Length(set.get());
        // A longer dataset is allowed; only the first `need` elements are read.
        if (length < 0 || static_cast<std::uint64_t>(length) < need) {
            Fail(path + " holds " + std::to_string(length) + " values, fewer than the " +
                 std::to_string(need) + " the table needs");
            return H5Id();
        }
        return set;
    }

    template <class T> static bool HasType(hid_t set) {
        H5Id type(H5Dget_type(set));
        if (!type.valid()) return false;
        if constexpr (std::is_same_v<T, std::string>) {
            // Strings must be variable-length, as StoredType writes them. Numbers must match
            // exactly, so an int32 dataset is not read as int64.
            return H5Tget_class(type.get()) == H5T_STRING && H5Tis_variable_str(type.get()) > 0;
        } else {
            H5Id want = StoredType<T>();
            return H5Tequal(type.get(), want.get()) > 0;
        }
    }

    /// Reads the first `count` elements of `set` (of element type T) into `out`.
    template <class T>
    bool ReadValues(hid_t set, std::uint64_t count, TableColumn& out, const std::string& path) {
        using S = Stored<T>;
        if (!Spend(count, sizeof(S), path)) return false;
        H5Id type = StoredType<T>();
        if constexpr (std::is_same_v<T, std::string>) {
            // HDF5 allocates each string; the pointers are copied into std::strings and then freed
            // by H5Dvlen_reclaim.
            std::vector<char*> texts(count, nullptr);
            if (!ReadRange(set, type.get(), texts.data(), 0, count)) return Fail("cannot read " + path);
            out.strings.reserve(count);
            for (char* t : texts) out.strings.emplace_back(t ? t : "");
            const hsize_t n = count;
            H5Id space(H5Screate_simple(1, &n, nullptr));
            if (count) H5Dvlen_reclaim(type.get(), space.get(), H5P_DEFAULT, texts.data());
        } else {
            // The bytes are kept in the in-memory layout of S.
            out.bytes.resize(count * sizeof(S));
            if (!ReadRange(set, type.get(), out.bytes.data(), 0, count)) return Fail("cannot read " + path);
            if constexpr (std::is_same_v<T, bool>)
                for (auto& b : out.bytes) b = b != 0;
        }
        out.count = count;
        return true;
    }

    /// Reads `count` offsets of `path`: they start at 0, never decrease; the last is returned in `end`.
    bool ReadOffsets(const std::string& path, std::uint64_t count, std::vector<std::uint64_t>& out,
                     std::uint64_t& end) {
        H5Id set = OpenChecked<std::uint64_t>(path, count);
        if (!set.valid() || !Spend(count, 8, path)) return false;
        out.resize(count);
        if (!ReadRange(set.get(), H5T_NATIVE_UINT64, out.data(), 0, count))
            return Fail("cannot read " + path);
        // The first offset must be 0 and the offsets must never decrease, so every row's span is
        // valid; the last offset is the number of values, or inner vectors, the column needs.
        if (out.empty() || out.front() != 0) return Fail(path + " does not start at 0");
        if (!std::is_sorted(out.begin(), out.end())) return Fail(path + " decreases");
        end = out.back();
        return true;
    }

    bool ReadEvents(Table& table) {
        // A table without an events group simply has no events; this is not an error.
        if (H5Lexists(file_, kEventsGroup, H5P_DEFAULT) <= 0) return true;
        const std::string group = std::string(kEventsGroup) + "/";
        auto read = [&](const char* name, auto& out) {
            using T = typename std::decay_t<decltype(out)>::value_type;
            // Each event dataset must hold at least one element per row.
            H5Id set = OpenChecked<T>(group + name, rows_);
            if (!set.valid() || !Spend(rows_, sizeof(T), group + name)) return false;
            out.resize(rows_);
            H5Id type = StoredType<T>();
            return ReadRange(set.get(), type.get(), out.data(), 0, rows_) ||
                   Fail("cannot read " + group + name);
        };
        TableEvents& e = table.events;
        // The && chain stops at the first failure, so hasEvents is true only when all four
        // datasets are read.
        table.hasEvents = read(kSerialNumber, e.serialNumber) && read(kTimeStamp, e.timeStamp) &&
                          read(kEventId, e.eventId) && read(kTriggerMask, e.triggerMask);
        return table.hasEvents;
    }

    bool ReadGroup(hid_t group, const std::string& prefix, int depth, Table& table) {
        if (depth > kMaxDepth) return Fail("groups under \"values\" nest too deeply");
        H5G_info_t info{};
        if (H5Gget_info(group, &info) < 0) return Fail("cannot list " + prefix);
        for (hsize_t i = 0; i < info.nlinks; ++i) {
            // Every link is counted, whether it is followed or not, which bounds the work done on
            // a file with very many links.
            if (++objects_ > kMaxObjects) return Fail("too many objects under \"values\"");
            const ssize_t size =
                H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, nullptr, 0, H5P_DEFAULT);
            if (size <= 0) return Fail("cannot list " + prefix);
            std::string name(static_cast<size_t>(size) + 1, '\0');
            H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, name.data(), name.size(),
                               H5P_DEFAULT);
            name.resize(static_cast<size_t>(size));
            H5L_info_t link{};
            // Soft and external links are skipped, as is any link whose info cannot be read.
            if (H5Lget_info(group, name.c_str(), &link, H5P_DEFAULT) < 0 || link.type != H5L_TYPE_HARD)
                continue;
            H5Id object(H5Oopen(group, name.c_str(), H5P_DEFAULT));
            if (!object.valid()) return Fail("cannot open " + prefix + name);
            const H5I_type_t kind = H5Iget_type(object.get());
            // Nested groups give slash-joined column names, for example "a/b".
            if (kind == H5I_GROUP) {
                if (!ReadGroup(object.get(), prefix + name + "/", depth + 1, table)) return false;
            } else if (kind == H5I_DATASET) {
                TableColumn column;
                column.name = prefix + name;
                if (!ReadColumn(object.get(), column)) return false;
                table.columns.push_back(std::move(column));
            }
        }
        return true;
    }

    bool ReadColumn(hid_t set, TableColumn& column) {
        const std::string path = std::string(kValuesGroup) + "/" + column.name;
        auto code = ReadIntAttribute(set, kTypeCodeAttr);
        ColumnKind kind;
        // The code is range-checked before it is narrowed to int; a code outside 0 to 1000, or one
        // KindOf refuses, is rejected.
        if (!code || *code < 0 || *code > 1000 || !KindOf(static_cast<int>(*code), kind))
            return Fail(path + " has no type a table can hold");
        column.type = static_cast<int>(*code);
        column.element = kind.element;
        column.depth = kind.depth;
        column.label = ReadStringAttribute(set, kLabelAttr).value_or("");
        column.missing = ReadUIntAttribute(set, kMissingAttr).value_or(0);
        // Edges take precedence, matching the writer, which writes only one form of binning.
        if (auto edges = ReadDoublesAttribute(set, kBinningEdgesAttr)) {
            FlowBinning b;
            b.edges = std::move(*edges);
            column.binning = std::move(b);
        } else {
            auto min = ReadDoubleAttribute(set, kBinningMinAttr);
            auto max = ReadDoubleAttribute(set, kBinningMaxAttr);
            auto bins = ReadIntAttribute(set, kBinningBinsAttr);
            if (min && max && bins && *bins >= 0 && *bins <= INT32_MAX)
                column.binning = FlowBinning(*min, *max, static_cast<int32_t>(*bins));
        }

        // A scalar column has one value per row. For vectors, count becomes the last offset: with
        // 3 rows and offsets 0, 2, 2, 5, the column needs 5 values.
        std::uint64_t count = rows_;
        if (kind.depth >= 1) {
            // rows_ + 1 would wrap around here.
            if (rows_ == UINT64_MAX) return Fail("the row count is too large");
            const std::string offsets = std::string(kOffsetsGroup) + "/" + column.name;
            if (!ReadOffsets(offsets, rows_ + 1, column.offsets, count)) return false;
        }
        if (kind.depth == 2) {
            if (count == UINT64_MAX) return Fail(column.name + " has too many vectors");
            const std::string inner = std::string(kInnerOffsetsGroup) + "/" + column.name;
            // At depth 2, count first becomes the number of inner vectors, then the total number
            // of values from the last inner offset.
            if (!ReadOffsets(inner, count + 1, column.innerOffsets, count)) return false;
        }
        bool ok = false;
        // Turns the element code into a C++ type, so the dataset is checked and read as that type.
        VisitElement(kind.element, [&](auto* none) {
            using T = std::remove_pointer_t<decltype(none)>;
            if (!HasType<T>(set)) {
                Fail(path + " does not hold values of its type " + pf::TypeName(column.type));
                return;
            }
            const std::int64_t length = Length(set);
            // Only the first `count` values are read; any extra ones are ignored.
            if (length < 0 || static_cast<std::uint64_t>(length) < count) {
                Fail(path + " holds fewer values than its rows need");
                return;
            }
            ok = ReadValues<T>(set, count, column, path);
        });
        return ok;
    }

    hid_t file_;
    std::string name_;
    const ReadLimits& limits_;
    std::string& error_;
    std::uint64_t rows_ = 0;
    std::uint64_t spent_ = 0;
    std::size_t objects_ = 0;
};

// Takes ownership of the file id, which is closed on return.
bool ReadOpened(H5Id file, const std::string& name, Table& table, std::string& error,
                const ReadLimits& limits) {
    if (!file.valid()) {
        error = name + ": cannot be opened as HDF5: " + H5ErrorText();
        return false;
    }
    // The table is reset before reading and again on failure, so a partly read table is never
    // returned.
    table = Table{};
    Reader reader(file.get(), name, limits, error);
    if (!reader.Read(table)) {
        table = Table{};
        return false;
    }
    return true;
}

} // namespace

bool ReadTable(const std::filesystem::path& file, Table& table, std::string& error,
               const ReadLimits& limits) {
    H5Quiet quiet;
    std::error_code ec;
    // Checked before HDF5 is involved, so a missing path or a folder gets a plain message.
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = file.string() + ": " + (std::filesystem::exists(file, ec) ? "not a file" : "no such file");
        return false;
    }
    return ReadOpened(H5Id(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT)), file.string(), table, error,
                      limits);
}

bool ReadTableImage(std::string_view image, const std::string& name, Table& table, std::string& error,
                    const ReadLimits& limits) {
    H5Quiet quiet;
    H5Id access(H5Pcreate(H5P_FILE_ACCESS));
    // Uses the in-memory core driver, growing in 1 MiB steps and with no backing file, with the
    // image as its starting contents. `name` then serves only for the open call and for messages.
    if (!access.valid() || H5Pset_fapl_core(access.get(), 1 << 20, 0) < 0 ||
        H5Pset_file_image(access.get(), const_cast<char*>(image.data()), image.size()) < 0) {
        error = name + ": " + H5ErrorText();
        return false;
    }
    return ReadOpened(H5Id(H5Fopen(name.c_str(), H5F_ACC_RDONLY, access.get())), name, table, error, limits);
}

} // namespace pftable

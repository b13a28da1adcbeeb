/*
 * Buffers the values of one table column in memory and appends them to growing HDF5 datasets.
 * MakeColumnWriter picks a TypedColumn for a property type code. The caller then calls Append once
 * per row, with null for a row without a value, and Write flushes the buffer, making the datasets
 * on the first flush. A scalar column is a single values dataset; a vector column adds a dataset
 * of row ends, and a vector of vectors adds inner vector ends too. Ends count from the first value
 * ever written, so valueCount_ and innerCount_ carry totals across flushes, and Finish is called
 * last.
 */
#include <pulseflow/table/ColumnWriter.h>

#include <pulseflow/table/H5Attributes.h>
#include <pulseflow/table/TableFormat.h>
#include <pulseflow/table/TableTypes.h>

#include <limits>
#include <vector>

namespace pftable {
namespace {

/// Elements per chunk: about 256 kB of numbers, fewer strings.
template <class S> std::uint64_t ChunkOf() {
    // Strings have variable length, so the size of the string object says little about their
    // bytes; a fixed count is used instead.
    if constexpr (std::is_same_v<S, std::string>) return 4096;
    // For 8-byte doubles this gives 262144 / 8 = 32768 elements per chunk; elements larger than
    // 256 bytes are raised to the floor of 1024.
    return std::max<std::uint64_t>(1024, (256 * 1024) / sizeof(S));
}

template <class E> class TypedColumn final : public ColumnWriter {
    using T = typename E::type;
    using Element = ElementOf<E>;
    using S = Stored<Element>;
    static constexpr int kDepth = kDepthOf<E>;

public:
    explicit TypedColumn(ColumnSpec spec) : ColumnWriter(std::move(spec)) {}

    // `value` points at a T, or at the characters of a c-string, or is null for a row without a
    // value; every call adds exactly one row.
    void Append(const void* value) override {
        if constexpr (kDepth == 0) {
            // A missing scalar still takes a slot, so row i stays at index i: it is NaN for
            // floating point and a zero or empty value otherwise, and it is counted in missing_.
            if (!value) {
                values_.push_back(Missing());
                ++missing_;
            } else if constexpr (E::code == pf::kCString) {
                values_.emplace_back(static_cast<const char*>(value));
            } else {
                values_.push_back(static_cast<S>(*static_cast<const T*>(value)));
            }
        } else if constexpr (kDepth == 1) {
            // A missing vector adds no elements but still ends its row, repeating the previous end
            // as an empty row. With 3 values already written and 2 buffered, a row holding {7}
            // pushes the end 6.
            if (value) AppendElements(*static_cast<const T*>(value));
            offsets_.push_back(valueCount_ + values_.size());
        } else {
            if (value) {
                for (const auto& inner : *static_cast<const T*>(value)) {
                    AppendElements(inner);
                    // Each inner vector's end is pushed after its elements, counted from the first
                    // value of the whole dataset.
                    inner_.push_back(valueCount_ + values_.size());
                }
            }
            // At depth 2 a row ends at a count of inner vectors, not of values.
            offsets_.push_back(innerCount_ + inner_.size());
        }
        ++rows_;
    }

    std::uint64_t Rows() const override { return rows_; }

    std::size_t Buffered() const override {
        // This is an estimate used to decide when to flush: each offset costs 8 bytes, and each
        // string adds its characters to the size of the string object.
        std::size_t bytes = values_.size() * sizeof(S) + (offsets_.size() + inner_.size()) * 8;
        if constexpr (std::is_same_v<S, std::string>)
            for (const std::string& s : values_) bytes += s.size();
        return bytes;
    }

    bool Write(hid_t file, const DatasetSettings& settings, std::string& error) override {
        // The datasets are made on the first flush, so a column that is never written leaves
        // nothing in the file.
        if (!valuesSet_.valid() && !Create(file, settings, error)) return false;
        H5Id type = StoredType<Element>();
        bool ok;
        if constexpr (std::is_same_v<S, std::string>) {
            std::vector<const char*> texts;
            texts.reserve(values_.size());
            // HDF5 writes variable-length strings from an array of char pointers. These point into
            // values_, which is left untouched until the write returns.
            for (const std::string& s : values_) texts.push_back(s.c_str());
            ok = pftable::Append(valuesSet_.get(), type.get(), texts.data(), texts.size(), valuesWritten_,
                                 error);
        } else {
            ok = pftable::Append(valuesSet_.get(), type.get(), values_.data(), values_.size(), valuesWritten_,
                                 error);
        }
        if (!ok) return Failed(spec_.values, error);
        // This is advanced before the buffer is cleared, so that later row ends, which count from
        // the first value, stay right.
        valueCount_ += values_.size();
        values_.clear();
        // The datasets are written in the order values, inner ends, row ends, and each buffer is
        // cleared only after its own write succeeds.
        if constexpr (kDepth == 2) {
            if (!AppendOffsets(innerSet_, inner_, innerWritten_, error))
                return Failed(spec_.innerOffsets, error);
            innerCount_ += inner_.size();
            inner_.clear();
        }
        if constexpr (kDepth >= 1) {
            if (!AppendOffsets(offsetsSet_, offsets_, offsetsWritten_, error))
                return Failed(spec_.offsets, error);
            offsets_.clear();
        }
        return true;
    }

    bool Finish() override {
        if (!valuesSet_.valid()) return true;
        // Only scalar columns get the missing-count attribute, because vector columns show a
        // missing row as an empty one. A column whose datasets were never made needs nothing.
        return kDepth > 0 || WriteAttribute(valuesSet_.get(), kMissingAttr, missing_);
    }

private:
    static S Missing() {
        if constexpr (std::is_floating_point_v<S>) return std::numeric_limits<S>::quiet_NaN();
        return S{};
    }

    template <class V> void AppendElements(const V& v) {
        // When the element type already matches, the elements are copied in one insert; otherwise
        // each one is converted, for example bool to one byte.
        if constexpr (std::is_same_v<typename V::value_type, S> && !std::is_same_v<V, std::vector<bool>>) {
            values_.insert(values_.end(), v.begin(), v.end());
        } else {
            for (auto&& x : v) values_.push_back(static_cast<S>(x));
        }
    }

    static bool AppendOffsets(H5Id& set, std::vector<std::uint64_t>& offsets, std::uint64_t& written,
                              std::string& error) {
        return pftable::Append(set.get(), H5T_NATIVE_UINT64, offsets.data(), offsets.size(), written, error);
    }

    bool Failed(const std::string& path, std::string& error) {
        // Puts the dataset path in front of the message left by the failing call.
        error = "cannot write " + path + ": " + error;
        return false;
    }

    /// Makes the datasets; the offsets start with the 0 before the first row.
    bool Create(hid_t file, const DatasetSettings& settings, std::string& error) {
        H5Id type = StoredType<Element>();
        valuesSet_ = CreateGrowing(file, spec_.values, type.get(), ChunkOf<S>(), settings, error);
        if (!valuesSet_.valid()) return false;
        if (!Describe(error)) return false;
        // With this leading entry, row i runs from entry i to entry i+1 of the offsets, so n rows
        // need n+1 offsets. The reader's ReadOffsets refuses offsets that do not start at 0.
        const std::uint64_t zero = 0;
        if constexpr (kDepth >= 1) {
            offsetsSet_ = CreateGrowing(file, spec_.offsets, H5T_NATIVE_UINT64, ChunkOf<std::uint64_t>(),
                                        settings, error);
            if (!offsetsSet_.valid() ||
                !pftable::Append(offsetsSet_.get(), H5T_NATIVE_UINT64, &zero, 1, offsetsWritten_, error))
                return false;
        }
        if constexpr (kDepth == 2) {
            innerSet_ = CreateGrowing(file, spec_.innerOffsets, H5T_NATIVE_UINT64, ChunkOf<std::uint64_t>(),
                                      settings, error);
            if (!innerSet_.valid() ||
                !pftable::Append(innerSet_.get(), H5T_NATIVE_UINT64, &zero, 1, innerWritten_, error))
                return false;
        }
        return true;
    }

    /// The type, label and binning attributes of the values dataset.
    bool Describe(std::string& error) {
        const hid_t set = valuesSet_.get();
        // The type is stored both as a name and as its numeric code. The reader's ReadColumn uses
        // only the code.
        bool ok = WriteAttribute(set, kTypeAttr, pf::TypeName(spec_.type)) &&
                  WriteAttribute(set, kTypeCodeAttr, std::int64_t{spec_.type});
        if (ok && !spec_.label.empty()) ok = WriteAttribute(set, kLabelAttr, spec_.label);
        const FlowBinning& b = spec_.binning;
        if (ok && b.usable()) {
            // Only one form of binning is written: explicit edges when there are any, otherwise
            // min, max and bin count.
            if (b.edges.empty())
                ok = WriteAttribute(set, kBinningMinAttr, b.min) &&
                     WriteAttribute(set, kBinningMaxAttr, b.max) &&
                     WriteAttribute(set, kBinningBinsAttr, std::int64_t{b.bins});
            else
                ok = WriteAttribute(set, kBinningEdgesAttr, b.edges);
        }
        if (!ok) error = "cannot describe " + spec_.values + ": " + H5ErrorText();
        return ok;
    }

    std::vector<S> values_;
    std::vector<std::uint64_t> offsets_; ///< row ends, counted from the first value (or inner vector)
    std::vector<std::uint64_t> inner_;   ///< inner vector ends, counted from the first value
    std::uint64_t rows_ = 0;
    std::uint64_t valueCount_ = 0; ///< values written before those buffered
    std::uint64_t innerCount_ = 0; ///< inner vectors written before those buffered
    // These are the current lengths of the datasets; pftable::Append grows each one and updates
    // its length.
    std::uint64_t valuesWritten_ = 0, offsetsWritten_ = 0, innerWritten_ = 0; ///< dataset lengths
    H5Id valuesSet_, offsetsSet_, innerSet_;
};

} // namespace

// Returns null for a type code a table cannot hold (flow events, untyped entries, or nesting
// deeper than two), so the caller must check the result.
std::unique_ptr<ColumnWriter> MakeColumnWriter(ColumnSpec spec) {
    std::unique_ptr<ColumnWriter> column;
    pf::VisitType(spec.type, [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // The spec is moved only in the one branch that builds the column.
        if constexpr (kStorable<E>) column = std::make_unique<TypedColumn<E>>(std::move(spec));
    });
    return column;
}

} // namespace pftable

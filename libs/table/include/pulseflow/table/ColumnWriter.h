#pragma once
/// One column of a table being written: the values of one property, one row per flow event,
/// buffered in memory and appended to the column's datasets (TableFormat.h) when written.

#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/table/H5Datasets.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pftable {

/// What a column holds and where.
struct ColumnSpec {
    std::string name; ///< the property path ("ADCValue", "outer/inner")
    int type = 0;     ///< its pf_type code
    FlowBinning binning;
    std::string label;  ///< the property's short label, if any
    std::string values; ///< dataset paths in the file; offsets paths are used by vectors only
    std::string offsets;
    std::string innerOffsets;
};

class ColumnWriter {
public:
    virtual ~ColumnWriter() = default;

    /// Appends the next row: the value `value` points to, of the column's type; null when the
    /// row has none (a number is then written as 0, or NaN for floating point, and counted as
    /// missing; a vector as an empty one).
    virtual void Append(const void* value) = 0;
    /// Rows appended so far.
    virtual std::uint64_t Rows() const = 0;
    /// Bytes buffered and not yet written.
    virtual std::size_t Buffered() const = 0;
    /// Writes the buffered rows, making the datasets (with their attributes) the first time.
    /// False with `error`: the datasets then hold the rows up to some point of this call.
    virtual bool Write(hid_t file, const DatasetSettings& settings, std::string& error) = 0;
    /// Writes the final attributes (the count of missing values). False when HDF5 failed.
    virtual bool Finish() = 0;

    const ColumnSpec& Spec() const { return spec_; }
    /// Rows without a value (numbers only).
    std::uint64_t Missing() const { return missing_; }

protected:
    explicit ColumnWriter(ColumnSpec spec) : spec_(std::move(spec)) {}
    ColumnSpec spec_;
    std::uint64_t missing_ = 0;
};

/// A column for values of `spec.type`; null for a type that a table cannot hold (pointers, flow
/// events, the ODB structure codes).
std::unique_ptr<ColumnWriter> MakeColumnWriter(ColumnSpec spec);

} // namespace pftable

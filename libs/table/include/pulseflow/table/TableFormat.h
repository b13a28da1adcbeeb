#pragma once
/// The layout of a table file, shared by its writer and its reader. One HDF5 file holds one table:
/// one row per flow event written.
///
///   /                     attributes: format, version, node, rows, run, inputs, run_numbers, incomplete
///   /events/NAME          one value per row: serial_number, time_stamp (uint32), event_id,
///                         trigger_mask (uint16) of the MIDAS event behind each flow event (only
///                         when the writer was given the MIDAS events)
///   /values/PATH          every value of property PATH (nested flow events are groups), all rows
///                         one after the other; attributes type, type_code, label, binning_*, missing
///   /offsets/PATH         for vector properties: rows + 1 positions, row i holds values
///                         offsets[i] to offsets[i + 1]
///   /inner_offsets/PATH   for vectors of vectors: the same one level further in (offsets then
///                         count the inner vectors)
///
/// Only the first `rows` rows are complete: datasets may hold more after a failed write.

#include <cstdint>

namespace pftable {

inline constexpr const char* kFormat = "pulseflow-table";
inline constexpr std::int32_t kVersion = 1;

inline constexpr const char* kValuesGroup = "values";
inline constexpr const char* kOffsetsGroup = "offsets";
inline constexpr const char* kInnerOffsetsGroup = "inner_offsets";
inline constexpr const char* kEventsGroup = "events";

inline constexpr const char* kSerialNumber = "serial_number";
inline constexpr const char* kTimeStamp = "time_stamp";
inline constexpr const char* kEventId = "event_id";
inline constexpr const char* kTriggerMask = "trigger_mask";

// Attributes of the file.
inline constexpr const char* kFormatAttr = "format";
inline constexpr const char* kVersionAttr = "version";
inline constexpr const char* kNodeAttr = "node";
inline constexpr const char* kRowsAttr = "rows";
inline constexpr const char* kRunAttr = "run";
inline constexpr const char* kInputsAttr = "inputs";
inline constexpr const char* kRunNumbersAttr = "run_numbers";
inline constexpr const char* kIncompleteAttr = "incomplete";

// Attributes of a values dataset.
inline constexpr const char* kTypeAttr = "type";
inline constexpr const char* kTypeCodeAttr = "type_code";
inline constexpr const char* kLabelAttr = "label";
inline constexpr const char* kBinningMinAttr = "binning_min";
inline constexpr const char* kBinningMaxAttr = "binning_max";
inline constexpr const char* kBinningBinsAttr = "binning_bins";
inline constexpr const char* kBinningEdgesAttr = "binning_edges";
inline constexpr const char* kMissingAttr = "missing";

} // namespace pftable

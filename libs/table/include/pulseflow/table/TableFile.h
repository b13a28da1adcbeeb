#pragma once
/// A table file being written (layout: TableFormat.h). It is written under a hidden name beside
/// its place (".NAME.writing") and put in its place when closed, so the file at the name is always
/// a whole table: of the run before until this one closes. Rows are appended in memory and written
/// in blocks as the run goes; a row is whole in the file or not in it.

#include <pulseflow/table/ColumnWriter.h>
#include <pulseflow/table/H5Datasets.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pftable {

/// What the file says about the run it was written from, set when it is closed.
struct TableRun {
    std::string label;                    ///< "Run 42"
    std::vector<std::string> inputs;      ///< the files read
    std::vector<std::int64_t> runNumbers; ///< per input; -1 when unknown
    std::string incomplete;               ///< why the run is partial; empty when whole
};

class TableFile {
public:
    /// Bytes buffered before the rows are written.
    static constexpr std::size_t kWriteEvery = 8u << 20;

    TableFile() = default;
    /// Closes an open file the way Abandon() does.
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    /// The hidden file a table for `file` is written into until it is closed.
    static std::filesystem::path WritingName(const std::filesystem::path& file);

    /// Starts the table for `file`, written by node `node`. False with `error` when the file
    /// cannot be made (the folder is missing or not writable, `file` is a folder).
    bool Create(const std::filesystem::path& file, const std::string& node, const DatasetSettings& settings,
                std::string& error);
    bool IsOpen() const { return file_.valid(); }

    /// The column `spec` describes, made when new (with empty rows for the rows before); null
    /// for a type a table cannot hold. The same values path returns the column made first.
    ColumnWriter* Column(ColumnSpec spec);
    /// Ends the current row: columns given no value in it get an empty one. Writes the buffered
    /// rows when they have grown large. False once a write failed (Error() says why); the file then
    /// keeps the rows written before, and further rows are dropped.
    bool EndRow();
    std::uint64_t Rows() const { return rows_; }
    /// Rows in the file after the last write.
    std::uint64_t RowsWritten() const { return written_; }
    const std::vector<std::unique_ptr<ColumnWriter>>& Columns() const { return columns_; }
    const std::string& Error() const { return error_; }

    /// Writes the remaining rows and the run's attributes, closes the file and puts it in its
    /// place. False with Error() when that failed; the table holds the rows it had written then.
    bool Close(const TableRun& run);
    /// Closes without the run's attributes and removes the hidden file (nothing replaces `file`).
    void Abandon();

private:
    bool WriteRows();
    bool Fail(const std::string& error);

    H5Id file_;
    std::filesystem::path target_;
    std::filesystem::path writing_;
    DatasetSettings settings_;
    std::vector<std::unique_ptr<ColumnWriter>> columns_;
    std::uint64_t rows_ = 0;
    std::uint64_t written_ = 0;
    std::string error_;
};

} // namespace pftable

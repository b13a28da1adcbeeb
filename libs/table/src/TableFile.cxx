/*
 * Writes a table to an HDF5 file under a hidden temporary name and moves it into place only on
 * Close. Create writes the root attributes; Column adds columns; EndRow ends each row and flushes
 * once the buffered bytes reach kWriteEvery. Close writes the remaining rows and the run
 * description. Abandon, which the destructor also calls, deletes the temporary file. After the
 * first failure, error_ keeps that first message and EndRow returns false.
 */
#include <pulseflow/table/TableFile.h>

#include <pulseflow/table/H5Attributes.h>
#include <pulseflow/table/TableFormat.h>

#include <algorithm>
#include <system_error>

namespace pftable {

namespace fs = std::filesystem;

TableFile::~TableFile() {
    Abandon();
}

fs::path TableFile::WritingName(const fs::path& file) {
    // For example, out/run.h5 is written as out/.run.h5.writing.
    return file.parent_path() / ("." + file.filename().string() + ".writing");
}

bool TableFile::Create(const fs::path& file, const std::string& node, const DatasetSettings& settings,
                       std::string& error) {
    // Any unfinished file from an earlier Create is dropped first.
    Abandon();
    H5Quiet quiet;
    std::error_code ec;
    if (fs::is_directory(file, ec)) {
        error = file.string() + " is a folder";
        return false;
    }
    target_ = file;
    writing_ = WritingName(file);
    settings_ = settings;
    fs::remove(writing_, ec); // left by a run that was killed
    file_ = H5Id(H5Fcreate(writing_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    if (!file_.valid()) {
        error = "cannot make " + writing_.string() + ": " + H5ErrorText();
        return false;
    }
    const hid_t root = file_.get();
    // The row count starts at 0, so a reader sees no rows until the first flush.
    if (!WriteAttribute(root, kFormatAttr, std::string(kFormat)) ||
        !WriteAttribute(root, kVersionAttr, std::int64_t{kVersion}) ||
        !WriteAttribute(root, kNodeAttr, node) || !WriteAttribute(root, kRowsAttr, std::uint64_t{0})) {
        error = "cannot write to " + writing_.string() + ": " + H5ErrorText();
        Abandon();
        return false;
    }
    columns_.clear();
    rows_ = written_ = 0;
    error_.clear();
    return true;
}

// Columns are keyed by their values path: a repeated path returns the existing column and ignores
// the rest of the new spec. The result is null for a type that cannot be stored.
ColumnWriter* TableFile::Column(ColumnSpec spec) {
    for (auto& c : columns_)
        if (c->Spec().values == spec.values) return c.get();
    auto column = MakeColumnWriter(std::move(spec));
    if (!column) return nullptr;
    // A column added partway through gets a missing value for every earlier row, so all columns
    // hold the same number of rows.
    for (std::uint64_t i = 0; i < rows_; ++i) column->Append(nullptr);
    columns_.push_back(std::move(column));
    return columns_.back().get();
}

bool TableFile::EndRow() {
    if (!error_.empty() || !file_.valid()) return false;
    std::size_t buffered = 0;
    for (auto& c : columns_) {
        // A column that was not given a value in this row still has rows_ rows, so it gets a
        // missing value here.
        if (c->Rows() == rows_) c->Append(nullptr);
        buffered += c->Buffered();
    }
    ++rows_;
    // The flush happens only once the buffered bytes summed over all columns reach kWriteEvery.
    return buffered < kWriteEvery || WriteRows();
}

bool TableFile::WriteRows() {
    H5Quiet quiet;
    for (auto& c : columns_) {
        std::string error;
        if (!c->Write(file_.get(), settings_, error)) return Fail(error);
    }
    // The row count last: a reader trusts only the rows that every column holds.
    if (!WriteAttribute(file_.get(), kRowsAttr, rows_))
        return Fail("cannot write the row count: " + H5ErrorText());
    // Records how many rows are already in the file.
    written_ = rows_;
    return true;
}

bool TableFile::Fail(const std::string& error) {
    // Only the first error is kept; later failures still return false.
    if (error_.empty()) error_ = error;
    return false;
}

bool TableFile::Close(const TableRun& run) {
    // With no open file, the result reports only whether an earlier failure was recorded; this is
    // also what a second Close returns.
    if (!file_.valid()) return error_.empty();
    H5Quiet quiet;
    // A failure in WriteRows is recorded in error_ through Fail, and closing continues.
    if (error_.empty()) WriteRows();
    const hid_t root = file_.get();
    bool described = true;
    // Finish is called on every column, even after one of them fails.
    for (auto& c : columns_) described = c->Finish() && described;
    described = described && WriteAttribute(root, kRunAttr, run.label) &&
                WriteAttribute(root, kInputsAttr, run.inputs) &&
                WriteAttribute(root, kRunNumbersAttr, run.runNumbers) &&
                WriteAttribute(root, kIncompleteAttr, run.incomplete);
    if (!described) Fail("cannot describe the run: " + H5ErrorText());
    // Columns hold open dataset handles, so they are released before the file is closed.
    columns_.clear();
    // If closing fails, the temporary file is removed and the target is left as it was.
    if (!file_.close()) {
        Fail("closing " + writing_.string() + " failed: " + H5ErrorText());
        std::error_code ec;
        fs::remove(writing_, ec);
        return false;
    }
    std::error_code ec;
    // An existing file at the target is replaced.
    fs::rename(writing_, target_, ec);
    if (ec) {
        Fail("cannot put " + writing_.string() + " in the place of " + target_.string() + ": " +
             ec.message());
        fs::remove(writing_, ec);
        return false;
    }
    // An earlier error still makes the result false, even though the file has been moved into
    // place.
    return error_.empty();
}

void TableFile::Abandon() {
    if (!file_.valid()) return;
    H5Quiet quiet;
    columns_.clear();
    // Rows never flushed are lost, and the temporary file is deleted.
    file_.close();
    std::error_code ec;
    fs::remove(writing_, ec);
}

} // namespace pftable

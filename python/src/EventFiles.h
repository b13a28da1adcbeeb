#pragma once
/// The MIDAS events of one or several event files, read one after the other as the file source
/// reads them: each name tried under the names the source tries (the data folder MIDASDATA, the
/// compression suffixes), plain, .gz, .bz2, .lz4, ssh://, dccp:// and pipein:// files, and lists
/// of event files.

#include <pulseflow/midas/TMidasFile.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pfpy {

/// An event file that cannot be opened or that ends on an error; the message is the reader's.
class EventFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EventFiles {
public:
    /// The files `names`, then the files listed in `listFile` (when not empty). The first file (or
    /// the list) is opened here: throws EventFileError when it cannot be.
    EventFiles(std::vector<std::string> names, const std::string& listFile);

    /// Reads the next event into `event`; false after the last event of the last file. Throws
    /// EventFileError when a file cannot be opened (the files after it are read by the next call)
    /// or a read fails: a file that ends inside an event ends there; an event with corrupt banks
    /// is skipped and the file read on.
    bool Next(TMidasEvent& event);

    /// The file being read ("" when none).
    const std::string& CurrentFile() const { return reader_.GetFilename(); }
    /// Events read, and their bytes (headers included), over all files.
    std::uint64_t Events() const { return events_; }
    std::uint64_t Bytes() const { return bytes_; }

    /// Stops reading: closes the current file and the list.
    void Close();

private:
    /// Opens the next file of the names or the list; false when none is left. Throws when one does
    /// not open.
    bool OpenNext();
    void Open(const std::string& name);

    TMidasFile reader_;
    std::vector<std::string> names_;
    std::size_t next_ = 0;
    std::ifstream list_;
    std::string dataFolder_;
    bool open_ = false;
    std::uint64_t events_ = 0;
    std::uint64_t bytes_ = 0;
};

} // namespace pfpy

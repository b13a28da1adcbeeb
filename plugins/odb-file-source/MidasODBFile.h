#pragma once
/// odb-file-source: reads an ODB file as MIDAS saves it (XML or JSON) and sends its text on "odb"
/// when the run starts, as the file source sends a run's ODB on "bor", so that odb-to-flow and
/// odb-value work on standalone ODB files.

#include <pulseflow/core/PFBase.h>

#include <string>

class MidasODBFile : public PFBase {
public:
    explicit MidasODBFile(const std::string& name);
    ~MidasODBFile() override;

    /// Sets the ODB file read at the next Start().
    void setFilename(std::string* name);

    /// Reads the file and sends its text once, NUL-terminated, on "odb"; reports the file as the
    /// input and the run number it holds ("/Runinfo/Run number"). A file that cannot be read or is
    /// no ODB sends nothing and fails the run (ReportFailure with the file name and the reason).
    void Start() override;

private:
    void Fail(const std::string& what);

    std::string file_;
    std::string text_;
};

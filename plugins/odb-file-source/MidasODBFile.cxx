/*
 * Reads an ODB file when the run starts, checks that it parses as an ODB document, and sends its
 * text once on output 0. The text stays in the member text_, so the pointer sent keeps pointing at
 * it after Start() returns. Every failure goes through Fail(), which prints the reason and reports
 * it, and Start() returns right after, so nothing is sent.
 */
#include "MidasODBFile.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/odb/ODBDocument.h>
#include <pulseflow/odb/ODBFile.h>
#include <pulseflow/odb/ODBLookup.h>
#include <pulseflow/odb/ODBTree.h>

#include <iostream>

MidasODBFile::MidasODBFile(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Read an ODB file saved by Midas (.xml or .json) and send it as ODB string";
    inputs.emplace_back("file", pf::handler<&MidasODBFile::setFilename>(), pf::kString,
                        "ODB file (.xml or .json)");
    outputs.emplace_back("odb", pf::kCString, "ODB as XML or JSON string");
    std::cout << GetName() << " instantiated" << std::endl;
}

MidasODBFile::~MidasODBFile() {
    std::cout << GetName() << " deleted" << std::endl;
}

void MidasODBFile::setFilename(std::string* name) {
    // A null pointer keeps the file name set before.
    if (name) file_ = *name;
}

void MidasODBFile::Fail(const std::string& what) {
    std::cout << GetName() << ": " << what << std::endl;
    ReportFailure(what);
}

void MidasODBFile::Start() {
    if (file_.empty()) return Fail("no ODB file given (file)");
    ReportInput(file_);
    std::string error;
    if (!odb::ReadODBFile(file_, text_, error)) return Fail("ODB file " + file_ + ": " + error);
    // The document is parsed from text_ itself, in the format that FileFormat derives from the
    // file name.
    const odb::ODBDocument document(text_.c_str(), odb::FileFormat(file_));
    if (!document.Error().empty()) return Fail("ODB file " + file_ + " is no ODB: " + document.Error());

    std::cout << GetName() << ": ODB file \"" << file_ << "\" read." << std::endl;
    ReportRead(1, text_.size());
    // The run is reported only when the tree yields a run number.
    if (const auto run = odb::RunNumber(odb::ODBTree(document).Root())) ReportRun(*run);
    // std::string::data() ends with a NUL, so receivers get a C string.
    SendOutput(0, text_.data());
}

// pfhost dump --summary and the run ODB of pfhost odb on the bytes of one event file: the file is
// scanned to its bank headers, summarised as text and as JSON, and its begin- and end-of-run ODB read.
#include "FuzzSupport.h"
#include <pulseflow/inspect/DumpSummary.h>
#include <pulseflow/inspect/OdbSource.h>
#include <pulseflow/inspect/RunContents.h>

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = pffuzz::WriteScratchFile("", data, size);
    const pfhost::RunContents run = pfhost::ScanRun(path);
    std::ostringstream out;
    pfhost::WriteRunSummary(out, run);
    out << pfhost::RunSummaryJson(run).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

    pfhost::OdbText odb;
    std::string error;
    for (bool eor : {false, true}) pfhost::ReadOdbText(path, eor, odb, error);
    return 0;
}

// The graph-file loader on arbitrary text, and the wire and override parsers on each of its lines.
// Problems must come back as GraphError; any other exception ends the run as a finding.
#include "FuzzSupport.h"
#include <pulseflow/runtime/GraphFile.h>

#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        pfhost::ParseGraph(text, "fuzz.yaml");
    } catch (const pfhost::GraphError&) {
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        try {
            pfhost::ParseWire(line, {"fuzz.yaml", 1});
        } catch (const pfhost::GraphError&) {
        }
        try {
            std::string node;
            pfhost::ParseOverride(line, node);
        } catch (const pfhost::GraphError&) {
        }
    }
    return 0;
}

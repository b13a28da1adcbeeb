// ODBQuery on fuzzed JSON ODB texts with fuzzed paths: two path lines, then the text.
#include "FuzzODB.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return odbfuzz::RunQuery(data, size, odb::ODBDocument::Format::kJson);
}

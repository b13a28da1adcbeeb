// ODBQuery on fuzzed XML ODB texts with fuzzed paths.
#include "FuzzODBQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    odbfuzz::RunQuery(data, size, odb::ODBDocument::Format::kXml);
    return 0;
}

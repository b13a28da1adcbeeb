// ODBQuery on fuzzed JSON ODB texts with fuzzed paths.
#include "FuzzODBQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    odbfuzz::RunQuery(data, size, odb::ODBDocument::Format::kJson);
    return 0;
}

// The odb-to-flow and odb-value nodes on one fuzzed ODB text (XML or JSON): two mapping texts, an
// ODB path, then the text. odb-to-flow evaluates it with both mappings, again after the first
// mapping took the second's text, and again after the mappings shrank to one; every flow event it
// sends is printed, so a property left pointing at released storage is read.
#include "FuzzODB.h"
#include "FuzzSupport.h"
#include <pulseflow/plugins/odb-to-flow/MidasODBToFE.h>
#include <pulseflow/plugins/odb-value/MidasODBValue.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    odbfuzz::Input input = odbfuzz::Split(data, size, 3);
    char* text = input.text.data();

    MidasODBToFE map("map");
    pffuzz::Sink sink;
    sink.Attach(map);
    map.SetInput("inputs", "a b");
    map.SetInput("a", input.lines[0]);
    map.SetInput("b", input.lines[1]);
    map.processODB(text);
    map.SetInput("a", input.lines[1]);
    map.processODB(text);
    map.SetInput("inputs", "a");
    map.processODB(text);

    MidasODBValue value("value");
    value.Init();
    value.SetInput("path", input.lines[2]);
    value.processODB(text);
    value.processODB(text);
    return 0;
}

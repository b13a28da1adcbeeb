// The MIDAS event-file reader and the file-source node on the bytes of one event file. Built three
// times: PF_FUZZ_SUFFIX names the file "", ".gz" or ".lz4", so the bytes are read plain or
// decompressed.
#include "FuzzSupport.h"
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midas/TMidasFile.h>
#include <pulseflow/plugins/midas-file-source/MidasFile.h>

#include <cstring>

#ifndef PF_FUZZ_SUFFIX
#define PF_FUZZ_SUFFIX ""
#endif

namespace {

/// Takes the run texts of the source's "bor" and "eor" outputs and reads them to their NUL.
class TextSink : public PFBase {
public:
    TextSink() : PFBase(nullptr, "texts") {
        inputs.emplace_back("text", pf::handler<&TextSink::take>(), pf::kCString, "run texts");
    }
    void take(char* text) {
        if (text) length += std::strlen(text);
    }
    std::size_t length = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = pffuzz::WriteScratchFile(PF_FUZZ_SUFFIX, data, size);

    TMidasFile file;
    if (file.Open(path)) {
        TMidasEvent event;
        for (;;) {
            if (file.Read(&event)) {
                event.SetBankList();
                event.Print("a");
            } else if (file.GetLastError() != "Corrupt bank data") {
                break;
            }
        }
    }

    MidasFile source("src");
    TextSink texts;
    source.AddReceiver(1, &texts, 0);
    source.AddReceiver(2, &texts, 0);
    source.SetInput("file", path);
    source.Init();
    source.Start();
    return 0;
}

// Following an event file that grows: the reader, fed the bytes of one file a piece at a time
// through its follow hook (piece sizes from the file's last bytes), must read exactly the events it
// reads from the whole file at once. Built three times, like fuzz_midas_file: PF_FUZZ_SUFFIX names
// the file "", ".gz" or ".lz4".
#include "FuzzSupport.h"
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midas/TMidasFile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef PF_FUZZ_SUFFIX
#define PF_FUZZ_SUFFIX ""
#endif

namespace {

/// Reads have an end even on data that repeats "Corrupt bank data" forever.
constexpr int kMaxReads = 100000;

/// Every event read whole, as its header and data bytes, in order.
std::vector<std::string> ReadAll(TMidasFile& file, const std::string& path) {
    std::vector<std::string> events;
    if (!file.Open(path)) return events;
    TMidasEvent event;
    for (int i = 0; i < kMaxReads; ++i) {
        if (file.Read(&event)) {
            std::string e(reinterpret_cast<const char*>(event.GetEventHeader()), sizeof(EventHeader_t));
            e.append(event.GetData(), event.GetDataSize());
            events.push_back(std::move(e));
        } else if (file.GetLastError() != "Corrupt bank data") {
            break;
        }
    }
    file.Close();
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The piece sizes come from the last bytes, which stay part of the file: the seeds are event
    // files as they are.
    std::vector<std::size_t> pieces;
    for (std::size_t i = 1; i <= 4; ++i) pieces.push_back(1 + (i <= size ? data[size - i] : 0) * 7u);
    const std::uint8_t* body = data;
    const std::size_t length = size;

    const std::string path = pffuzz::WriteScratchFile(PF_FUZZ_SUFFIX, body, length);
    TMidasFile whole;
    const std::vector<std::string> expected = ReadAll(whole, path);

    // The same file, emptied and written again while it is read.
    pffuzz::WriteScratchFile(PF_FUZZ_SUFFIX, body, 0);
    std::size_t written = 0, turn = 0;
    TMidasFile growing;
    growing.SetFollow([&] {
        if (written >= length) return false;
        const std::size_t n = std::min(pieces[turn++ % pieces.size()], length - written);
        if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
            std::fwrite(body + written, 1, n, f);
            std::fclose(f);
        }
        written += n;
        return true;
    });
    const std::vector<std::string> followed = ReadAll(growing, path);
    if (followed != expected) {
        std::fprintf(stderr, "followed: %zu events, whole file: %zu\n", followed.size(), expected.size());
        std::abort();
    }
    return 0;
}

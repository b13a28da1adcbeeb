/*
 * Support for the fuzz targets. LLVMFuzzerInitialize silences output once per process, and
 * ForEachEvent cuts raw bytes into MIDAS events. DecodeEvents wires a Sink to every flow-event and
 * vector<short> output of a node and calls Init. It then hands each event to the node's "event"
 * input, so everything the node sends is read without being printed. ScratchPath and
 * WriteScratchFile give each process its own files, which are removed at normal exit.
 */
#include "FuzzSupport.h"

#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <streambuf>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pffuzz::QuietOutput();
    return 0;
}

namespace pffuzz {

namespace {

class NullBuffer : public std::streambuf {
protected:
    // Returning c rather than EOF reports success, so writes to a stream on this buffer never
    // fail.
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

NullBuffer& Discard() {
    // Never destroyed: std::cerr points at it until the very end of the process.
    static NullBuffer* buffer = new NullBuffer;
    return *buffer;
}

} // namespace

void QuietOutput() {
    // Flushed first so that output already buffered reaches the old stdout before fd 1 is
    // replaced.
    std::fflush(stdout);
    std::cout.flush();
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }
    // Only std::cerr is rebound; fd 2 is not redirected.
    std::cerr.rdbuf(&Discard());
}

std::string Bytes::text(std::size_t n) {
    // A request past the end returns only the bytes that are left.
    n = std::min(n, left());
    std::string s(reinterpret_cast<const char*>(rest()), n);
    pos_ += n;
    return s;
}

void ForEachEvent(const std::uint8_t* data, std::size_t size, const std::function<void(TMidasEvent&)>& fn) {
    std::size_t pos = 0;
    // pos never passes size, so this subtraction cannot wrap.
    while (size - pos >= sizeof(EventHeader_t)) {
        EventHeader_t header;
        std::memcpy(&header, data + pos, sizeof header);
        pos += sizeof header;
        const std::size_t left = size - pos;
        std::size_t n = header.fDataSize;
        // A data size of zero, or one past the end, takes all remaining bytes.
        if (n == 0 || n > left) n = left;
        if (n == 0) break;
        // An odd serial number puts the data one byte into the buffer, at an odd address.
        const std::size_t offset = header.fSerialNumber & 1u;
        std::unique_ptr<char[]> buffer(new char[n + offset]);
        char* area = buffer.get() + offset;
        std::memcpy(area, data + pos, n);
        pos += n;
        TMidasEvent event;
        *event.GetEventHeader() = header;
        event.SetData(static_cast<std::uint32_t>(n), area);
        // buffer is freed once fn returns, so fn must not keep the data pointer.
        fn(event);
    }
}

Sink::Sink() : PFBase(nullptr, "sink") {
    inputs.emplace_back("flow", pf::handler<&Sink::flow>(), pf::kFlowEvent, "flow events");
    inputs.emplace_back("shorts", pf::handler<&Sink::shorts>(), pf::kVectorShort, "vectors of short");
}

void Sink::Attach(PFBase& node) {
    for (int i = 0; i < static_cast<int>(node.outputs.size()); ++i) {
        // Flow-event outputs go to input 0 and vector<short> outputs to input 1; a refused wire is
        // ignored.
        if (node.outputs[i].pf_type == pf::kFlowEvent) node.AddReceiver(i, this, 0);
        if (node.outputs[i].pf_type == pf::kVectorShort) node.AddReceiver(i, this, 1);
    }
}

void Sink::flow(FlowEvent* event) {
    if (!event) return;
    std::ostream out(&Discard());
    out << *event;
}

void Sink::shorts(std::vector<short>* values) {
    if (!values) return;
    // volatile keeps the loop from being dropped, so every element is read.
    volatile long sum = 0;
    for (short v : *values) sum = sum + v;
}

int Input(PFBase& node, const std::string& name) {
    return node.GetInputPosition(name);
}

void DecodeEvents(PFBase& node, const std::uint8_t* data, std::size_t size) {
    Sink sink;
    sink.Attach(node);
    node.Init();
    const int input = Input(node, "event");
    // A node without an "event" input is still initialised but gets no events.
    if (input < 0) return;
    ForEachEvent(data, size, [&](TMidasEvent& event) { PFBase::Deliver(&node, input, &event); });
}

namespace {

/// The scratch files written so far; removed when the process ends normally.
struct ScratchFiles {
    std::vector<std::string> paths;
    ~ScratchFiles() {
        for (const std::string& p : paths) std::remove(p.c_str());
    }
};

} // namespace

std::string ScratchPath(std::string_view suffix) {
    static ScratchFiles files;
    std::error_code error;
    // With the error_code overload, a failed check falls back to the temp directory instead of
    // throwing.
    const std::filesystem::path dir = std::filesystem::is_directory("/dev/shm", error)
                                          ? "/dev/shm"
                                          : std::filesystem::temp_directory_path();
    // One suffix always gives the same path within a process, so a later write replaces the
    // earlier file.
    const std::string path = (dir / ("pf-fuzz-" + std::to_string(::getpid()))).string() + std::string(suffix);
    // Each path is listed once, so the destructor removes it once.
    if (std::find(files.paths.begin(), files.paths.end(), path) == files.paths.end())
        files.paths.push_back(path);
    return path;
}

std::string WriteScratchFile(std::string_view suffix, const std::uint8_t* data, std::size_t size) {
    const std::string path = ScratchPath(suffix);
    // If the file cannot be opened, the path is still returned and nothing is written.
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

} // namespace pffuzz

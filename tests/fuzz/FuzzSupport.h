#pragma once
/// Helpers shared by the fuzz targets: quiet output, MIDAS events cut out of fuzz bytes, a node that
/// reads every flow event a node under test sends, and a scratch file.

#include <pulseflow/core/PFBase.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TMidasEvent;
class FlowEvent;

namespace pffuzz {

/// Sends standard output (where nodes write their messages) to /dev/null and empties std::cerr,
/// so that runs are fast and the fuzzer's own reports stand alone. Every target calls it through
/// LLVMFuzzerInitialize(), which this library defines.
void QuietOutput();

/// Reads fuzz bytes front to back; reads past the end give zeros.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
    /// The next `n` bytes (fewer at the end) as text.
    std::string text(std::size_t n);
    /// The rest of the bytes.
    const std::uint8_t* rest() const { return data_ + pos_; }
    std::size_t left() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

/// Cuts `data` into MIDAS events as a file holds them (16-byte header, then the data area) and
/// calls `fn` with each, in host byte order as the file reader delivers it. A data size of 0, or
/// one that reaches past the bytes, takes the bytes that are left. Each data area lives in a
/// buffer of exactly its size (events with an odd serial number one byte off alignment), so that
/// a read past it is caught.
void ForEachEvent(const std::uint8_t* data, std::size_t size, const std::function<void(TMidasEvent&)>& fn);

/// Receives whatever a node under test sends on its flow-event and vector<short> outputs and reads
/// all of it (flow events are printed into a discarded stream).
class Sink : public PFBase {
public:
    Sink();
    /// Wires every output of `node` whose type the sink takes.
    void Attach(PFBase& node);

private:
    void flow(FlowEvent* event);
    void shorts(std::vector<short>* values);
};

/// The node's input of that name, or -1.
int Input(PFBase& node, const std::string& name);

/// Wires a Sink behind `node`, calls Init() and delivers every event of `data` (ForEachEvent) to
/// the node's "event" input as the host does.
void DecodeEvents(PFBase& node, const std::uint8_t* data, std::size_t size);

/// A `Node` named "node" with `params` (input name, text) set as the host sets them, then
/// DecodeEvents(). Returns 0, as a fuzz target does.
template <class Node>
int DecodeWith(std::initializer_list<std::pair<const char*, const char*>> params, const std::uint8_t* data,
               std::size_t size) {
    Node node("node");
    for (const auto& [input, text] : params) node.SetInput(input, text);
    DecodeEvents(node, data, size);
    return 0;
}

/// The path of a scratch file of this process, named with `suffix`, in /dev/shm when it exists;
/// removed when the process ends normally.
std::string ScratchPath(std::string_view suffix);

/// A scratch file of this process, named with `suffix` ("", ".gz", ".lz4"), in /dev/shm when it
/// exists; rewritten with `data` by every call. Returns its path.
std::string WriteScratchFile(std::string_view suffix, const std::uint8_t* data, std::size_t size);

} // namespace pffuzz

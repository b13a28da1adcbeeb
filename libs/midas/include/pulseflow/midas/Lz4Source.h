// The decompressed bytes of a ".lz4" event file.
#pragma once

#include <pulseflow/midas/ByteSource.h>

#include <vector>

struct LZ4F_dctx_s;

namespace midasio {

/// Decompresses the LZ4 frames of a file one after another. Input is handed to the decompressor at
/// most one block at a time, so that a damaged block fails only after every block before it was
/// delivered; an error ends the stream with "lz4 decompression error: " and the library's text.
class Lz4Source : public ByteSource {
public:
    /// Takes `fd` (not owned).
    explicit Lz4Source(int fd);
    ~Lz4Source() override;

    /// False when the decompressor could not be set up; error() then says why.
    bool ready() const { return context_ != nullptr; }
    const std::string& error() const { return end_.text; }

    Piece Fill(char* out, std::size_t room) override;
    const StreamEnd& End() const override { return end_; }
    std::uint64_t BytesTaken() const override { return in_.taken(); }
    void Interrupt() override { in_.Interrupt(); }
    void Follow(std::function<bool()> more) override {
        in_.Follow(std::move(more));
        following_ = true;
    }

private:
    /// One decompression step over out[got, room) with up to `offered` bytes of new input; false
    /// when the library reported an error (recorded).
    bool Step(char* out, std::size_t room, std::size_t& got, std::size_t offered);
    Piece Finish(std::size_t got, StreamEnd end);

    Descriptor in_;
    LZ4F_dctx_s* context_ = nullptr;
    std::vector<char> input_;
    std::size_t pos_ = 0;
    std::size_t end_in_ = 0;
    bool inputEof_ = false;
    bool inFrame_ = false;
    std::size_t hint_ = 1; ///< input the decompressor asks for next
    StreamEnd end_;
    bool ended_ = false;
    bool following_ = false;
};

} // namespace midasio

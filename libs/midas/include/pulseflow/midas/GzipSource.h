// The decompressed bytes of a ".gz" event file.
#pragma once

#include <pulseflow/midas/ByteSource.h>

#include <memory>
#include <vector>

struct inflate_state;
struct z_stream_s;

namespace midasio {

/// Inflates every gzip member of a file in turn, checking each member's CRC and length. A file that
/// does not begin as gzip data is read as it is; after a member, anything but another member is
/// trailing garbage and ignored.
///
/// A regular file is inflated by ISA-L. When ISA-L meets damaged data, or the file ends inside a
/// member, the member is inflated again from its start by zlib, whose output up to the damage is
/// the same, and from there on zlib goes on: the stream delivers what zlib delivers and ends with
/// zlib's message ("zlib error: ..."). The newest 32 KiB of a member's output are held back until
/// more follows, so that what ISA-L writes of a damaged member beyond zlib's output can be taken
/// back. Anything else (a named pipe) is inflated by zlib throughout.
class GzipSource : public ByteSource {
public:
    /// Takes `fd` (not owned).
    explicit GzipSource(int fd);
    ~GzipSource() override;

    /// False when a decompressor could not be set up.
    bool ready() const { return zlib_ != nullptr; }

    Piece Fill(char* out, std::size_t room) override;
    const StreamEnd& End() const override { return end_; }
    std::uint64_t BytesTaken() const override { return in_.taken(); }
    void Interrupt() override { in_.Interrupt(); }
    /// Also inflates with zlib only: ISA-L's output held back for a replay would keep the last
    /// events of a growing file from the caller.
    void Follow(std::function<bool()> more) override;

private:
    enum class Mode { kIsal, kZlib };

    /// Reads more compressed input once the buffer is used up; false on a read error (recorded).
    bool RefillInput();
    /// Starts a member at the current input byte, or decides that the file is not gzip data or
    /// that the rest is garbage. False when the stream ends here (cleanly).
    bool BeginMember(std::size_t got);
    /// Inflates with ISA-L into out[got, room); false when the member needs zlib (Replay()).
    bool InflateIsal(char* out, std::size_t room, std::size_t& got);
    /// Inflates with zlib into out[got, room), first dropping the output already delivered after a
    /// replay; false when the stream failed (recorded).
    bool InflateZlib(char* out, std::size_t room, std::size_t& got);
    /// Goes back to the start of the current member and inflates it with zlib from there; the
    /// member's output of this piece is taken back, the output of earlier pieces is skipped.
    bool Replay(std::size_t& got);
    Piece Finish(std::size_t got, StreamEnd end);
    std::uint64_t Offset() const { return inputOffset_ + pos_; }

    Descriptor in_;
    Mode mode_ = Mode::kZlib;
    std::unique_ptr<inflate_state> isal_;
    z_stream_s* zlib_ = nullptr;

    std::vector<unsigned char> input_;
    std::size_t pos_ = 0;
    std::size_t end_in_ = 0;
    std::uint64_t inputOffset_ = 0; ///< file offset of input_[0]
    bool inputEof_ = false;

    bool inMember_ = false;
    bool plain_ = false;            ///< not gzip data: read as it is
    std::uint64_t memberStart_ = 0; ///< file offset of the current member
    std::uint64_t memberOut_ = 0;   ///< bytes the current member produced in earlier pieces
    std::size_t memberBase_ = 0;    ///< where the current member's output begins in this piece
    std::uint64_t skip_ = 0;        ///< replayed output still to drop
    std::vector<char> held_;        ///< output held back from the last piece (see kHoldBack)
    std::vector<unsigned char> scratch_;

    StreamEnd end_;
    bool ended_ = false;
    bool following_ = false;
};

} // namespace midasio

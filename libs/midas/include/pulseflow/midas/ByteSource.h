// The bytes of an event stream as a reader thread produces them: the interface of the plain,
// gzip and LZ4 sources, and the descriptor they all read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace midasio {

/// How a stream ended: cleanly (number 0), or with an error: a system error number with its text,
/// or -1 with the reader's own text ("zlib error: ...", "lz4 decompression error: ...").
struct StreamEnd {
    int number = 0;
    std::string text;
    bool failed() const { return number != 0; }
};

/// What one Fill() produced.
struct Piece {
    std::size_t bytes = 0; ///< bytes written to the caller's buffer
    bool ended = false;    ///< the stream ends after these bytes (see ByteSource::End())
};

/// A producer of stream bytes, called from one thread at a time.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Writes the next bytes of the stream, at most `room` (> 0), to `out`. Returns as soon as some
    /// bytes are there for a pipe; fills `room` for a file unless the stream ends first. Once a piece
    /// says the stream ended, End() says how, and later calls write nothing and end again.
    virtual Piece Fill(char* out, std::size_t room) = 0;
    /// How the stream ended; meaningful once Fill() said so.
    virtual const StreamEnd& End() const = 0;
    /// Bytes taken from the descriptor so far (compressed bytes for a decompressor).
    virtual std::uint64_t BytesTaken() const = 0;
    /// Wakes a Fill() that waits for a pipe, from another thread; that Fill() and every later one
    /// then end the stream cleanly. Used only when the stream is being closed.
    virtual void Interrupt() = 0;
    /// Follows a regular file that is still being written (see Descriptor::Follow): Fill() hands on
    /// what it has when the file holds no more for now, and calls `more` (on the thread that
    /// calls Fill()) before it waits.
    virtual void Follow(std::function<bool()> more) = 0;
};

/// An open descriptor read in large pieces. A pipe or other non-regular descriptor is waited on
/// with poll() together with a wake-up descriptor, so that Interrupt() ends a wait at once.
class Descriptor {
public:
    /// Takes `fd` (not owned: the caller closes it after this object is gone).
    explicit Descriptor(int fd);
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    /// Reads up to `count` bytes with one read() (retried on EINTR): the bytes read, 0 at the end of
    /// the stream or after Interrupt(), -1 on an error (error() holds the system error number).
    std::int64_t ReadSome(char* out, std::size_t count);
    /// Reads until `count` bytes arrived, the stream ended or an error occurred (then -1, unless
    /// bytes arrived before it: those are returned and the error comes with the next call).
    std::int64_t ReadFull(char* out, std::size_t count);
    /// Moves a regular file's read position to `offset`; false when the descriptor cannot seek.
    bool Seek(std::uint64_t offset);
    /// While set, the end of a regular file is only where it ends now: ReadFull() returns the bytes
    /// it has there, and with none it asks `more()`, which waits a little and says whether to read
    /// again (true) or to end the stream as usual (false).
    void Follow(std::function<bool()> more) { more_ = std::move(more); }

    bool regular() const { return regular_; }
    int error() const { return error_; }
    /// Bytes taken from the descriptor, counting bytes read again after a Seek() back only once.
    std::uint64_t taken() const { return taken_; }
    void Interrupt();

private:
    int fd_;
    int wake_ = -1; ///< eventfd that Interrupt() signals (non-regular descriptors only)
    bool regular_ = false;
    int error_ = 0;
    int pendingError_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t taken_ = 0;
    std::function<bool()> more_;
};

/// The bytes of a descriptor as they are: plain files and the output of commands. The stream ends
/// where read() first returns 0, or, for a file followed as it grows, where following gives up.
class PlainSource : public ByteSource {
public:
    explicit PlainSource(int fd) : in_(fd) {}
    Piece Fill(char* out, std::size_t room) override;
    const StreamEnd& End() const override { return end_; }
    std::uint64_t BytesTaken() const override { return in_.taken(); }
    void Interrupt() override { in_.Interrupt(); }
    void Follow(std::function<bool()> more) override { in_.Follow(std::move(more)); }

private:
    Descriptor in_;
    StreamEnd end_;
    bool ended_ = false;
};

} // namespace midasio

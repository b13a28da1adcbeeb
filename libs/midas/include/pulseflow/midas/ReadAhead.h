// A byte stream read ahead on its own thread: while the caller works on the bytes it took, the
// next pieces are read (and decompressed) into a small ring of buffers.
#pragma once

#include <pulseflow/midas/ByteSource.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace midasio {

class ReadAhead {
public:
    /// Pieces of `pieceBytes` each, at most `pieces` - 1 of them ahead of the caller. The thread
    /// starts at the first Read(); when none can be started, or without `threaded` (a followed
    /// file, whose source calls back on the caller's thread), each piece is read when it is needed.
    explicit ReadAhead(std::unique_ptr<ByteSource> source, std::size_t pieceBytes = std::size_t{256} << 10,
                       unsigned pieces = 4, bool threaded = true);
    /// Stops the thread (waking it when it waits for a pipe) and joins it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    /// Copies the next `count` bytes of the stream to `out`: `count`, or fewer (maybe 0) when the
    /// stream ended cleanly first, or -1 when it failed before `count` bytes (End() says why; the
    /// bytes taken are lost). Bytes before an error are all delivered: a request that they fill
    /// succeeds, and only the next one fails. Once the stream ended, every call ends it again.
    std::int64_t Read(char* out, std::size_t count);
    /// How the stream ended; meaningful once Read() returned less than asked.
    const StreamEnd& End() const { return end_; }
    /// Descriptor bytes behind the pieces handed to the caller so far.
    std::uint64_t BytesTaken() const { return taken_; }

private:
    struct PieceBuffer {
        std::vector<char> data;
        std::size_t size = 0;
        bool ended = false;
        std::uint64_t taken = 0;
    };

    void Produce();
    /// Fills `piece` with the source's next bytes.
    void FillPiece(PieceBuffer& piece);
    /// Hands the current piece (if any) back to the producer and waits for the next one.
    void NextPiece();

    std::unique_ptr<ByteSource> source_;
    std::vector<PieceBuffer> ring_;
    std::size_t pieceBytes_;

    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable freed_;
    std::size_t produced_ = 0; ///< pieces produced so far (guarded)
    std::size_t consumed_ = 0; ///< pieces handed back so far (guarded)
    bool stop_ = false;        ///< guarded

    std::thread thread_;
    bool started_ = false;
    bool inline_ = false; ///< no thread could be started: pieces are read on the caller's thread
    // The caller's side.
    PieceBuffer* current_ = nullptr;
    std::size_t offset_ = 0;
    StreamEnd end_;
    std::uint64_t taken_ = 0;
};

} // namespace midasio

/*
 * Buffers a ByteSource in pieces so that Read can hand out any byte count. In threaded mode the
 * first NextPiece starts a producer thread that fills a ring of at least two pieces in order and
 * publishes each through produced_, while the caller hands used pieces back through consumed_;
 * filled_ and freed_ signal those changes under mutex_. Without a thread, one piece is refilled
 * whenever the caller needs more. Each piece carries the source's byte count at its fill, so
 * taken_ follows what the caller has reached.
 */
#include <pulseflow/midas/ReadAhead.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace midasio {

ReadAhead::ReadAhead(std::unique_ptr<ByteSource> source, std::size_t pieceBytes, unsigned pieces,
                     bool threaded)
    : source_(std::move(source)), ring_(std::max(2u, pieces)),
      pieceBytes_(std::max<std::size_t>(pieceBytes, 1)), inline_(!threaded) {}

ReadAhead::~ReadAhead() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Interrupt lets a Fill that is blocked in the producer return, so join does not wait on the
    // source.
    source_->Interrupt();
    freed_.notify_all();
    thread_.join();
}

void ReadAhead::Produce() {
    for (std::size_t next = 0;; ++next) {
        {
            std::unique_lock lock(mutex_);
            // Waits while every ring slot holds a piece the caller has not handed back: with four
            // slots and consumed_ at 2, piece 6 waits until consumed_ reaches 3.
            freed_.wait(lock, [&] { return stop_ || next < consumed_ + ring_.size(); });
            if (stop_) return;
        }
        // The caller never touches a piece between its hand-back and its publication.
        PieceBuffer& piece = ring_[next % ring_.size()];
        FillPiece(piece);
        {
            std::lock_guard lock(mutex_);
            produced_ = next + 1;
        }
        filled_.notify_one();
        // The ended piece is the last one; NextPiece fetches the source's end state when the
        // caller reaches it.
        if (piece.ended) return;
    }
}

void ReadAhead::FillPiece(PieceBuffer& piece) {
    if (piece.data.size() < pieceBytes_) piece.data.resize(pieceBytes_);
    const Piece got = source_->Fill(piece.data.data(), pieceBytes_);
    piece.size = got.bytes;
    piece.ended = got.ended;
    piece.taken = source_->BytesTaken();
}

void ReadAhead::NextPiece() {
    if (!started_ && !inline_) {
        started_ = true;
        try {
            thread_ = std::thread(&ReadAhead::Produce, this);
        } catch (const std::system_error&) {
            inline_ = true; // no thread to be had: each piece is read when it is needed
        }
    }
    std::size_t index = 0;
    if (inline_) {
        FillPiece(ring_[0]);
    } else {
        {
            std::unique_lock lock(mutex_);
            // Each call after the first hands back the previous piece, so the next piece's index
            // equals the number handed back.
            if (current_) ++consumed_; // the piece just used up goes back to the producer
            index = consumed_;
            filled_.wait(lock, [&] { return produced_ > index; });
        }
        if (current_) freed_.notify_one();
    }
    current_ = &ring_[index % ring_.size()];
    offset_ = 0;
    taken_ = current_->taken;
    if (current_->ended) end_ = source_->End();
}

std::int64_t ReadAhead::Read(char* out, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        if (current_ && offset_ < current_->size) {
            const std::size_t n = std::min(count - got, current_->size - offset_);
            std::memcpy(out + got, current_->data.data() + offset_, n);
            offset_ += n;
            got += n;
            continue;
        }
        // At the ended piece, a failed end makes the whole call return -1, and a clean end returns
        // the bytes copied so far, 0 once all data is gone.
        if (current_ && current_->ended) return end_.failed() ? -1 : static_cast<std::int64_t>(got);
        NextPiece();
    }
    return static_cast<std::int64_t>(got);
}

} // namespace midasio

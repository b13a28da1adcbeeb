#include <pulseflow/midas/ByteSource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace midasio {

Descriptor::Descriptor(int fd) : fd_(fd) {
    struct stat info;
    regular_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular_) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        position_ = taken_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    } else {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
}

Descriptor::~Descriptor() {
    if (wake_ >= 0) ::close(wake_);
}

void Descriptor::Interrupt() {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

std::int64_t Descriptor::ReadSome(char* out, std::size_t count) {
    if (pendingError_) {
        error_ = pendingError_;
        pendingError_ = 0;
        return -1;
    }
    for (;;) {
        if (wake_ >= 0) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready > 0 && fds[1].revents) return 0; // interrupted: the stream is being closed
        }
        const ssize_t n = ::read(fd_, out, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A descriptor opened non-blocking by its creator: wait in poll() again.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wake_ >= 0) continue;
            error_ = errno;
            return -1;
        }
        position_ += static_cast<std::uint64_t>(n);
        taken_ = std::max(taken_, position_);
        return n;
    }
}

std::int64_t Descriptor::ReadFull(char* out, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const std::int64_t n = ReadSome(out + got, count - got);
        if (n < 0) {
            if (got == 0) return -1;
            pendingError_ = error_;
            break;
        }
        if (n == 0) {
            // A followed file: what is there now goes on at once; with nothing, wait for more.
            if (got == 0 && regular_ && more_ && more_()) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

bool Descriptor::Seek(std::uint64_t offset) {
    if (!regular_ || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    position_ = offset;
    pendingError_ = 0;
    return true;
}

Piece PlainSource::Fill(char* out, std::size_t room) {
    if (ended_) return {0, true};
    // A file fills the whole piece; a pipe hands on what it has, so that a slow command's events
    // arrive as they are written.
    const std::int64_t n = in_.regular() ? in_.ReadFull(out, room) : in_.ReadSome(out, room);
    if (n > 0) return {static_cast<std::size_t>(n), false};
    ended_ = true;
    if (n < 0) end_ = {in_.error(), std::strerror(in_.error())};
    return {0, true};
}

} // namespace midasio

#include <pulseflow/midas/TMidasFile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pulseflow/midas/ByteSource.h>
#include <pulseflow/midas/GzipSource.h>
#include <pulseflow/midas/Lz4Source.h>
#include <pulseflow/midas/ReadAhead.h>

namespace {

constexpr std::string_view kSshPrefix = "ssh://";
constexpr std::string_view kDccpPrefix = "dccp://";
constexpr std::string_view kPipePrefix = "pipein://";
constexpr const char* kSshError =
    "TMidasFile::Open: Invalid ssh:// URI. Should be: ssh://user@host/file/path/...";
// Bytes of an event's data area allocated before any arrive; larger events grow by doubling.
constexpr std::uint32_t kFirstDataChunk = 1024 * 1024;

// Characters a shell takes literally; a word made only of these is passed unquoted.
bool IsOrdinary(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._-/+,:@=%").find(c) != std::string_view::npos;
}

// Decompression stage appended to a command by the suffix of `name`.
std::string DecompressStage(std::string_view name) {
    if (TMidasFile::HasSuffix(name, ".gz")) return " | gzip -dc";
    if (TMidasFile::HasSuffix(name, ".bz2")) return " | bzip2 -dc";
    if (TMidasFile::HasSuffix(name, ".lz4")) return " | lz4 -dc";
    return "";
}

// On a big-endian host the first byte of the value 1 is 0.
bool HostIsBigEndian() {
    const std::uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

} // namespace

bool TMidasFile::HasSuffix(std::string_view name, std::string_view suffix) {
    return name.ends_with(suffix);
}

// Returns 0 for URLs, compressed names and paths that are missing or not regular files, so 0 means
// the size is unknown.
std::uint64_t TMidasFile::PlainFileSize(const std::string& name) {
    if (name.empty() || name.find("://") != std::string::npos) return 0;
    if (HasSuffix(name, ".gz") || HasSuffix(name, ".lz4") || HasSuffix(name, ".bz2")) return 0;
    struct stat info;
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Single quotes keep every character literal; an embedded quote closes the quoting, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'. A word of ordinary characters such as
// run00012.mid is returned as it is.
std::string TMidasFile::ShellQuote(std::string_view word) {
    if (std::all_of(word.begin(), word.end(), IsOrdinary)) return std::string(word);
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

// Returns the shell command for names read through a pipe, or "" with an empty error for names
// opened directly, .gz and .lz4 included since those are decoded in-process. A non-empty error
// means the name was rejected.
std::string TMidasFile::PipeCommand(const std::string& name, std::string* error) {
    std::string ignored;
    std::string& why = error ? *error : ignored;
    why.clear();
    const std::string_view view(name);
    // The command and open() take C strings, so a NUL would silently cut the name short.
    if (view.find('\0') != std::string_view::npos) {
        why = "TMidasFile::Open: File name contains a NUL character";
        return "";
    }
    // A word that begins with '-' would reach ssh, dccp or bzip2 as an option.
    auto optionLike = [](std::string_view word) { return !word.empty() && word.front() == '-'; };

    if (view.starts_with(kSshPrefix)) {
        const std::string_view rest = view.substr(kSshPrefix.size());
        const std::size_t slash = rest.find('/');
        // The host must be non-empty and not look like an option, and a path must follow the first
        // slash.
        if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size() ||
            optionLike(rest.substr(0, slash))) {
            why = kSshError;
            return "";
        }
        const std::string_view host = rest.substr(0, slash);
        const std::string_view path = rest.substr(slash + 1);
        // The path is read by the remote shell after ssh joins its arguments: quote it for that
        // shell, then the result for the local one.
        return "ssh -e none -T -x -n " + ShellQuote(host) + " dd if=" + ShellQuote(ShellQuote(path)) +
               " bs=1024k" + DecompressStage(path);
    }
    if (view.starts_with(kDccpPrefix)) {
        const std::string_view path = view.substr(kDccpPrefix.size());
        if (path.empty() || optionLike(path)) {
            why = "TMidasFile::Open: Invalid dccp:// path: " + name;
            return "";
        }
        // The decompression stage follows the suffix of the whole name.
        return "dccp " + ShellQuote(path) + " /dev/fd/1" + DecompressStage(view);
    }
    if (view.starts_with(kPipePrefix)) {
        const std::string_view command = view.substr(kPipePrefix.size());
        if (command.empty()) {
            why = "TMidasFile::Open: Empty pipein:// command";
            return "";
        }
        return std::string(command);
    }
    if (HasSuffix(view, ".bz2")) {
        if (optionLike(view)) {
            why = "TMidasFile::Open: File name must not begin with '-': " + name;
            return "";
        }
        // Local .bz2 files are decoded by an external bzip2, unlike .gz and .lz4.
        return "bzip2 -dc " + ShellQuote(view);
    }
    return "";
}

// Event headers are byte-swapped only on big-endian hosts.
TMidasFile::TMidasFile() : fLastErrno(0), fDoByteSwap(HostIsBigEndian()), fFile(-1), fPoFile(nullptr) {}

TMidasFile::~TMidasFile() {
    Close();
}

void TMidasFile::SetSystemError(int number) {
    fLastErrno = number;
    fLastError = std::strerror(number);
}

void TMidasFile::SetError(std::string text) {
    fLastErrno = -1;
    fLastError = std::move(text);
}

// Closing first means a failed Open leaves no file open, with only the name and the error set.
bool TMidasFile::Open(const std::string& filename) {
    Close();
    fFilename = filename;
    fLastErrno = 0;
    fLastError.clear();

    std::string error;
    const std::string command = PipeCommand(filename, &error);
    if (!error.empty()) {
        SetError(error);
        return false;
    }

    if (!command.empty()) {
        std::fprintf(stderr, "TMidasFile::Open: Reading from pipe: %s\n", command.c_str());
        // errno is cleared so that a popen failure which sets none is reported as ENOMEM.
        errno = 0;
        fPoFile = popen(command.c_str(), "re");
        if (!fPoFile) {
            SetSystemError(errno ? errno : ENOMEM);
            return false;
        }
        fFile = fileno(fPoFile);
        fStream = std::make_unique<midasio::ReadAhead>(std::make_unique<midasio::PlainSource>(fFile));
        return true;
    }

    int flags = O_RDONLY | O_CLOEXEC;
#ifdef O_LARGEFILE
    flags |= O_LARGEFILE;
#endif
    const int fd = ::open(filename.c_str(), flags);
    if (fd < 0) {
        SetSystemError(errno);
        return false;
    }
    fFile = fd;
    struct stat info;
    // The size is kept only for regular files; pipes and devices keep 0.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) fFileSize = static_cast<std::uint64_t>(info.st_size);

    std::unique_ptr<midasio::ByteSource> source;
    if (HasSuffix(filename, ".gz")) {
        auto gzip = std::make_unique<midasio::GzipSource>(fd);
        if (!gzip->ready()) {
            Close();
            // Close cleared fFilename, so it is set again for the error report.
            fFilename = filename;
            SetError("zlib gzdopen() error");
            return false;
        }
        source = std::move(gzip);
    } else if (HasSuffix(filename, ".lz4")) {
        auto lz4 = std::make_unique<midasio::Lz4Source>(fd);
        if (!lz4->ready()) {
            const std::string why = lz4->error();
            Close();
            fFilename = filename;
            SetError(why);
            return false;
        }
        source = std::move(lz4);
    } else {
        source = std::make_unique<midasio::PlainSource>(fd);
    }
    fFollowed = static_cast<bool>(fFollow);
    // The callback checks fFollow at each call, so clearing it through SetFollow ends the waiting;
    // it captures this, so the source must not outlive this object.
    if (fFollowed) source->Follow([this] { return fFollow && fFollow(); });
    // Pieces of 256 KiB, four in the ring; a followed file is read without a thread, one piece
    // whenever more is needed.
    fStream = std::make_unique<midasio::ReadAhead>(std::move(source), std::size_t{256} << 10, 4, !fFollowed);
    return true;
}

void TMidasFile::SetFollow(std::function<bool()> more) {
    fFollow = std::move(more);
    // A file opened without following, and not read yet, is opened again for it.
    if (fFollow && !fFollowed && fStream && !fPoFile && fStream->BytesTaken() == 0) {
        // The name is copied because Open first calls Close, which clears fFilename.
        const std::string name = fFilename;
        Open(name);
    }
}

void TMidasFile::Close() {
    // The read-ahead thread ends before its descriptor is closed.
    fStream.reset();
    // The descriptor came from fileno on the pipe and pclose releases it, so fFile is only reset
    // here, not closed a second time.
    if (fPoFile) {
        pclose(fPoFile);
        fPoFile = nullptr;
        fFile = -1;
    }
    if (fFile >= 0) {
        ::close(fFile);
        fFile = -1;
    }
    fFileSize = 0;
    fFollowed = false;
    fFilename.clear();
}

std::uint64_t TMidasFile::GetBytesRead() const {
    return fStream ? fStream->BytesTaken() : 0;
}

// Requires an open stream; returns the bytes read, fewer than count only at the end of data, or
// -1.
std::int64_t TMidasFile::ReadBytes(char* buffer, std::size_t count) {
    const std::int64_t n = fStream->Read(buffer, count);
    if (n < 0) {
        // A failed stream stays failed, and every later read says why.
        fLastErrno = fStream->End().number;
        fLastError = fStream->End().text;
    }
    return n;
}

bool TMidasFile::Read(TMidasEvent* event) {
    if (!event) {
        SetError("TMidasFile::Read: No event given");
        return false;
    }
    // Keeping the buffer lets ReserveData reuse the previous event's allocation.
    event->ClearKeepingBuffer();
    if (fFile < 0) {
        SetError("TMidasFile::Read: No file is open");
        return false;
    }

    EventHeader_t* header = event->GetEventHeader();
    const std::int64_t headerBytes = ReadBytes(reinterpret_cast<char*>(header), sizeof(EventHeader_t));
    if (headerBytes < 0) return false;
    // No bytes at an event boundary is the normal end, reported with errno 0 and the text "EOF".
    if (headerBytes == 0) {
        fLastErrno = 0;
        fLastError = "EOF";
        return false;
    }
    if (headerBytes != static_cast<std::int64_t>(sizeof(EventHeader_t))) {
        SetError("Truncated event");
        return false;
    }
    if (fDoByteSwap) event->SwapBytesEventHeader();
    if (!event->IsGoodSize()) {
        SetError("Invalid event size");
        return false;
    }

    // The buffer grows with the bytes that arrive, so that a damaged header claiming up to
    // 500 MiB costs no more memory than the stream really holds.
    const std::uint32_t size = event->GetDataSize();
    std::uint32_t capacity = std::min(size, kFirstDataChunk);
    std::uint32_t have = 0;
    for (;;) {
        char* data = event->ReserveData(capacity);
        if (!data) {
            SetSystemError(ENOMEM);
            return false;
        }
        const std::int64_t got = ReadBytes(data + have, capacity - have);
        if (got < 0) return false;
        have += static_cast<std::uint32_t>(got);
        // A short read means the stream ended inside the data area.
        if (have < capacity) {
            SetError("Truncated event");
            return false;
        }
        if (have == size) break;
        // Doubling jumps to size once the capacity passes half of it: for 3,000,000 bytes the
        // capacities are 1,048,576, 2,097,152 and then 3,000,000.
        capacity = capacity > size / 2 ? size : 2 * capacity;
    }
    // Converts bank data stored in the other byte order; -1 means a bank does not fit in the data
    // area.
    if (event->SwapBytes(false) < 0) {
        SetError("Corrupt bank data");
        return false;
    }
    return true;
}

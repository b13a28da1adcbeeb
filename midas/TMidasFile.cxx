#include "TMidasFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <lz4frame.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr std::string_view kSshPrefix = "ssh://";
constexpr std::string_view kDccpPrefix = "dccp://";
constexpr std::string_view kPipePrefix = "pipein://";
constexpr const char* kSshError =
    "TMidasFile::Open: Invalid ssh:// URI. Should be: ssh://user@host/file/path/...";
// Compressed input is read into fInput in chunks of this size.
constexpr std::size_t kInputSize = 128 * 1024;
// Bytes of an event's data area allocated before any arrive; larger events grow by doubling.
constexpr std::uint32_t kFirstDataChunk = 1024 * 1024;

// Characters that ShellQuote lets through unquoted.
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

bool HostIsBigEndian() {
    const std::uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    // The low-order byte of 1 comes first on a little-endian host, so only a big-endian host reads
    // 0 here.
    return first == 0;
}

} // namespace

bool TMidasFile::HasSuffix(std::string_view name, std::string_view suffix) {
    return name.ends_with(suffix);
}

std::uint64_t TMidasFile::PlainFileSize(const std::string& name) {
    // Returns 0 for URLs, compressed names, paths that cannot be stat'ed and anything that is not
    // a regular file.
    if (name.empty() || name.find("://") != std::string::npos) return 0;
    if (HasSuffix(name, ".gz") || HasSuffix(name, ".lz4") || HasSuffix(name, ".bz2")) return 0;
    struct stat info;
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

std::string TMidasFile::ShellQuote(std::string_view word) {
    // A word made only of ordinary characters goes out as it is. Any other word is wrapped in
    // single quotes, and each quote inside becomes '\'' (end the quote, an escaped quote, reopen),
    // so it's becomes 'it'\''s'.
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

std::string TMidasFile::PipeCommand(const std::string& name, std::string* error) {
    std::string ignored;
    // Returns "" with why set for a bad name, and "" with why empty for a name opened directly.
    // Callers tell the two cases apart by the error text.
    std::string& why = error ? *error : ignored;
    why.clear();
    const std::string_view view(name);
    // A NUL would cut the command short once it is passed on as a C string.
    if (view.find('\0') != std::string_view::npos) {
        why = "TMidasFile::Open: File name contains a NUL character";
        return "";
    }
    // A word that begins with '-' would reach ssh, dccp or bzip2 as an option.
    auto optionLike = [](std::string_view word) { return !word.empty() && word.front() == '-'; };

    if (view.starts_with(kSshPrefix)) {
        const std::string_view rest = view.substr(kSshPrefix.size());
        const std::size_t slash = rest.find('/');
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
        // The suffix is looked for on the whole name. dccp writes the file to its own standard
        // output through /dev/fd/1.
        return "dccp " + ShellQuote(path) + " /dev/fd/1" + DecompressStage(view);
    }
    if (view.starts_with(kPipePrefix)) {
        const std::string_view command = view.substr(kPipePrefix.size());
        if (command.empty()) {
            why = "TMidasFile::Open: Empty pipein:// command";
            return "";
        }
        // The command goes to the shell as written.
        return std::string(command);
    }
    if (HasSuffix(view, ".bz2")) {
        if (optionLike(view)) {
            why = "TMidasFile::Open: File name must not begin with '-': " + name;
            return "";
        }
        return "bzip2 -dc " + ShellQuote(view);
    }
    return "";
}

TMidasFile::TMidasFile()
    : fLastErrno(0), fDoByteSwap(HostIsBigEndian()), fFile(-1), fGzFile(nullptr), fPoFile(nullptr) {}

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

bool TMidasFile::Open(const std::string& filename) {
    // Close clears fFilename too, so it is set afterwards, and the failure paths below that call
    // Close set it again.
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

    // A command's output is read as it comes, with no in-process decompressor; ssh and dccp names
    // get theirs through DecompressStage.
    if (!command.empty()) {
        std::fprintf(stderr, "TMidasFile::Open: Reading from pipe: %s\n", command.c_str());
        errno = 0;
        // "e" makes the pipe close-on-exec, a glibc extension. The output is then read through
        // fFile like a plain file.
        fPoFile = popen(command.c_str(), "re");
        if (!fPoFile) {
            // errno is cleared before popen, which can fail without setting it; ENOMEM is reported
            // in that case.
            SetSystemError(errno ? errno : ENOMEM);
            return false;
        }
        fFile = fileno(fPoFile);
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
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) fFileSize = static_cast<std::uint64_t>(info.st_size);

    if (HasSuffix(filename, ".gz")) {
        // Inflated here rather than through gzread(), which drops everything it decompressed in
        // a call that meets damaged data: the events before the damage are delivered.
        auto* stream = new z_stream{};
        // 16 + MAX_WBITS makes inflate expect a gzip wrapper rather than a zlib one.
        if (inflateInit2(stream, 16 + MAX_WBITS) != Z_OK) {
            delete stream;
            Close();
            fFilename = filename;
            SetError("zlib gzdopen() error");
            return false;
        }
        fGzFile = stream;
        fInput.resize(kInputSize);
    } else if (HasSuffix(filename, ".lz4")) {
        LZ4F_dctx* context = nullptr;
        const std::size_t status = LZ4F_createDecompressionContext(&context, LZ4F_VERSION);
        if (LZ4F_isError(status)) {
            Close();
            fFilename = filename;
            SetError(std::string("lz4 decompression error: ") + LZ4F_getErrorName(status));
            return false;
        }
        fLz4 = context;
        fInput.resize(kInputSize);
    }
    return true;
}

void TMidasFile::Close() {
    if (fPoFile) {
        // pclose closes the pipe's descriptor, so fFile is dropped here rather than closed a
        // second time below.
        pclose(fPoFile);
        fPoFile = nullptr;
        fFile = -1;
    }
    if (fGzFile) {
        inflateEnd(fGzFile);
        delete fGzFile;
        fGzFile = nullptr;
    }
    if (fFile >= 0) {
        ::close(fFile);
        fFile = -1;
    }
    if (fLz4) {
        LZ4F_freeDecompressionContext(fLz4);
        fLz4 = nullptr;
    }
    fInput.clear();
    fInput.shrink_to_fit();
    fInputPos = fInputEnd = 0;
    fInputEof = fInFrame = fGzPlain = fDecompressFailed = false;
    fStreamErrno = 0;
    fStreamError.clear();
    // 1 makes ReadLz4's first feed a single byte.
    fLz4Hint = 1;
    fBytesRead = 0;
    fFileSize = 0;
    fFilename.clear();
}

std::uint64_t TMidasFile::GetBytesRead() const {
    return fBytesRead;
}

std::int64_t TMidasFile::ReadDescriptor(char* buffer, std::size_t count) {
    std::size_t got = 0;
    // Reads until count bytes or end of data, and retries an interrupted read. At end of data
    // FollowOn() decides whether to keep reading, so a short count means the data ended.
    while (got < count) {
        const ssize_t n = ::read(fFile, buffer + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetSystemError(errno);
            return -1;
        }
        if (n == 0) {
            if (FollowOn()) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
        fBytesRead += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

std::int64_t TMidasFile::FillInput() {
    // Unconsumed bytes are handed out first. A new chunk is read only once the buffer is used up,
    // and never after end of data.
    if (fInputPos < fInputEnd) return static_cast<std::int64_t>(fInputEnd - fInputPos);
    if (fInputEof) return 0;
    ssize_t n;
    do {
        n = ::read(fFile, fInput.data(), fInput.size());
    } while ((n < 0 && errno == EINTR) || (n == 0 && FollowOn()));
    if (n < 0) {
        SetSystemError(errno);
        return -1;
    }
    if (n == 0) fInputEof = true;
    fBytesRead += static_cast<std::uint64_t>(n);
    fInputPos = 0;
    fInputEnd = static_cast<std::size_t>(n);
    return n;
}

std::int64_t TMidasFile::FailStream() {
    // The error is copied so that ReadBytes can report it again on every later read.
    fDecompressFailed = true;
    fStreamErrno = fLastErrno;
    fStreamError = fLastError;
    return -1;
}

std::int64_t TMidasFile::ReadGzip(char* buffer, std::size_t count) {
    auto fail = [this](const std::string& text) -> std::int64_t {
        SetError("zlib error: " + text);
        return FailStream();
    };
    auto* in = reinterpret_cast<unsigned char*>(fInput.data());
    std::size_t got = 0;
    while (got < count) {
        const std::int64_t available = FillInput();
        if (available < 0) return FailStream();
        if (available == 0) {
            // End of data inside a member is an error; between members it ends the stream with a
            // short count.
            if (fInFrame) return fail("unexpected end of file");
            break;
        }
        // A file that does not start as gzip data is read as it is; after a member, anything but
        // another member is trailing garbage and ignored.
        if (!fInFrame) {
            const bool magic = in[fInputPos] == 0x1f;
            // fBytesRead equal to fInputEnd means this is the file's first chunk. Only a file
            // whose very first byte lacks the magic is read plain.
            if (fBytesRead == static_cast<std::uint64_t>(fInputEnd) && fInputPos == 0 && !magic)
                fGzPlain = true;
            if (!fGzPlain) {
                if (!magic) {
                    // Between members, a byte that cannot start one drops the rest of the input.
                    fInputPos = fInputEnd;
                    fInputEof = true;
                    break;
                }
                inflateReset(fGzFile);
                fInFrame = true;
            }
        }
        if (fGzPlain) {
            const std::size_t n = std::min(count - got, fInputEnd - fInputPos);
            std::memcpy(buffer + got, fInput.data() + fInputPos, n);
            fInputPos += n;
            got += n;
            continue;
        }
        fGzFile->next_in = in + fInputPos;
        fGzFile->avail_in = static_cast<uInt>(fInputEnd - fInputPos);
        fGzFile->next_out = reinterpret_cast<unsigned char*>(buffer + got);
        // avail_out is a 32-bit count, so one call fills at most UINT_MAX bytes and the loop asks
        // for the rest.
        fGzFile->avail_out = static_cast<uInt>(std::min<std::size_t>(count - got, UINT_MAX));
        const uInt outBefore = fGzFile->avail_out;
        const int status = inflate(fGzFile, Z_NO_FLUSH);
        // Both positions advance by what inflate used and produced, whatever its status.
        fInputPos = fInputEnd - fGzFile->avail_in;
        got += outBefore - fGzFile->avail_out;
        // Z_STREAM_END closes a member, and the next byte is then checked for another one.
        // Z_BUF_ERROR with no input left only means inflate needs the next chunk.
        if (status == Z_STREAM_END) {
            fInFrame = false;
        } else if (status != Z_OK && !(status == Z_BUF_ERROR && fGzFile->avail_in == 0)) {
            // A damaged trailer is met in the call that ends the last event: that event is whole
            // and is delivered; the error ends the next read.
            const std::int64_t failed = fail(fGzFile->msg ? fGzFile->msg : "compressed data error");
            return got == count ? static_cast<std::int64_t>(got) : failed;
        }
    }
    return static_cast<std::int64_t>(got);
}

std::int64_t TMidasFile::ReadLz4(char* buffer, std::size_t count) {
    auto decompress = [&](std::size_t& consumed) -> bool {
        std::size_t produced = count - got_;
        const std::size_t hint =
            LZ4F_decompress(fLz4, buffer + got_, &produced, fInput.data() + fInputPos, &consumed, nullptr);
        if (LZ4F_isError(hint)) {
            SetError(std::string("lz4 decompression error: ") + LZ4F_getErrorName(hint));
            FailStream();
            return false;
        }
        if (consumed == 0 && produced == 0) return true; // nothing held back: state unchanged
        fInputPos += consumed;
        got_ += produced;
        fLz4Hint = hint;
        // A hint of 0 means the frame is complete, so end of data at that point is not an error.
        fInFrame = hint != 0;
        return true;
    };
    // got_ is a member so that the lambda and the loop share the output count.
    got_ = 0;
    while (got_ < count) {
        // Output held from earlier input comes first, without new input, so that damaged bytes
        // after a whole event (a damaged end mark, say) fail the next read, not this one.
        const std::size_t before = got_;
        std::size_t none = 0;
        if (!decompress(none)) return -1;
        if (got_ > before) continue;
        const std::int64_t available = FillInput();
        if (available < 0) return FailStream();
        if (available == 0) {
            if (fInFrame) {
                SetError("lz4 decompression error: unexpected end of stream");
                return FailStream();
            }
            break;
        }
        // The hint for the rest of a block includes the 4-byte header of the next block; that
        // header is held back for the same reason.
        std::size_t consumed =
            std::min(fInputEnd - fInputPos, fLz4Hint > 4 ? fLz4Hint - 4 : std::max<std::size_t>(fLz4Hint, 1));
        if (!decompress(consumed)) return -1;
    }
    return static_cast<std::int64_t>(got_);
}

std::int64_t TMidasFile::ReadBytes(char* buffer, std::size_t count) {
    // A failed decompressor stays failed, and every later read says why, not whatever the last
    // event's error was.
    if (fDecompressFailed) {
        fLastErrno = fStreamErrno;
        fLastError = fStreamError;
        return -1;
    }
    if (fGzFile) return ReadGzip(buffer, count);
    if (fLz4) return ReadLz4(buffer, count);
    return ReadDescriptor(buffer, count);
}

bool TMidasFile::Read(TMidasEvent* event) {
    if (!event) {
        SetError("TMidasFile::Read: No event given");
        return false;
    }
    event->Clear();
    if (fFile < 0) {
        SetError("TMidasFile::Read: No file is open");
        return false;
    }

    EventHeader_t* header = event->GetEventHeader();
    const std::int64_t headerBytes = ReadBytes(reinterpret_cast<char*>(header), sizeof(EventHeader_t));
    if (headerBytes < 0) return false;
    // Getting nothing at all before a header is a clean end of file: errno 0 and the text EOF.
    if (headerBytes == 0) {
        fLastErrno = 0;
        fLastError = "EOF";
        return false;
    }
    if (headerBytes != static_cast<std::int64_t>(sizeof(EventHeader_t))) {
        SetError("Truncated event");
        return false;
    }
    // The header is swapped before its size is checked, so the check sees host-order values.
    if (fDoByteSwap) event->SwapBytesEventHeader();
    if (!event->IsGoodSize()) {
        SetError("Invalid event size");
        return false;
    }

    // The buffer grows with the bytes that arrive, so that a damaged header claiming up to
    // 500 MiB costs no more memory than the stream really holds.
    const std::uint32_t size = event->GetDataSize();
    // A 3 MiB event is read into 1 MiB, then 2 MiB, then all 3 MiB, since doubling would pass the
    // size. An event of 0 bytes reads nothing and ends the loop at once.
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
        // Each round must fill the capacity; fewer bytes means the stream ended inside the event.
        if (have < capacity) {
            SetError("Truncated event");
            return false;
        }
        if (have == size) break;
        capacity = capacity > size / 2 ? size : 2 * capacity;
    }
    if (event->SwapBytes(false) < 0) {
        SetError("Corrupt bank data");
        return false;
    }
    return true;
}

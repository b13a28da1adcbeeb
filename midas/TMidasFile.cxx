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
constexpr std::size_t kLz4InputSize = 64 * 1024;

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
    return first == 0;
}

} // namespace

bool TMidasFile::HasSuffix(std::string_view name, std::string_view suffix) {
    return name.ends_with(suffix);
}

std::uint64_t TMidasFile::PlainFileSize(const std::string& name) {
    if (name.empty() || name.find("://") != std::string::npos) return 0;
    if (HasSuffix(name, ".gz") || HasSuffix(name, ".lz4") || HasSuffix(name, ".bz2")) return 0;
    struct stat info;
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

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

std::string TMidasFile::PipeCommand(const std::string& name, std::string* error) {
    std::string ignored;
    std::string& why = error ? *error : ignored;
    why.clear();
    const std::string_view view(name);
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
        errno = 0;
        fPoFile = popen(command.c_str(), "re");
        if (!fPoFile) {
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
        fGzFile = gzdopen(fd, "rb");
        if (!fGzFile) {
            Close();
            fFilename = filename;
            SetError("zlib gzdopen() error");
            return false;
        }
        gzbuffer(fGzFile, 128 * 1024);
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
        fLz4Input.resize(kLz4InputSize);
    }
    return true;
}

void TMidasFile::Close() {
    if (fPoFile) {
        pclose(fPoFile);
        fPoFile = nullptr;
        fFile = -1;
    }
    if (fGzFile) {
        gzclose(fGzFile);
        fGzFile = nullptr;
        fFile = -1;
    }
    if (fFile >= 0) {
        ::close(fFile);
        fFile = -1;
    }
    if (fLz4) {
        LZ4F_freeDecompressionContext(fLz4);
        fLz4 = nullptr;
    }
    fLz4Input.clear();
    fLz4Input.shrink_to_fit();
    fLz4Pos = fLz4End = 0;
    fLz4InFrame = fLz4Failed = false;
    fBytesRead = 0;
    fFileSize = 0;
    fFilename.clear();
}

std::uint64_t TMidasFile::GetBytesRead() const {
    if (fGzFile) {
        const z_off_t offset = gzoffset(fGzFile);
        return offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
    }
    return fBytesRead;
}

std::int64_t TMidasFile::ReadDescriptor(char* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fFile, buffer + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetSystemError(errno);
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        fBytesRead += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

std::int64_t TMidasFile::ReadGzip(char* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(count - got, INT_MAX));
        const int n = gzread(fGzFile, buffer + got, chunk);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < count) {
        // A short count is either the end of the stream or an error: only gzerror() tells.
        int status = Z_OK;
        const char* message = gzerror(fGzFile, &status);
        if (status == Z_ERRNO) {
            SetSystemError(errno ? errno : EIO);
            return -1;
        }
        if (status != Z_OK && status != Z_STREAM_END) {
            // zlib puts "<fd:N>: " in front of its text.
            std::string_view text = message ? message : "unknown";
            if (text.starts_with("<fd:") && text.find(">: ") != std::string_view::npos)
                text.remove_prefix(text.find(">: ") + 3);
            SetError("zlib error: " + std::string(text));
            return -1;
        }
    }
    return static_cast<std::int64_t>(got);
}

std::int64_t TMidasFile::ReadLz4(char* buffer, std::size_t count) {
    if (fLz4Failed) return -1;
    std::size_t got = 0;
    while (got < count) {
        if (fLz4Pos == fLz4End) {
            ssize_t n;
            do {
                n = ::read(fFile, fLz4Input.data(), fLz4Input.size());
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                SetSystemError(errno);
                return -1;
            }
            if (n == 0) {
                if (fLz4InFrame) {
                    fLz4Failed = true;
                    SetError("lz4 decompression error: unexpected end of stream");
                    return -1;
                }
                break;
            }
            fBytesRead += static_cast<std::uint64_t>(n);
            fLz4Pos = 0;
            fLz4End = static_cast<std::size_t>(n);
        }
        std::size_t produced = count - got;
        std::size_t consumed = fLz4End - fLz4Pos;
        const std::size_t hint =
            LZ4F_decompress(fLz4, buffer + got, &produced, fLz4Input.data() + fLz4Pos, &consumed, nullptr);
        if (LZ4F_isError(hint)) {
            fLz4Failed = true;
            SetError(std::string("lz4 decompression error: ") + LZ4F_getErrorName(hint));
            return -1;
        }
        fLz4Pos += consumed;
        got += produced;
        fLz4InFrame = hint != 0;
    }
    return static_cast<std::int64_t>(got);
}

std::int64_t TMidasFile::ReadBytes(char* buffer, std::size_t count) {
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

    char* data = event->GetData();
    if (!data) {
        SetSystemError(ENOMEM);
        return false;
    }
    const std::int64_t dataBytes = ReadBytes(data, event->GetDataSize());
    if (dataBytes < 0) return false;
    if (dataBytes != static_cast<std::int64_t>(event->GetDataSize())) {
        SetError("Truncated event");
        return false;
    }
    if (event->SwapBytes(false) < 0) {
        SetError("Corrupt bank data");
        return false;
    }
    return true;
}

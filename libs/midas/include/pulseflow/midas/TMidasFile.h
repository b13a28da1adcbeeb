// Reader of MIDAS event files: plain, gzip or LZ4-frame compressed files read directly, and
// bzip2 files, remote files (ssh://, dccp://) and any command (pipein://) read through a pipe.
//
// The stream is read in large pieces by a read-ahead thread (ReadAhead.h), which also does the
// decompression (GzipSource.h, Lz4Source.h), while the caller's thread parses the events: no event
// costs a system call, and on two cores decoding hides behind decompression. Read() hands the
// events over in order on the caller's thread, with the same results and messages as a reader
// that took the bytes straight from the descriptor.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pulseflow/midas/TMidasEvent.h>

namespace midasio {
class ReadAhead;
}

class TMidasFile {
public:
    /// Nothing open; the byte order of the host is tested here.
    TMidasFile();
    /// Close().
    ~TMidasFile();
    TMidasFile(const TMidasFile&) = delete;
    TMidasFile& operator=(const TMidasFile&) = delete;

    /// Closes any open stream, then opens `filename`; true when the stream is ready. Names
    /// "ssh://host/path", "dccp://path", "pipein://command" and "*.bz2" are read from a command
    /// (see PipeCommand()), whose text is written to standard error. "*.gz" and "*.lz4" are
    /// decompressed here, anything else is read as it is. On failure GetLastErrno() holds the
    /// system error number or -1, and GetLastError() its text.
    bool Open(const std::string& filename);

    /// Reads the next event into `event` (cleared first) and converts it to host byte order.
    /// True when a whole event was read. False at the end of the stream (errno 0, "EOF") or on
    /// an error: -1 with "Invalid event size", "Truncated event" (the stream ended inside an
    /// event), "Corrupt bank data" (the event was read whole, so a further Read() goes on with
    /// the next one), a "zlib error: ..." or "lz4 decompression error: ..." text; or a system
    /// error number with its text.
    bool Read(TMidasEvent* event);
    bool Read(TMidasEvent& event) { return Read(&event); }

    /// Following a file that is still being written: while `more` is set, reaching the current end
    /// of a file read directly (plain, .gz, .lz4; not a command) asks `more()`, on the caller's
    /// thread, instead of ending; when it returns true (after waiting a little) the read goes on
    /// with what was added meanwhile, when false the file ends there as usual. An event cut by the
    /// current end is read whole once its rest arrives. Such a file is read on the caller's thread,
    /// without read-ahead; a file opened before and not read yet is opened again for it. An empty
    /// function turns following off.
    void SetFollow(std::function<bool()> more);

    /// Ends the stream: closes the command pipe or the decompressor and the descriptor, each
    /// exactly once; forgets the file name.
    void Close();

    const std::string& GetFilename() const { return fFilename; }
    int GetLastErrno() const { return fLastErrno; }
    const std::string& GetLastError() const { return fLastError; }
    bool IsOpen() const { return fFile >= 0; }

    /// Bytes taken from the descriptor for the events read so far (compressed bytes for .gz and
    /// .lz4 files, bytes of the command's output for pipes), counted in the read-ahead pieces: up
    /// to one piece (256 KiB of the stream) ahead of the events; at the end of the stream, all of it.
    std::uint64_t GetBytesRead() const;
    /// Size in bytes of a regular file read directly (compressed size for .gz and .lz4); 0 when
    /// unknown, as for commands.
    std::uint64_t GetFileSize() const { return fFileSize; }

    /// The command through which `name` is read, or "" when it is read directly or is invalid
    /// (then `*error` holds the reason; otherwise `*error` is cleared). Names made of letters,
    /// digits and . _ - / + , : @ = % enter the command as they are; any other name is quoted
    /// as one shell word, and an ssh remote path once more for the remote shell.
    static std::string PipeCommand(const std::string& name, std::string* error);
    /// True when `name` ends with `suffix` (".gz" in "x.gz.d/run.mid" does not count).
    static bool HasSuffix(std::string_view name, std::string_view suffix);
    /// Size of an event file that is read byte for byte as it is (a regular file without a
    /// ".gz", ".lz4" or ".bz2" name and not a "://" form); 0 when unknown.
    static std::uint64_t PlainFileSize(const std::string& name);
    /// `word` as one POSIX shell word: unchanged when made of ordinary characters, otherwise
    /// in single quotes with each ' written as '\''.
    static std::string ShellQuote(std::string_view word);

private:
    /// Reads `count` bytes of the stream (see midasio::ReadAhead::Read); an error is recorded.
    std::int64_t ReadBytes(char* buffer, std::size_t count);
    void SetSystemError(int number);
    void SetError(std::string text);

    std::string fFilename;
    int fLastErrno;
    std::string fLastError;
    bool fDoByteSwap;
    int fFile;
    FILE* fPoFile;
    /// The stream of fFile as read ahead: plain, inflated or LZ4-decompressed.
    std::unique_ptr<midasio::ReadAhead> fStream;
    std::uint64_t fFileSize = 0;
    std::function<bool()> fFollow; ///< see SetFollow()
    bool fFollowed = false;        ///< the open stream was made for following
};

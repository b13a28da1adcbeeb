/*
 * Writes MIDAS event files. EventBuilder collects named banks and serialises them, with bank and
 * event headers, in a chosen byte order. OdbXml builds the XML ODB dump carried as text by begin-
 * and end-of-run events. FileWriter sends all bytes through a sink chosen from the options or the
 * file name: plain, gzip, LZ4 or bzip2. Callers open a FileWriter, write the begin-of-run event,
 * data events and the end-of-run event, then call close(), which reports a failed final flush that
 * the destructor would swallow.
 */
#include <pulseflow/midaswriter/MidasWriter.h>

#include <algorithm>
#include <bzlib.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <lz4frame.h>
#include <stdexcept>
#include <zlib.h>

#include <pulseflow/midas/MidasTypes.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midas/TMidasFile.h>

namespace midaswriter {

namespace {

// The value 1 stores a zero first byte only on a big-endian host.
bool HostIsBigEndian() {
    const std::uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

bool NeedsSwap(ByteOrder order) {
    return (order == ByteOrder::Big) != HostIsBigEndian();
}

// Copies the value's native bytes and reverses them when the target order differs from the host's.
template <class T> void Put(std::vector<std::uint8_t>& out, T value, bool swap) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (swap) std::reverse(bytes, bytes + sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Event header fields in file order: 16-bit id and mask, then 32-bit serial, time and data size.
void PutHeader(std::vector<std::uint8_t>& out, std::uint16_t id, std::uint16_t mask, std::uint32_t serial,
               std::uint32_t time, std::uint32_t size, bool swap) {
    Put(out, id, swap);
    Put(out, mask, swap);
    Put(out, serial, swap);
    Put(out, time, swap);
    Put(out, size, swap);
}

std::string CalendarUtc(std::uint32_t seconds) {
    const std::time_t t = seconds;
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[64];
    // A ctime-like layout without the trailing newline, taken in UTC.
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &parts);
    return text;
}

// Escapes the four characters written here for element text and double-quoted attributes.
std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Children and keys keep insertion order, which sets the order of the XML output.
struct OdbDir {
    std::string name;
    std::vector<OdbDir> dirs;
    std::vector<std::pair<std::string, OdbKey>> keys;

    // Finds a child directory by name, or appends a new, empty one.
    OdbDir& dir(const std::string& child) {
        for (auto& d : dirs)
            if (d.name == child) return d;
        dirs.push_back(OdbDir{child, {}, {}});
        return dirs.back();
    }
};

void AddKey(OdbDir& root, const OdbKey& key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= key.path.size()) {
        const std::size_t slash = key.path.find('/', start);
        const std::size_t end = slash == std::string::npos ? key.path.size() : slash;
        // Empty segments are skipped, so leading, doubled and trailing slashes do not matter.
        // "/Runinfo/Run number" gives "Runinfo" and "Run number".
        if (end > start) parts.push_back(key.path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // A path made only of slashes, or empty, names no key.
    if (parts.empty()) throw std::invalid_argument("OdbXml: empty key path");
    OdbDir* dir = &root;
    // Creates any missing directories along the path.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) dir = &dir->dir(parts[i]);
    for (auto& [name, existing] : dir->keys) {
        if (name == parts.back()) {
            // A repeated path replaces the earlier key's type and values but keeps its position.
            existing = key;
            return;
        }
    }
    dir->keys.emplace_back(parts.back(), key);
}

void WriteDir(std::string& out, const OdbDir& dir, int depth) {
    const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
    for (const auto& [name, key] : dir.keys) {
        std::string attributes = "name=\"" + XmlEscape(name) + "\" type=\"" + XmlEscape(key.type) + "\"";
        if (key.type == midas::TypeName(TID_STRING)) {
            std::size_t longest = 0;
            for (const auto& v : key.values) longest = std::max(longest, v.size());
            // STRING keys declare a size that holds their longest value. Under 32 characters gives
            // 32, under 256 gives 256, and longer values get their length plus one: 40 gives 256
            // and 300 gives 301.
            attributes += longest < 32
                              ? " size=\"32\""
                              : " size=\"" + std::to_string(longest < 256 ? 256 : longest + 1) + "\"";
        }
        // Exactly one value gives a plain key. Any other count, including zero, gives a keyarray
        // with num_values.
        if (key.values.size() == 1) {
            out += indent + "<key " + attributes + ">" + XmlEscape(key.values.front()) + "</key>\n";
        } else {
            out += indent + "<keyarray " + attributes + " num_values=\"" + std::to_string(key.values.size()) +
                   "\">\n";
            for (std::size_t i = 0; i < key.values.size(); ++i)
                out += indent + "  <value index=\"" + std::to_string(i) + "\">" + XmlEscape(key.values[i]) +
                       "</value>\n";
            out += indent + "</keyarray>\n";
        }
    }
    // Keys of a directory come before its subdirectories, each level indented two spaces deeper.
    for (const auto& child : dir.dirs) {
        out += indent + "<dir name=\"" + XmlEscape(child.name) + "\">\n";
        WriteDir(out, child, depth + 1);
        out += indent + "</dir>\n";
    }
}

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw std::runtime_error("midaswriter: " + path + ": " + what);
}

} // namespace

EventBuilder& EventBuilder::addBank(std::string_view name, std::uint32_t type,
                                    std::span<const std::uint8_t> bytes) {
    return addBank(name, type, std::as_bytes(bytes));
}

EventBuilder& EventBuilder::addBank(std::string_view name, std::uint32_t type,
                                    std::span<const std::byte> bytes) {
    // Shorter names are padded with zero bytes, since the name starts zeroed.
    if (name.size() > 4)
        throw std::invalid_argument("bank name longer than 4 characters: " + std::string(name));
    // A 16-bit bank header has only 16 bits for the type and the size.
    if (!bank32_ && (type > 0xFFFF || bytes.size() > 0xFFFF))
        throw std::invalid_argument("bank " + std::string(name) + " does not fit a 16-bit bank header");
    if (bytes.size() > MIDAS_MAX_EVENT_SIZE)
        throw std::invalid_argument("bank " + std::string(name) + " too large");
    Bank bank{{0, 0, 0, 0}, type, {}};
    std::copy(name.begin(), name.end(), bank.name);
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
    bank.data.assign(first, first + bytes.size());
    banks_.push_back(std::move(bank));
    return *this;
}

// Lays out the bank area: each bank's name, type and unpadded size, then its data padded with
// zeros to a multiple of 8 bytes (13 bytes take 16). The area is preceded by its total size and a
// flags word, 0x11 for 32-bit bank headers and 0x01 for 16-bit ones.
std::vector<std::uint8_t> EventBuilder::buildData(ByteOrder order) const {
    const bool swap = NeedsSwap(order);
    std::vector<std::uint8_t> banks;
    for (const Bank& bank : banks_) {
        banks.insert(banks.end(), bank.name, bank.name + 4);
        if (bank32_) {
            Put(banks, bank.type, swap);
            Put(banks, static_cast<std::uint32_t>(bank.data.size()), swap);
        } else {
            Put(banks, static_cast<std::uint16_t>(bank.type), swap);
            Put(banks, static_cast<std::uint16_t>(bank.data.size()), swap);
        }
        const std::size_t start = banks.size();
        banks.insert(banks.end(), bank.data.begin(), bank.data.end());
        // Data are swapped in units of the bank type's element size. A trailing part shorter than
        // one unit is left as it is.
        const auto unit = static_cast<std::size_t>(midas::SwapUnit(bank.type & 0xFFFFu));
        if (swap && unit > 1)
            for (std::size_t at = start; at + unit <= banks.size(); at += unit)
                std::reverse(banks.begin() + static_cast<std::ptrdiff_t>(at),
                             banks.begin() + static_cast<std::ptrdiff_t>(at + unit));
        banks.resize(start + ((bank.data.size() + 7) & ~std::size_t{7}), 0);
    }
    // The check covers the padded banks plus the header, so every bank can fit while their sum
    // does not.
    if (banks.size() + sizeof(BankHeader_t) > MIDAS_MAX_EVENT_SIZE)
        throw std::invalid_argument("event too large");
    std::vector<std::uint8_t> out;
    out.reserve(sizeof(BankHeader_t) + banks.size());
    Put(out, static_cast<std::uint32_t>(banks.size()), swap);
    Put(out, bank32_ ? std::uint32_t{0x11} : std::uint32_t{0x01}, swap);
    out.insert(out.end(), banks.begin(), banks.end());
    return out;
}

std::vector<std::uint8_t> EventBuilder::build(std::uint16_t id, std::uint16_t mask, std::uint32_t serial,
                                              std::uint32_t time, ByteOrder order) const {
    return MakeEvent(id, mask, serial, time, buildData(order), order);
}

// Prepends the event header to `data`. Only the header is put in `order`; the data must already be
// in that order.
std::vector<std::uint8_t> MakeEvent(std::uint16_t id, std::uint16_t mask, std::uint32_t serial,
                                    std::uint32_t time, std::span<const std::uint8_t> data, ByteOrder order) {
    if (data.size() > MIDAS_MAX_EVENT_SIZE) throw std::invalid_argument("event too large");
    std::vector<std::uint8_t> out;
    out.reserve(sizeof(EventHeader_t) + data.size());
    PutHeader(out, id, mask, serial, time, static_cast<std::uint32_t>(data.size()), NeedsSwap(order));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::uint8_t> MakeRunEvent(std::uint16_t id, std::uint32_t run, std::uint32_t time,
                                       std::string_view text, ByteOrder order) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    // The ODB text is stored with a terminating NUL, and the serial field carries the run number.
    data.push_back(0);
    return MakeEvent(id, kRunEventMask, run, time, data, order);
}

std::string OdbXml(std::uint32_t run, std::uint32_t startTime, const std::vector<OdbKey>& extra,
                   std::uint32_t stopTime) {
    OdbDir root;
    // Defaults go in first, so extra keys with the same path override them in place.
    const std::vector<OdbKey> defaults = {
        {"/Experiment/Name", "STRING", {"synthetic"}},
        {"/Experiment/MAX_EVENT_SIZE", "DWORD", {"4194304"}},
        {"/Runinfo/State", "INT", {stopTime ? "1" : "3"}},
        {"/Runinfo/Online Mode", "INT", {"1"}},
        {"/Runinfo/Run number", "INT", {std::to_string(run)}},
        {"/Runinfo/Transition in progress", "INT", {"0"}},
        {"/Runinfo/Start abort", "INT", {"0"}},
        {"/Runinfo/Requested transition", "INT", {"0"}},
        {"/Runinfo/Start time", "STRING", {CalendarUtc(startTime)}},
        {"/Runinfo/Start time binary", "DWORD", {std::to_string(startTime)}},
        {"/Runinfo/Stop time", "STRING", {CalendarUtc(stopTime)}},
        {"/Runinfo/Stop time binary", "DWORD", {std::to_string(stopTime)}},
        {"/Logger/Data dir", "STRING", {"/data"}},
        {"/Logger/Write data", "BOOL", {"y"}},
        {"/Logger/Channels/0/Settings/Filename", "STRING", {"run%05d.mid"}},
        {"/Logger/Channels/0/Settings/Compression", "INT", {"0"}},
    };
    for (const auto& key : defaults) AddKey(root, key);
    for (const auto& key : extra) AddKey(root, key);

    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    xml += "<!-- created by midaswriter on " + CalendarUtc(startTime) + " -->\n";
    xml += "<odb root=\"/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"http://midas.psi.ch/odb.xsd\">\n";
    // Depth 1 indents the top level inside the odb element.
    WriteDir(xml, root, 1);
    xml += "</odb>\n";
    return xml;
}

Compression CompressionFor(std::string_view path) {
    if (TMidasFile::HasSuffix(path, ".gz")) return Compression::Gzip;
    if (TMidasFile::HasSuffix(path, ".lz4")) return Compression::Lz4;
    if (TMidasFile::HasSuffix(path, ".bz2")) return Compression::Bzip2;
    return Compression::None;
}

// write() may throw on failure. finish() flushes and closes, and FileWriter calls it at most once
// per sink.
struct FileWriter::Sink {
    virtual ~Sink() = default;
    virtual void write(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual void finish() = 0;
};

namespace {

class PlainSink : public FileWriter::Sink {
public:
    explicit PlainSink(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
        // errno carries the fopen failure into the message.
        if (!file_) Fail(path, std::strerror(errno));
    }
    ~PlainSink() override {
        if (file_) std::fclose(file_);
    }
    void write(const std::uint8_t* bytes, std::size_t count) override {
        if (count && std::fwrite(bytes, 1, count, file_) != count) Fail(path_, std::strerror(errno));
    }
    void finish() override {
        // file_ is cleared before fclose, so the destructor cannot close the file a second time
        // even if this throws.
        FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) Fail(path_, std::strerror(errno));
    }

protected:
    std::string path_;
    FILE* file_;
};

class GzipSink : public FileWriter::Sink {
public:
    explicit GzipSink(const std::string& path) : path_(path), file_(gzopen(path.c_str(), "wb")) {
        if (!file_) Fail(path, errno ? std::strerror(errno) : "gzopen failed");
    }
    ~GzipSink() override {
        if (file_) gzclose(file_);
    }
    void write(const std::uint8_t* bytes, std::size_t count) override {
        while (count > 0) {
            // Chunks of at most 2^30 bytes fit the unsigned length that gzwrite takes and the int
            // it returns.
            const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30));
            if (gzwrite(file_, bytes, chunk) != static_cast<int>(chunk)) {
                int status = 0;
                Fail(path_, gzerror(file_, &status));
            }
            bytes += chunk;
            count -= chunk;
        }
    }
    void finish() override {
        gzFile file = file_;
        file_ = nullptr;
        if (gzclose(file) != Z_OK) Fail(path_, "gzclose failed");
    }

private:
    std::string path_;
    gzFile file_;
};

class Lz4Sink : public PlainSink {
public:
    // The LZ4 frame is carried over the plain file, and its frame header is written at once.
    explicit Lz4Sink(const std::string& path) : PlainSink(path) {
        const std::size_t status = LZ4F_createCompressionContext(&context_, LZ4F_VERSION);
        if (LZ4F_isError(status)) Fail(path, LZ4F_getErrorName(status));
        buffer_.resize(LZ4F_HEADER_SIZE_MAX);
        const std::size_t header = LZ4F_compressBegin(context_, buffer_.data(), buffer_.size(), nullptr);
        if (LZ4F_isError(header)) {
            // The destructor does not run when the constructor throws, so the context is freed
            // here.
            LZ4F_freeCompressionContext(context_);
            Fail(path, LZ4F_getErrorName(header));
        }
        PlainSink::write(buffer_.data(), header);
    }
    ~Lz4Sink() override { LZ4F_freeCompressionContext(context_); }
    void write(const std::uint8_t* bytes, std::size_t count) override {
        constexpr std::size_t kChunk = 64 * 1024;
        while (count > 0) {
            const std::size_t chunk = std::min(count, kChunk);
            // The buffer is resized to the worst case for each chunk. compressUpdate may return 0
            // while it buffers input, and PlainSink::write skips empty writes.
            buffer_.resize(LZ4F_compressBound(chunk, nullptr));
            const std::size_t out =
                LZ4F_compressUpdate(context_, buffer_.data(), buffer_.size(), bytes, chunk, nullptr);
            if (LZ4F_isError(out)) Fail(path_, LZ4F_getErrorName(out));
            PlainSink::write(buffer_.data(), out);
            bytes += chunk;
            count -= chunk;
        }
    }
    void finish() override {
        buffer_.resize(LZ4F_compressBound(0, nullptr));
        // Flushes the buffered input and writes the frame's end mark before the file is closed.
        const std::size_t out = LZ4F_compressEnd(context_, buffer_.data(), buffer_.size(), nullptr);
        if (LZ4F_isError(out)) Fail(path_, LZ4F_getErrorName(out));
        PlainSink::write(buffer_.data(), out);
        PlainSink::finish();
    }

private:
    LZ4F_cctx* context_ = nullptr;
    std::vector<std::uint8_t> buffer_;
};

class Bzip2Sink : public PlainSink {
public:
    explicit Bzip2Sink(const std::string& path) : PlainSink(path) {
        int status = BZ_OK;
        // Block size 9, with verbosity and work factor 0.
        bz_ = BZ2_bzWriteOpen(&status, file_, 9, 0, 0);
        if (!bz_ || status != BZ_OK) Fail(path, "BZ2_bzWriteOpen failed");
    }
    ~Bzip2Sink() override {
        if (bz_) {
            int status = BZ_OK;
            // An abandoning close, used when finish() was never reached.
            BZ2_bzWriteClose(&status, bz_, 1, nullptr, nullptr);
        }
    }
    void write(const std::uint8_t* bytes, std::size_t count) override {
        while (count > 0) {
            const int chunk = static_cast<int>(std::min<std::size_t>(count, 1u << 30));
            int status = BZ_OK;
            BZ2_bzWrite(&status, bz_, const_cast<std::uint8_t*>(bytes), chunk);
            if (status != BZ_OK) Fail(path_, "BZ2_bzWrite failed");
            bytes += chunk;
            count -= static_cast<std::size_t>(chunk);
        }
    }
    void finish() override {
        int status = BZ_OK;
        BZFILE* bz = bz_;
        bz_ = nullptr;
        // bz_ is cleared first so that the destructor does not close the stream again, and the
        // file is closed only after the stream's last bytes are out.
        BZ2_bzWriteClose(&status, bz, 0, nullptr, nullptr);
        if (status != BZ_OK) Fail(path_, "BZ2_bzWriteClose failed");
        PlainSink::finish();
    }

private:
    BZFILE* bz_ = nullptr;
};

} // namespace

FileWriter::FileWriter() = default;

FileWriter::FileWriter(const std::string& path, FileOptions options) {
    open(path, options);
}

// A sink still open here is finished, but its errors are lost.
FileWriter::~FileWriter() {
    if (!sink_) return;
    try {
        sink_->finish();
    } catch (const std::exception&) {
        // A destructor cannot report; close() does.
    }
}

void FileWriter::open(const std::string& path, FileOptions options) {
    // A file already open is finished first, and a failure there propagates before the new file is
    // created.
    if (sink_) close();
    Compression compression = options.compression;
    // ByName is resolved only for choosing the sink; options_ keeps the caller's value.
    if (compression == Compression::ByName) compression = CompressionFor(path);
    switch (compression) {
    case Compression::Gzip:
        sink_ = std::make_unique<GzipSink>(path);
        break;
    case Compression::Lz4:
        sink_ = std::make_unique<Lz4Sink>(path);
        break;
    case Compression::Bzip2:
        sink_ = std::make_unique<Bzip2Sink>(path);
        break;
    // Covers None and any other value.
    default:
        sink_ = std::make_unique<PlainSink>(path);
        break;
    }
    // Reached only when the sink was created, so a failed open leaves the writer closed.
    options_ = options;
    path_ = path;
}

void FileWriter::write(std::span<const std::uint8_t> bytes) {
    if (!sink_) throw std::runtime_error("midaswriter: write to a closed file");
    sink_->write(bytes.data(), bytes.size());
}

void FileWriter::write(const EventBuilder& event, std::uint16_t id, std::uint16_t mask, std::uint32_t serial,
                       std::uint32_t time) {
    // Serialised in the byte order given when the file was opened.
    write(event.build(id, mask, serial, time, options_.order));
}

void FileWriter::writeBeginRun(std::uint32_t run, std::uint32_t time, std::string_view odbXml) {
    write(MakeRunEvent(EVENTID_BOR, run, time, odbXml, options_.order));
}

void FileWriter::writeEndRun(std::uint32_t run, std::uint32_t time, std::string_view odbXml) {
    write(MakeRunEvent(EVENTID_EOR, run, time, odbXml, options_.order));
}

void FileWriter::close() {
    if (!sink_) return;
    // Taking the sink out first leaves the writer closed even if finish() throws. The sink is then
    // destroyed on leaving.
    std::unique_ptr<Sink> sink = std::move(sink_);
    sink->finish();
}

} // namespace midaswriter

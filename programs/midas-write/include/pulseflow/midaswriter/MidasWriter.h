// Writer of synthetic MIDAS event files: events with 16- or 32-bit bank headers, begin- and
// end-of-run events with an XML ODB, plain or compressed files, either byte order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace midaswriter {

enum class ByteOrder { Little, Big };

/// Trigger mask of begin- and end-of-run events (the characters "MI").
inline constexpr std::uint16_t kRunEventMask = 0x494d;

/// Builds the data area of one bank event. Bank data are given in host byte order.
class EventBuilder {
public:
    explicit EventBuilder(bool bank32 = false) : bank32_(bank32) {}

    void setBank32(bool on) { bank32_ = on; }
    bool bank32() const { return bank32_; }

    /// Appends a bank. `name` has at most four characters and is padded with NULs. Throws
    /// std::invalid_argument for a longer name, or for 16-bit headers when the type or the size
    /// does not fit 16 bits.
    EventBuilder& addBank(std::string_view name, std::uint32_t type, std::span<const std::uint8_t> bytes);

    template <class T>
    requires std::is_trivially_copyable_v<T> EventBuilder& addBank(std::string_view name, std::uint32_t type,
                                                                   std::span<const T> values) {
        return addBank(name, type, std::as_bytes(values));
    }
    template <class T>
    requires std::is_trivially_copyable_v<T> EventBuilder& addBank(std::string_view name, std::uint32_t type,
                                                                   const std::vector<T>& values) {
        return addBank(name, type, std::span<const T>(values));
    }

    /// Removes all banks; keeps the header size.
    void clear() { banks_.clear(); }
    std::size_t bankCount() const { return banks_.size(); }

    /// The data area: bank-list header (flags 0x1, or 0x11 with 32-bit headers) and the banks,
    /// each padded with zeros to a multiple of 8 bytes. Elements are converted to `order` by
    /// the size of their type (2 bytes for types 4 and 5, 4 for 6 to 9, 8 for 10).
    std::vector<std::uint8_t> buildData(ByteOrder order = ByteOrder::Little) const;
    /// The whole event: the 16-byte event header, then buildData().
    std::vector<std::uint8_t> build(std::uint16_t id, std::uint16_t mask, std::uint32_t serial,
                                    std::uint32_t time, ByteOrder order = ByteOrder::Little) const;

private:
    EventBuilder& addBank(std::string_view name, std::uint32_t type, std::span<const std::byte> bytes);

    struct Bank {
        char name[4];
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    bool bank32_;
    std::vector<Bank> banks_;
};

/// An event: the 16-byte header in `order`, then `data` as it is.
std::vector<std::uint8_t> MakeEvent(std::uint16_t id, std::uint16_t mask, std::uint32_t serial,
                                    std::uint32_t time, std::span<const std::uint8_t> data,
                                    ByteOrder order = ByteOrder::Little);

/// A begin-of-run (0x8000) or end-of-run (0x8001) event: `text` and a closing NUL as data.
std::vector<std::uint8_t> MakeRunEvent(std::uint16_t id, std::uint32_t run, std::uint32_t time,
                                       std::string_view text, ByteOrder order = ByteOrder::Little);

/// One ODB key for OdbXml(): an absolute path ("/Equipment/ADC/Settings/Threshold"), a MIDAS
/// type name ("INT", "DWORD", "STRING", ...) and its values; more than one value makes a key array.
struct OdbKey {
    std::string path;
    std::string type;
    std::vector<std::string> values;
};

/// A small XML ODB as MIDAS writes it: /Experiment, /Runinfo (run number, state, start and stop
/// times; the stop time 0 while running) and /Logger, plus `extra` keys, which replace a default
/// key of the same path. Times are written as UTC calendar text.
std::string OdbXml(std::uint32_t run, std::uint32_t startTime, const std::vector<OdbKey>& extra = {},
                   std::uint32_t stopTime = 0);

enum class Compression { ByName, None, Gzip, Lz4, Bzip2 };

struct FileOptions {
    /// ByName: ".gz", ".lz4" or ".bz2" at the end of the name (its first occurrence) selects it.
    Compression compression = Compression::ByName;
    ByteOrder order = ByteOrder::Little;
};

/// Writes an event file. Failures throw std::runtime_error.
class FileWriter {
public:
    FileWriter();
    FileWriter(const std::string& path, FileOptions options = {});
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void open(const std::string& path, FileOptions options = {});
    bool isOpen() const { return sink_ != nullptr; }
    ByteOrder byteOrder() const { return options_.order; }

    /// Writes bytes as they are (an event from build(), or anything else).
    void write(std::span<const std::uint8_t> bytes);
    /// Builds the event in the file's byte order and writes it.
    void write(const EventBuilder& event, std::uint16_t id, std::uint16_t mask, std::uint32_t serial,
               std::uint32_t time);
    void writeBeginRun(std::uint32_t run, std::uint32_t time, std::string_view odbXml);
    void writeEndRun(std::uint32_t run, std::uint32_t time, std::string_view odbXml);
    /// Finishes the compressed stream and closes the file.
    void close();

    struct Sink;

private:
    std::unique_ptr<Sink> sink_;
    FileOptions options_;
    std::string path_;
};

/// Compression that FileOptions::ByName picks for `path`.
Compression CompressionFor(std::string_view path);

} // namespace midaswriter

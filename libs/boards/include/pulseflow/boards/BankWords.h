#pragma once
/// Reading a MIDAS bank as a sequence of 32-bit words without ever reading past the bank's data.

#include <pulseflow/midas/TMidasEvent.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

namespace boards {

/// The data of one bank seen as 32-bit words in host order.
class BankWords {
public:
    BankWords() = default;
    BankWords(const void* data, std::size_t words, std::size_t declared, std::size_t bytes)
        : data_(static_cast<const unsigned char*>(data)), words_(words), declared_(declared), bytes_(bytes) {}

    /// True when the bank exists in the event (it may still be empty).
    bool found() const { return data_ != nullptr; }
    /// The bank's data, null when the bank was not found.
    const void* data() const { return data_; }
    /// Number of words that may be read.
    std::size_t size() const { return words_; }
    bool empty() const { return words_ == 0; }
    /// The element count the bank header declares for its type (what LocateBank() returns).
    std::size_t declared() const { return declared_; }
    /// Bytes of the bank's data as counted from its header.
    std::size_t bytes() const { return bytes_; }
    /// True when the header declares more elements than the bank holds whole 32-bit words, so that
    /// reading `declared()` words would run past the bank.
    bool truncated() const { return declared_ > words_; }

    /// Word `i` (< size()); the bank data need not be aligned.
    std::uint32_t operator[](std::size_t i) const {
        std::uint32_t word;
        std::memcpy(&word, data_ + 4 * i, sizeof word);
        return word;
    }

private:
    const unsigned char* data_ = nullptr;
    std::size_t words_ = 0;
    std::size_t declared_ = 0;
    std::size_t bytes_ = 0;
};

/// Where a bank's data lie: their address (null when the bank is absent), the element count its
/// header declares for its type (what LocateBank() returns) and their size in bytes.
struct BankExtent {
    const void* data = nullptr;
    std::size_t declared = 0;
    std::size_t bytes = 0;
};

/// The first bank named by the first four characters of `name`. An empty name finds nothing.
inline BankExtent FindBankExtent(const TMidasEvent& event, const std::string& name) {
    if (name.empty()) return {};
    const std::string wanted = name.substr(0, 4);
    int length = 0;
    int type = 0;
    void* data = nullptr;
    if (!event.FindBank(wanted.c_str(), &length, &type, &data) || !data || length < 0) return {};
    const std::size_t elementSize = static_cast<std::size_t>(TidSize(static_cast<std::uint32_t>(type)));
    const std::size_t declared = static_cast<std::size_t>(length);
    return {data, declared, elementSize ? declared * elementSize : declared};
}

/// Finds the first bank named by the first four characters of `name` and views its data as 32-bit
/// words: as many as the bank declares elements, but never more than the whole words its data hold
/// (a WORD bank of 8 bytes declares 4 elements and yields 2 words). An empty name finds nothing.
inline BankWords FindWords32(const TMidasEvent& event, const std::string& name) {
    const BankExtent bank = FindBankExtent(event, name);
    if (!bank.data) return {};
    const std::size_t whole = bank.bytes / 4;
    return BankWords(bank.data, bank.declared < whole ? bank.declared : whole, bank.declared, bank.bytes);
}

/// The line a decoder writes (after its name) when a bank declares more elements than it holds
/// whole words of `bits` bits, so that only `words` of them are decoded.
inline std::string TruncationNote(const std::string& name, std::size_t declared, std::size_t bytes,
                                  std::size_t words, int bits) {
    return "bank " + name.substr(0, 4) + " declares " + std::to_string(declared) + " elements in " +
           std::to_string(bytes) + " bytes; only " + std::to_string(words) + " whole " +
           std::to_string(bits) + "-bit words decoded";
}

/// The line a decoder writes (after its name) when a bank declares more elements than it holds
/// whole 32-bit words.
inline std::string TruncationNote(const std::string& name, const BankWords& words) {
    return TruncationNote(name, words.declared(), words.bytes(), words.size(), 32);
}

/// FindWords32() for a decoder: when the bank declares more elements than it holds whole 32-bit
/// words, writes the node's name and TruncationNote() as one line to standard output.
inline BankWords LocateWords(const TMidasEvent& event, const std::string& name, const std::string& node) {
    BankWords words = FindWords32(event, name);
    if (words.truncated()) std::cout << node << ": " << TruncationNote(name, words) << std::endl;
    return words;
}

} // namespace boards

/*
 * Walks every bank of a MIDAS event in iteration order and passes each to WalkBank. WalkBank keeps
 * only the banks whose name matches the pattern. For a numbered bank it also checks the module
 * number. It then counts the bytes and works on whole words, in place or in a copy. An unnumbered
 * bank is decoded as one module event. A numbered bank is reassembled and then decoded event by
 * event. The reassembler and the copy buffer are kept from bank to bank.
 */
#include <pulseflow/vf48/BankReader.h>

#include <pulseflow/midas/TMidasEvent.h>

#include <cstring>
#include <iostream>

namespace vf48 {

int BankReader::Reassemble(std::uint32_t* words, int count, const std::string& node) {
    if (count > Reassembler::kMaxWords) {
        // The full count is still passed on; Run clips it to kMaxWords itself.
        std::cout << node << ": bank of " << count << " words exceeds the " << Reassembler::kMaxWords
                  << " words that reassembly holds; the words after them are not decoded." << std::endl;
    }
    return reassembler_.Run(words, count);
}

void BankReader::Walk(TMidasEvent& event, const std::string& node, const std::string& invalidLabel,
                      const DecodeFn& decode) {
    // Bank names are read through the header's address (the name comes first), so that a header
    // off its natural alignment is never accessed as a struct.
    if (event.IsBank32()) {
        Bank32_t* bank = nullptr;
        char* data = nullptr;
        for (int size = event.IterateBank32(&bank, &data); bank; size = event.IterateBank32(&bank, &data))
            WalkBank(reinterpret_cast<const char*>(bank), data, size, node, invalidLabel, decode);
    } else {
        Bank_t* bank = nullptr;
        char* data = nullptr;
        for (int size = event.IterateBank(&bank, &data); bank; size = event.IterateBank(&bank, &data))
            WalkBank(reinterpret_cast<const char*>(bank), data, size, node, invalidLabel, decode);
    }
}

void BankReader::WalkBank(const char* name, char* data, int bytes, const std::string& node,
                          const std::string& invalidLabel, const DecodeFn& decode) {
    const BankPattern::Match match = pattern_.Compare(name);
    if (!match.matches) return;
    const bool numbered = pattern_.encoding() != BankPattern::kNone;
    if (numbered && (match.module < 0 || match.module > 15)) {
        std::cout << invalidLabel << ": Invalid module number, " << match.module << std::endl;
        return;
    }
    // Counted before the word check and the null-data check, so an empty or partial bank still
    // adds its bytes.
    bytesRead_ += static_cast<std::size_t>(bytes > 0 ? bytes : 0);
    const int count = bytes / 4; // whole words only
    if (bytes % 4 != 0) {
        std::cout << node << ": bank " << std::string(name, 4) << " holds " << bytes
                  << " bytes, not whole 32-bit words; the last " << bytes % 4 << " are ignored." << std::endl;
    }
    if (!data || count < 1) return;
    auto* words = reinterpret_cast<std::uint32_t*>(data);
    const bool aligned = reinterpret_cast<std::uintptr_t>(data) % alignof(std::uint32_t) == 0;
    const bool inEvent = aligned && reassembly_ == Reassembly::kInPlace;
    // A misaligned bank, or any bank with Reassembly::kCopy, is worked on in copy_, which holds
    // only the whole words.
    if (!inEvent) {
        copy_.resize(static_cast<std::size_t>(count));
        std::memcpy(copy_.data(), data, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
        words = copy_.data();
    }
    if (!numbered) {
        // The first word is not decoded; one module event at most.
        if (count > 1) decode(words + 1, count - 1, -1);
        return;
    }
    const int n = Reassemble(words, count, node);
    // Only for a misaligned bank under kInPlace: the n reassembled words are written over the
    // start of the bank's data, as they would have been in place.
    if (!inEvent && reassembly_ == Reassembly::kInPlace)
        std::memcpy(data, words, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
    for (int pos = 0; pos < n;) {
        const int used = decode(words + pos, n - pos, match.module);
        // A decoder that consumes nothing ends the bank; without this the loop would never move
        // past pos.
        if (used <= 0) break;
        pos += used;
    }
}

} // namespace vf48

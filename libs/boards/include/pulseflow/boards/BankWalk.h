#pragma once
/// Walking every bank of a MIDAS event, and bank names as 32-bit keys.

#include <pulseflow/midas/TMidasEvent.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace boards {

/// The key of a bank name: its first four bytes as one 32-bit word in memory order, as bank
/// headers hold them; a shorter name is padded with NUL bytes.
inline std::uint32_t BankKey(std::string_view name) {
    char bytes[4] = {0, 0, 0, 0};
    std::memcpy(bytes, name.data(), name.size() < 4 ? name.size() : 4);
    std::uint32_t key;
    std::memcpy(&key, bytes, sizeof key);
    return key;
}

/// The name a key stands for, for messages: its four bytes up to the first NUL.
inline std::string BankKeyName(std::uint32_t key) {
    char bytes[4];
    std::memcpy(bytes, &key, sizeof bytes);
    std::string name;
    for (char c : bytes) {
        if (c == '\0') break;
        name += c;
    }
    return name;
}

/// A bank type for messages: its name ("WORD") for the codes 0 to 16, else "code N".
inline std::string BankTypeText(std::uint32_t type) {
    return type < TID_LAST ? std::string(TidName(type)) : "code " + std::to_string(type);
}

/// One bank as a walk meets it.
struct BankView {
    /// The four name bytes as one word (BankKey()).
    std::uint32_t key;
    /// The whole type field of the header (16 or 32 bits wide).
    std::uint32_t type;
    /// The bank's data; `bytes` of them lie inside the event.
    const unsigned char* data;
    std::size_t bytes;
};

namespace detail {
inline int NextBank(const TMidasEvent& event, Bank_t** bank, char** data) {
    return event.IterateBank(bank, data);
}
inline int NextBank(const TMidasEvent& event, Bank32_t** bank, char** data) {
    return event.IterateBank32(bank, data);
}

template <class BankT, class F> void WalkBanks(const TMidasEvent& event, F& fn) {
    BankT* bank = nullptr;
    char* data = nullptr;
    for (;;) {
        const int bytes = NextBank(event, &bank, &data);
        if (!bank) return;
        // Headers need not be aligned: read their fields byte-wise.
        const char* header = reinterpret_cast<const char*>(bank);
        BankView view{};
        std::memcpy(&view.key, header, 4);
        decltype(BankT::fType) type;
        std::memcpy(&type, header + offsetof(BankT, fType), sizeof type);
        view.type = type;
        view.data = reinterpret_cast<const unsigned char*>(data);
        view.bytes = static_cast<std::size_t>(bytes);
        fn(view);
    }
}
} // namespace detail

/// Calls `fn(const BankView&)` for every bank of `event`, in order, with the 32-bit or 16-bit
/// headers that IsBank32() names. Banks that do not lie wholly inside the event end the walk.
template <class F> void ForEachBank(const TMidasEvent& event, F&& fn) {
    if (event.IsBank32())
        detail::WalkBanks<Bank32_t>(event, fn);
    else
        detail::WalkBanks<Bank_t>(event, fn);
}

} // namespace boards

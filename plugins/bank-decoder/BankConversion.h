#pragma once
/// How the elements of a bank of each MIDAS type become the values of a flow property: the
/// property's pf_type, and the storage that collects the elements of one event.

#include <pulseflow/midas/MidasTypes.h>

#include <cstddef>
#include <cstdint>

namespace bankdecoder {

/// The conversion of one bank type. A type without `append` is not converted: its banks are
/// passed over.
struct Conversion {
    /// Bytes of one element; 0 for types counted in bytes.
    int size;
    /// The pf_type the property gets (0 where the type has no value type).
    int pfType;
    /// Makes an empty storage.
    void* (*create)();
    /// Appends the element that starts at `element`; at most `end - element` bytes may be read.
    void (*append)(void* storage, const unsigned char* element, const unsigned char* end);
    /// Empties a storage, keeping it.
    void (*clear)(void* storage);
    /// Frees a storage made by `create`.
    void (*destroy)(void* storage);
};

/// Number of bank type codes with an entry (0 to 16).
inline constexpr std::uint32_t kBankTypes = midas::kTypeCount;

/// The conversion of bank type `type` (the whole type field). Codes above 16 get the entry of
/// a type without conversion.
const Conversion& ConversionOf(std::uint32_t type);

/// True when banks of `type` are converted.
inline bool Converts(std::uint32_t type) {
    return ConversionOf(type).append != nullptr;
}

/// The number of whole elements in `bytes` bytes of a bank of `type`; 0 for types that are not
/// converted.
std::size_t ElementCount(std::uint32_t type, std::size_t bytes);

} // namespace bankdecoder

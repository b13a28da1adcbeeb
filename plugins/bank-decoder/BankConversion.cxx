#include "BankConversion.h"

#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/midas/MidasTypes.h>

#include <array>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <vector>

namespace bankdecoder {
namespace {

template <class T> void* CreateVector() {
    return new std::vector<T>();
}

template <class T> void ClearVector(void* storage) {
    static_cast<std::vector<T>*>(storage)->clear();
}

template <class T> void DestroyVector(void* storage) {
    delete static_cast<std::vector<T>*>(storage);
}

/// Appends the `Element` at `at` as a `Stored`. Unsigned 16- and 32-bit elements are kept in the
/// signed vectors whose type codes they travel under, with their bits unchanged, so that a
/// receiver reads the storage as the type its code names.
template <class Stored, class Element>
void AppendElement(void* storage, const unsigned char* at, const unsigned char*) {
    Element element;
    std::memcpy(&element, at, sizeof element);
    static_cast<std::vector<Stored>*>(storage)->push_back(static_cast<Stored>(element));
}

/// A BOOL element is true when its first byte is not zero.
void AppendBool(void* storage, const unsigned char* at, const unsigned char*) {
    static_cast<std::vector<bool>*>(storage)->push_back(*at != 0);
}

/// A BITFIELD element is one byte, but its value is the 16-bit word that starts there; the last
/// element of a bank has only its own byte, and the missing one reads as zero.
void AppendBitfield(void* storage, const unsigned char* at, const unsigned char* end) {
    std::uint16_t word = 0;
    std::memcpy(&word, at, end - at < 2 ? 1 : 2);
    static_cast<std::vector<short>*>(storage)->push_back(static_cast<short>(word));
}

/// How elements of the bank type `E` are appended to a vector of `Stored`.
template <class E, class Stored> constexpr auto AppendOf() {
    using Element = typename E::type;
    if constexpr (E::code == TID_BITFIELD)
        return &AppendBitfield;
    else if constexpr (std::is_same_v<Element, bool>)
        return &AppendBool;
    else
        return &AppendElement<Stored, Element>;
}

/// The conversion of the bank type `e`: its elements are appended to the vector that its bank
/// pf_type names; a type whose banks become no vector of numbers is not converted.
template <class E> constexpr Conversion ConversionFor(const E& e) {
    Conversion c{E::size, e.bank, nullptr, nullptr, nullptr, nullptr};
    pf::VisitType(e.bank, [&](const auto& entry) {
        using Vector = typename std::decay_t<decltype(entry)>::type;
        if constexpr (pf::kIsVector<Vector>) {
            using Stored = typename Vector::value_type;
            if constexpr (std::is_arithmetic_v<Stored> && std::is_arithmetic_v<typename E::type>) {
                c.create = &CreateVector<Stored>;
                c.append = AppendOf<E, Stored>();
                c.clear = &ClearVector<Stored>;
                c.destroy = &DestroyVector<Stored>;
            }
        }
    });
    return c;
}

constexpr std::array<Conversion, kBankTypes> kConversions =
    std::apply([](const auto&... e) { return std::array{ConversionFor(e)...}; }, midas::kTypeList);

} // namespace

const Conversion& ConversionOf(std::uint32_t type) {
    return type < kBankTypes ? kConversions[type] : kConversions[TID_NULL];
}

std::size_t ElementCount(std::uint32_t type, std::size_t bytes) {
    const Conversion& c = ConversionOf(type);
    return c.append && c.size > 0 ? bytes / static_cast<std::size_t>(c.size) : 0;
}

} // namespace bankdecoder

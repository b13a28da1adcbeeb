#include "BankConversion.h"

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/core/pf_type.h>

#include <array>
#include <cstring>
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

template <class Stored, class Element> constexpr Conversion VectorOf(int pfType) {
    return {sizeof(Element),       pfType,
            &CreateVector<Stored>, &AppendElement<Stored, Element>,
            &ClearVector<Stored>,  &DestroyVector<Stored>};
}

/// A type whose elements are not converted.
constexpr Conversion None(std::uint32_t type, int pfType) {
    return {TID_SIZE[type], pfType, nullptr, nullptr, nullptr, nullptr};
}

const std::array<Conversion, kBankTypes> kConversions = {
    None(TID_NULL, pf::kNone),
    // One-byte types would become strings, but nothing says how their bytes would be appended.
    None(TID_BYTE, pf::kString),
    None(TID_SBYTE, pf::kString),
    None(TID_CHAR, pf::kString),
    VectorOf<short, std::uint16_t>(pf::kVectorShort),
    VectorOf<short, std::int16_t>(pf::kVectorShort),
    VectorOf<int, std::uint32_t>(pf::kVectorInt),
    VectorOf<int, std::int32_t>(pf::kVectorInt),
    Conversion{4, pf::kVectorBool, &CreateVector<bool>, &AppendBool, &ClearVector<bool>,
               &DestroyVector<bool>},
    VectorOf<float, float>(pf::kVectorFloat),
    VectorOf<double, double>(pf::kVectorDouble),
    Conversion{1, pf::kVectorShort, &CreateVector<short>, &AppendBitfield, &ClearVector<short>,
               &DestroyVector<short>},
    // Types counted in bytes have no elements.
    None(TID_STRING, pf::kCString),
    None(TID_ARRAY, pf::kArray),
    None(TID_STRUCT, pf::kStruct),
    None(TID_KEY, pf::kCString),
    None(TID_LINK, pf::kNone),
};

static_assert(sizeof(float) == 4 && sizeof(double) == 8);

} // namespace

const Conversion& ConversionOf(std::uint32_t type) {
    return type < kBankTypes ? kConversions[type] : kConversions[TID_NULL];
}

std::size_t ElementCount(std::uint32_t type, std::size_t bytes) {
    const Conversion& c = ConversionOf(type);
    return c.append && c.size > 0 ? bytes / static_cast<std::size_t>(c.size) : 0;
}

} // namespace bankdecoder

// The MIDAS type list: what its users take from it must hold together, and codes or names that it
// does not have must be refused.
#include <pulseflow/midas/MidasTypes.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

namespace {

template <class E> using TypeOf = typename std::decay_t<E>::type;

} // namespace

// A wrong unit would go unnoticed by a round trip, since the writer and the reader both take it
// from the list; a size that is not the element type's would make array views misread banks.
TEST(MidasTypes, SizesAndSwapUnitsFitTheElements) {
    midas::ForEachType([](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        using T = TypeOf<E>;
        SCOPED_TRACE(e.name);
        EXPECT_EQ(E::swapUnit, E::size > 0 ? E::size : 1);
        // BOOL elements are 32-bit words; every other number lies in a bank as it is held.
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
            EXPECT_EQ(static_cast<int>(sizeof(T)), E::size);
        } else if constexpr (!std::is_arithmetic_v<T>) {
            EXPECT_EQ(E::size, 0);
        }
    });
}

// A receiver reads a value as the C++ type that its pf_type names, so the codes must name the
// entry's own type: the single value exactly, a whole array as a vector of same-sized elements.
TEST(MidasTypes, FlowCodesNameTheEntryType) {
    midas::ForEachType([](const auto& e) {
        using T = TypeOf<decltype(e)>;
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(pf::VisitType(
            e.value, [](const auto& v) { EXPECT_TRUE((std::is_same_v<TypeOf<decltype(v)>, T>)); }));
        if (e.array == pf::kNone) return;
        EXPECT_TRUE(pf::VisitType(e.array, [](const auto& a) {
            using V = TypeOf<decltype(a)>;
            if constexpr (pf::kIsVector<V>) {
                EXPECT_EQ(sizeof(typename V::value_type), sizeof(T));
            } else {
                ADD_FAILURE() << "the array code names no vector";
            }
        }));
    });
}

TEST(MidasTypes, NamesAreUniqueAndFindTheirCode) {
    std::set<std::string> names;
    midas::ForEachType([&](const auto& e) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(names.insert(e.name).second);
        std::uint32_t found = TID_LAST;
        EXPECT_TRUE(midas::VisitTypeNamed(e.name, [&](const auto& named) { found = named.code; }));
        EXPECT_EQ(found, e.code);
        EXPECT_STREQ(midas::TypeName(e.code), e.name);
    });
    EXPECT_EQ(names.size(), midas::kTypeCount);
}

TEST(MidasTypes, UnknownCodesAndNamesAreRefused) {
    // Look-ups take the whole code: masking the high bits off is the caller's choice.
    for (std::uint32_t code : {std::uint32_t{TID_LAST}, 0x104u, 0x10006u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(midas::VisitType(code, [](const auto&) { ADD_FAILURE() << "called"; }));
        EXPECT_EQ(midas::TypeName(code), nullptr);
        EXPECT_EQ(midas::TypeSize(code), 0);
        EXPECT_EQ(midas::SwapUnit(code), 1);
    }
    for (const char* name : {"", "dword", "DWORD ", "INT64", "UNKNOWN"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(midas::VisitTypeNamed(name, [](const auto&) { ADD_FAILURE() << "called"; }));
    }
}

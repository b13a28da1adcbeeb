// Conversion of parameter texts to the value types of inputs.
#include <pulseflow/core/ParamValue.h>
#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/core/pf_type.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

/// Renders a converted value so that cases compare as text: vector items each followed by ";".
std::string Render(int code, void* p) {
    // Visits the value by its type code and prints it. An unknown code makes pf::Visit return
    // false, and a type that cannot be a parameter prints "?", so either case fails any good
    // expectation.
    std::ostringstream os;
    const bool known = pf::Visit(code, p, [&os](const auto& entry, const auto* v) {
        using E = std::decay_t<decltype(entry)>;
        using T = typename E::type;
        if constexpr (!E::can(pf::kParameter)) {
            os << "?";
        } else if constexpr (E::code == pf::kCString) {
            os << v;
        } else if constexpr (pf::kIsVector<T>) {
            for (const auto& x : *v) os << x << ";";
        } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1 && !std::is_same_v<T, bool>) {
            os << static_cast<int>(*v);
        } else {
            os << *v;
        }
    });
    if (!known) os << "?";
    return os.str();
}

struct Good {
    int code;
    const char* text;
    const char* rendered;
    // Names a failing case in gtest output by its code and quoted text.
    friend void PrintTo(const Good& c, std::ostream* os) { *os << c.code << " \"" << c.text << "\""; }
};

// Blanks around a number are trimmed, but a string keeps them. Vector items split at any
// whitespace and wrap to the item type, so "0xffff" in vector<short> and "4294967295" in
// vector<int> both come out as -1. The scalar uint16 keeps 65535.
const Good kGood[] = {
    {pf::kInt, "42", "42"},
    {pf::kInt, " -7 ", "-7"},
    {pf::kInt, "0x10", "16"},
    {pf::kInt, "-2147483648", "-2147483648"},
    {pf::kUInt32, "4294967295", "4294967295"},
    {pf::kUInt16, "0xffff", "65535"},
    {pf::kShort, "-32768", "-32768"},
    {pf::kUInt64, "18446744073709551615", "18446744073709551615"},
    {pf::kBool, "yes", "1"},
    {pf::kBool, "OFF", "0"},
    {pf::kBool, "1", "1"},
    {pf::kFloat, "0.5", "0.5"},
    {pf::kDouble, "-1e3", "-1000"},
    {pf::kDouble, "+2.5", "2.5"},
    {pf::kCString, "a b c", "a b c"},
    {pf::kString, "", ""},
    {pf::kString, " keeps  blanks ", " keeps  blanks "},
    {pf::kVectorShort, "1 -2\t0xffff", "1;-2;-1;"},
    {pf::kVectorInt, "4294967295 -1", "-1;-1;"},
    {pf::kVectorInt, "", ""},
    {pf::kVectorDouble, "1.5\n2", "1.5;2;"},
    {pf::kVectorString, "ADC0  TDC0", "ADC0;TDC0;"},
};

class ParamGood : public testing::TestWithParam<Good> {};

TEST_P(ParamGood, Converts) {
    pf::ParamValue v;
    std::string error;
    ASSERT_TRUE(pf::ParamValue::Parse(GetParam().code, GetParam().text, v, error)) << error;
    // Comparing the rendered text checks the stored value's type and content at once.
    EXPECT_EQ(Render(GetParam().code, v.pointer()), GetParam().rendered);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamGood, testing::ValuesIn(kGood));

struct Bad {
    int code;
    const char* text;
    const char* error;
    friend void PrintTo(const Bad& c, std::ostream* os) { *os << c.code << " \"" << c.text << "\""; }
};

// Scalars are range-checked per type, so "2147483648" fails for int and "-1" fails for uint16. An
// empty text fails for int, though the string and vector cases above accept it. A vector error
// names only its first bad item.
const Bad kBad[] = {
    {pf::kInt, "abc", "\"abc\" is not a whole number"},
    {pf::kInt, "12x", "\"12x\" is not a whole number"},
    {pf::kInt, "1.5", "\"1.5\" is not a whole number"},
    {pf::kInt, "2147483648", "\"2147483648\" is out of range for int"},
    {pf::kUInt16, "-1", "\"-1\" is out of range for uint16"},
    {pf::kInt, "", "an empty text is not a value"},
    {pf::kInt, "1 2", "\"1 2\" is more than one value"},
    {pf::kBool, "maybe", "\"maybe\" is not a bool (true/false, yes/no, on/off, 1/0)"},
    {pf::kDouble, "1e999", "\"1e999\" is out of range"},
    {pf::kFloat, "nan?", "\"nan?\" is not a number"},
    {pf::kVectorShort, "1 70000", "\"70000\" is out of range for vector<short>"},
    {pf::kVectorDouble, "1 x", "\"x\" is not a number"},
    {pf::kPointer, "x", "inputs of type pointer take no parameter"},
    {pf::kFlowEvent, "x", "inputs of type FlowEvent take no parameter"},
};

class ParamBad : public testing::TestWithParam<Bad> {};

TEST_P(ParamBad, RefusesWithMessage) {
    pf::ParamValue v;
    std::string error;
    EXPECT_FALSE(pf::ParamValue::Parse(GetParam().code, GetParam().text, v, error));
    // The message must match word for word.
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamBad, testing::ValuesIn(kBad));

TEST(TypeNames, RoundTrip) {
    // Each listed code survives TypeName followed by TypeFromName.
    for (int code : {0, 4, 7, 13, 18, 19, 20, 26, 27, 100})
        EXPECT_EQ(pf::TypeFromName(pf::TypeName(code)), code);
    // A code written as decimal text is accepted for "25", but "28" and an unknown name both give
    // -1.
    EXPECT_EQ(pf::TypeFromName("25"), 25);
    EXPECT_EQ(pf::TypeFromName("28"), -1);
    EXPECT_EQ(pf::TypeFromName("float32"), -1);
}

// The check is not symmetric: WireCompatible(100, 18) holds but (18, 100) does not, and a second
// argument of 0 accepts any first.
TEST(TypeNames, WireCompatibility) {
    EXPECT_TRUE(pf::WireCompatible(7, 7));
    EXPECT_FALSE(pf::WireCompatible(7, 9));
    EXPECT_TRUE(pf::WireCompatible(100, 18)) << "a pointer input takes any object pointer";
    EXPECT_FALSE(pf::WireCompatible(18, 100));
    EXPECT_TRUE(pf::WireCompatible(25, 0)) << "a type-0 input takes anything";
}

} // namespace

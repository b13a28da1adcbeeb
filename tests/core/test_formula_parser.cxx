// The expression language: compilation errors with their positions, the formula slot's eval(),
// added functions, and column evaluation, which must give exactly what row-by-row evaluation gives.
#include <pulseflow/formula/formulaParser.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Variables are bound by address, so changing x and y and calling eval() again uses the new
// values. With 3 and 4 the result is sqrt(25) + 1 + min(3, 4, 1) = 7.
TEST(FormulaParser, EvaluatesWithBoundVariables) {
    double x = 3, y = 4;
    formulaParser f("sqrt(x^2 + y^2) + (x < y) + min(x, y, 1)");
    ASSERT_TRUE(f.DefineVariable("x", &x));
    ASSERT_TRUE(f.DefineVariable("y", &y));
    ASSERT_TRUE(f.eval()) << f.text;
    EXPECT_DOUBLE_EQ(f.value(), 5 + 1 + 1);
    x = 6, y = 8;
    ASSERT_TRUE(f.eval());
    EXPECT_DOUBLE_EQ(f.value(), 10 + 1 + 1);
}

// A default-constructed parser evaluates successfully and leaves `text` empty; `text` is where
// error messages go.
TEST(FormulaParser, AnEmptyFormulaNeverFails) {
    formulaParser f;
    EXPECT_TRUE(f.eval());
    EXPECT_TRUE(f.text.empty());
}

struct ErrorCase {
    const char* expression;
    int position;         ///< where the parser says the error is
    const char* contains; ///< part of its message
    // Prints the expression quoted and escaped, so gtest's output shows control characters and
    // quotes readably.
    friend void PrintTo(const ErrorCase& c, std::ostream* os) {
        *os << testing::PrintToString(std::string(c.expression));
    }
};

class FormulaErrors : public testing::TestWithParam<ErrorCase> {};

// Compile() and eval() must fail together. ErrorPosition counts characters from 0, so in "x * * 2"
// the second '*' is at 4, and in "(x + 1" the error is at the end, 6.
TEST_P(FormulaErrors, FailWithTheParsersTextAndPosition) {
    const ErrorCase& c = GetParam();
    double x = 0;
    formulaParser f(c.expression);
    f.DefineVariable("x", &x);
    EXPECT_FALSE(f.Compile());
    EXPECT_FALSE(f.eval()) << "eval() must fail as Compile() did";
    EXPECT_NE(f.text.find(c.contains), std::string::npos) << f.text;
    EXPECT_EQ(f.ErrorPosition(), c.position) << f.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormulaErrors,
                         testing::Values(ErrorCase{"x * * 2", 4, "Unexpected operator"},
                                         ErrorCase{"unknown + 1", 0, "unknown"},
                                         ErrorCase{"(x + 1", 6, "parenthesis"},
                                         ErrorCase{"sqrt(x, 2)", 9, "Too many"},
                                         ErrorCase{"\"a.csv\"", 7, "Strings"}, ErrorCase{"x + ", 4, "end"},
                                         ErrorCase{"x = 3", 2, "compare with \"==\""},
                                         ErrorCase{"x >= 1 && x = 3", 12, "Unexpected operator \"=\""}));

TEST(FormulaParser, RefusesControlCharacters) {
    // The explicit length 10 keeps the embedded zero bytes, where a plain char* would stop at the
    // first one. The error lies at index 1, the first zero, while the tab in the second formula is
    // accepted as a blank.
    formulaParser f(std::string("1\0\0Xp + 2", 10));
    f.AcceptUnknownNames(true);
    EXPECT_FALSE(f.Compile());
    EXPECT_EQ(f.ErrorPosition(), 1);
    EXPECT_EQ(f.text, "control character 0 in the expression");
    formulaParser tab("1 +\t2");
    EXPECT_TRUE(tab.eval()) << tab.text;
    EXPECT_EQ(tab.value(), 3);
}

TEST(FormulaParser, ANumberItCannotReadIsNoName) {
    // "2E" has an exponent marker but no digits; its position, 4, is where the token starts.
    formulaParser f("1 + 2E");
    f.AcceptUnknownNames(true);
    EXPECT_FALSE(f.Compile());
    EXPECT_EQ(f.text, "\"2E\" is neither a number nor a name");
    EXPECT_EQ(f.ErrorPosition(), 4);
}

TEST(FormulaParser, RefusesAnExpressionOfSeveralValues) {
    // A top-level comma yields two values, and the message reports their count.
    formulaParser f("1, 2");
    EXPECT_FALSE(f.Compile());
    EXPECT_NE(f.text.find("gives 2"), std::string::npos) << f.text;
}

TEST(FormulaParser, UnknownNamesBecomeVariablesWhenAccepted) {
    formulaParser f("ADCValue * gain + offset");
    f.AcceptUnknownNames(true);
    ASSERT_TRUE(f.Compile()) << f.text;
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"ADCValue", "gain", "offset"}));
}

// A name with a blank is refused and leaves a message in `text`. The function is refused because
// its minimum of 3 arguments exceeds its maximum of 2.
TEST(FormulaParser, RefusesNamesTheLanguageCannotTake) {
    formulaParser f("1");
    double v = 0;
    EXPECT_FALSE(f.DefineVariable("two words", &v));
    EXPECT_FALSE(f.text.empty());
    EXPECT_FALSE(f.DefineFunction({"f", 3, 2, [](void*, const double*, int) { return 0.0; }}));
}

// ---- column evaluation ----

/// Evaluates `expression` over columns a, b (vectors) and s (a scalar), once by columns and once row
/// by row through eval(), and compares every result bit for bit (NaN equals NaN).
void ExpectColumnsMatchRows(const std::string& expression,
                            const std::vector<FormulaFunction>& functions = {}) {
    SCOPED_TRACE(expression);
    // A fixed seed makes every run use the same rows, so failures repeat.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> any(-50, 50);
    const std::size_t rows = 257;
    std::vector<double> a(rows), b(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        // Every fifth value of a is a whole number, so floor, fmod, % and == see integers. Every
        // seventh value of b equals a, so == and != reach both outcomes.
        a[i] = i % 5 == 0 ? std::round(any(rng)) : any(rng);
        b[i] = i % 7 == 0 ? a[i] : any(rng);
    }
    // Rows 3, 4 and 5 plant NaN, infinity and a zero divisor.
    a[3] = std::numeric_limits<double>::quiet_NaN();
    b[4] = std::numeric_limits<double>::infinity();
    b[5] = 0;
    double s = 2.5;

    formulaParser columns(expression);
    columns.AcceptUnknownNames(true);
    for (const FormulaFunction& f : functions) ASSERT_TRUE(columns.DefineFunction(f));
    ASSERT_TRUE(columns.Compile()) << columns.text;
    std::vector<FormulaColumn> in;
    // The inputs follow the order of Names(). The names a and b get their columns; any other name
    // gets the scalar s, flagged true so that a single value serves every row.
    for (const std::string& name : columns.Names()) {
        if (name == "a")
            in.push_back({a.data()});
        else if (name == "b")
            in.push_back({b.data()});
        else
            in.push_back({&s, true});
    }
    // Filled with -1 so that a row the columns pass fails to write keeps a sentinel, not a
    // leftover value.
    std::vector<double> out(rows, -1);
    ASSERT_TRUE(columns.EvaluateColumns(in.data(), rows, out.data())) << columns.text;

    // The row-by-row parser reads x, y and z by address, so the loop below copies each row into
    // them before calling eval().
    double x = 0, y = 0, z = s;
    formulaParser one(expression);
    one.DefineVariable("a", &x);
    one.DefineVariable("b", &y);
    one.DefineVariable("s", &z);
    for (const FormulaFunction& f : functions) one.DefineFunction(f);
    for (std::size_t i = 0; i < rows; ++i) {
        x = a[i];
        y = b[i];
        ASSERT_TRUE(one.eval()) << one.text;
        const double want = one.value();
        // memcmp compares bits, so +0 against -0 or a last-bit rounding difference fails. Any two
        // NaNs are accepted whatever their payload.
        EXPECT_TRUE(std::memcmp(&want, &out[i], sizeof want) == 0 || (std::isnan(want) && std::isnan(out[i])))
            << "row " << i << ": " << out[i] << " instead of " << want;
    }
}

class ColumnsMatchRows : public testing::TestWithParam<const char*> {};

TEST_P(ColumnsMatchRows, BitForBit) {
    ExpectColumnsMatchRows(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, ColumnsMatchRows,
    testing::Values("a", "s", "3", "a * 0.5 + 3", "a*2", "2*a+s", "a^2", "a^3 + b^4", "a / b", "-a", "a - -b",
                    "a <= b", "a >= s", "a != b", "a == b", "a < 1", "a > b", "a > 1 && b < 3",
                    "a > 1 || b < 3", "a && b", "a || 0", "sqrt(abs(a)) * sin(b)", "min(a, b, s)",
                    "max(a, 1)", "sum(a, b, s, 1)", "avg(a, b)", "a^b", "s^2 + s", "atan2(a, b)",
                    "exp(-a) + ln(abs(b)) + log10(abs(a)) + rint(a) + sign(b)", "(a > 0 ? a : b) + 1",
                    "a > b ? (a > 0 ? a : -a) : s", "_pi * a + _e",
                    "floor(a) + ceil(b) + round(s) + fmod(a, 3) + hypot(a, b)", "a % 4 * 2", "-a % b"));

// A ternary makes Columnar() false, so the whole expression is then evaluated row by row.
TEST(FormulaColumns, TernaryExpressionsAreEvaluatedRowByRow) {
    formulaParser f("a > 0 ? a : 0");
    f.AcceptUnknownNames(true);
    ASSERT_TRUE(f.Compile());
    EXPECT_FALSE(f.Columnar());
    formulaParser g("a * 2");
    g.AcceptUnknownNames(true);
    ASSERT_TRUE(g.Compile());
    EXPECT_TRUE(g.Columnar());
}

/// An added function: a linear map whose parameters come with it.
struct Line {
    double gain, offset;
    int columnCalls = 0;
};

// `data` is the Line given as the last field of the FormulaFunction, which carries the gain and
// offset.
double LineRow(void* data, const double* args, int) {
    const auto* l = static_cast<const Line*>(data);
    return args[0] * l->gain + args[1] + l->offset;
}

// A scalar argument gives one value for every row. columnCalls counts the calls so the test can
// prove that the column form ran.
void LineColumn(void* data, const FormulaColumn* args, int, std::size_t rows, double* out) {
    auto* l = static_cast<Line*>(data);
    ++l->columnCalls;
    for (std::size_t i = 0; i < rows; ++i) {
        const double x = args[0].scalar ? *args[0].data : args[0].data[i];
        const double y = args[1].scalar ? *args[1].data : args[1].data[i];
        out[i] = x * l->gain + y + l->offset;
    }
}

TEST(FormulaColumns, AddedFunctionsRunOnWholeColumns) {
    Line line{2, 1};
    // The fields are the name, the minimum and maximum argument counts, the row form, the column
    // form and the data. With s = 2.5, line(s, 1) = 2.5 * 2 + 1 + 1 = 7.
    std::vector<FormulaFunction> fs{{"line", 2, 2, &LineRow, &LineColumn, &line}};
    ExpectColumnsMatchRows("line(a, b) + line(s, 1)", fs);
    // Here the ternary forces row-by-row evaluation, so this line checks the row form against
    // itself through the same path.
    ExpectColumnsMatchRows("a > 0 ? line(a, s) : 0", fs);
    EXPECT_GT(line.columnCalls, 0);
}

TEST(FormulaColumns, AddedFunctionsWithoutAColumnFormAreCalledPerRow) {
    Line line{3, -1};
    // With no column form, column evaluation must call LineRow for each row and still match.
    ExpectColumnsMatchRows("line(b, a) * 2", {{"line", 2, 2, &LineRow, nullptr, &line}});
}

TEST(FormulaColumns, ScalarsOnlyGiveOneValueInEveryRow) {
    formulaParser f("s * 2 + 1");
    f.AcceptUnknownNames(true);
    ASSERT_TRUE(f.Compile());
    double s = 4;
    FormulaColumn c{&s, true};
    std::vector<double> out(5);
    ASSERT_TRUE(f.EvaluateColumns(&c, out.size(), out.data()));
    // 4 * 2 + 1 = 9 in each of the 5 rows.
    EXPECT_EQ(out, std::vector<double>(5, 9));
}

TEST(FormulaColumns, ANotCompiledExpressionFails) {
    formulaParser f("a + ");
    std::vector<double> out(1);
    // The broken expression fails to compile, so the null column pointer is never read and a
    // message is left in `text`.
    EXPECT_FALSE(f.EvaluateColumns(nullptr, 1, out.data()));
    EXPECT_FALSE(f.text.empty());
}

/// A function of any number of arguments: their sum, times the count.
double Weighted(void*, const double* args, int count) {
    double s = 0;
    for (int i = 0; i < count; ++i) s += args[i];
    return s * count;
}

TEST(FormulaColumns, VariadicAddedFunctionsMatchRows) {
    ExpectColumnsMatchRows("weighted(a) + weighted(a, b, s)", {{"weighted", 1, 9, &Weighted}});
}

TEST(FormulaCalls, NameEachCallWithItsConstantArguments) {
    // Calls() lists the inner weighted(b, 5) first, then the outer call, then the call inside the
    // ternary branch. A constant argument gives its value; a variable or a nested call gives
    // nullopt.
    formulaParser f("weighted(2, a, weighted(b, 5)) + (a > 0 ? weighted(7) : 1)");
    f.AcceptUnknownNames(true);
    ASSERT_TRUE(f.DefineFunction({"weighted", 1, 9, &Weighted}));
    ASSERT_TRUE(f.Compile()) << f.text;
    const std::vector<FormulaCall> calls = f.Calls();
    ASSERT_EQ(calls.size(), 3u);
    using A = std::vector<std::optional<double>>;
    EXPECT_EQ(calls[0].arguments, (A{std::nullopt, 5.0}));
    EXPECT_EQ(calls[1].arguments, (A{2.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(calls[2].arguments, (A{7.0}));
    EXPECT_EQ(calls[0].function->name, "weighted");
}

} // namespace

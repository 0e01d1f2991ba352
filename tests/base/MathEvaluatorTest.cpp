/*
 * Checks the expression evaluator in its two steps: Parse turns a text into a stored program, and
 * Evaluate runs that program, folding constant parts unless told not to. Tables fix the accepted
 * grammar, the refused texts and the nesting limit. The last tests keep one evaluator across calls
 * to watch its program size, its variables and its own definitions.
 */
#include "components/generic/MathEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

// The value of the text, or nothing when it does not parse.
std::optional<double> Evaluate(const std::string& text) {
    MathEvaluator evaluator;
    if (!evaluator.Parse(text))
        return std::nullopt;
    double value = 0.0;
    if (!evaluator.Evaluate(value))
        return std::nullopt;
    return value;
}

TEST(MathEvaluator, EvaluatesOperatorsFunctionsAndConstants) {
    const double pi = 3.141592653589793;
    struct Case {
        const char* text;
        double expected;
    };
    // Some results differ from common notation. A sign binds tighter than a power, so -2^2 is
    // (-2)^2 = 4, and powers group from the left, so 2^3^2 is 8^2 = 64. The remainder keeps the
    // sign of its left operand. Names ignore case but unit suffixes do not: 3m is 0.003 and 3M is
    // 3000000. Hexadecimal numbers too large for 64 bits stay at the 64-bit maximum.
    const Case cases[] = {
        {"2*pi", 6.283185307179586},
        {"2*PI", 6.283185307179586},
        {"e", 2.718281828459045},
        {"-2^2", 4},
        {"2^3^2", 64},
        {"2*-3", -6},
        {"2*+3", 6},
        {"10 % 3", 1},
        {"-7 % 3", -1},
        {"1+2*3-4/2", 5},
        {"(1+2)*3", 9},
        {" ( 1 + 2 ) * 3 ", 9},
        {"5k", 5000},
        {"5 k", 5000},
        {"3m", 0.003},
        {"3M", 3000000},
        {"2 k+1", 2001},
        {"1.5G", 1.5e9},
        {"2E", 2e18},
        {"7P", 7e15},
        {"1T", 1e12},
        {"4a", 4e-18},
        {"4f", 4e-15},
        {"4p", 4e-12},
        {"4n", 4e-9},
        {"4\xB5", 4e-6},
        {"1e3", 1000},
        {".5", 0.5},
        {"0x1F", 31},
        {"$1F", 31},
        {"0b11111", 31},
        {"0o37", 31},
        {"0xFFFFFFFFFFFFFFFF", 18446744073709551615.0},
        {"0x1FFFFFFFFFFFFFFFF", 18446744073709551615.0},
        {"log(8, 2)", 3},
        {"atan2(1, 1)", pi / 4},
        {"hypot(3,4)", 5},
        {"sign(0)", 0},
        {"sign(-3)", -1},
        {"round(-2.5)", -3},
        {"round(2.5)", 3},
        {"int(-2.5)", -2},
        {"trunc(2.7)", 2},
        {"ceil(1.2)", 2},
        {"floor(-1.2)", -2},
        {"abs(-4)", 4},
        {"sqrt(16)", 4},
        {"pow(2, 10)", 1024},
        {"max(1,2)", 2},
        {"min(1,2)", 1},
        {"MAX (3, 2) + 1", 4},
        {"deg(pi)", 180},
        {"rad(180)", pi},
        {"log2(8)", 3},
        {"log10(1000)", 3},
        {"ln(e)", 1},
        {"exp(0)", 1},
        {"cos(0)", 1},
    };
    for (const Case& c : cases) {
        const std::optional<double> value = Evaluate(c.text);
        // The value is dereferenced next, so an empty result must end the test here.
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*value, c.expected) << c.text;
    }
}

TEST(MathEvaluator, RefusesTextsThatAreNotOneExpression) {
    // Blanks matter around a suffix: "2 k+1" parses in the table above, but "2k + 1" is refused,
    // and so is "0x10 + 1". A function needs its parentheses and exact argument count, and a
    // constant takes none.
    for (const char* text : {"", " ", "max(1,2,3)", "max(1)", "sin x", "pi(1)", "2e", "2k + 1", "0x10 + 1", "(1",
                             "1)", "1 2", "nosuch", "nosuch(1)", "1 +", "*2", "#", "1,2", "2 pi", "0X1F", "abs()",
                             "sin", "1 ? 2"}) {
        MathEvaluator evaluator;
        EXPECT_FALSE(evaluator.Parse(text)) << text;
        double value = 1.0;
        // After a refused text there is nothing to run, so Evaluate must fail as well.
        EXPECT_FALSE(evaluator.Evaluate(value)) << text;
    }
    MathEvaluator evaluator;
    // The explicit length keeps the zero byte in the string; without it the text would be a plain
    // "1", which parses.
    EXPECT_FALSE(evaluator.Parse(std::string("1\0", 2)));
}

TEST(MathEvaluator, InvalidArithmeticGivesInfinitiesAndNan) {
    EXPECT_EQ(Evaluate("1/0"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Evaluate("-1/0"), -std::numeric_limits<double>::infinity());
    // Dereferencing relies on Evaluate reporting success: NaN is an ordinary result here, not an
    // error.
    EXPECT_TRUE(std::isnan(*Evaluate("0/0")));
    EXPECT_TRUE(std::isnan(*Evaluate("sqrt(-1)")));
    EXPECT_TRUE(std::isnan(*Evaluate("5 % 0")));
}

TEST(MathEvaluator, NestingIsBounded) {
    // Builds depth openings, a 1 and depth closings: depth 2 with "abs(" gives "abs(abs(1))".
    // Signs pass an empty closing.
    const auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += "1";
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    struct Case {
        int depth;
        const char* open;
        const char* close;
        bool parses;
    };
    const int limit = MathEvaluator::kMaxNesting;
    // Parentheses, signs and calls each count towards the limit, which is itself still allowed.
    // The huge depths must be refused without following the nesting down, which could exhaust the
    // stack.
    const Case cases[] = {
        {limit, "(", ")", true},
        {limit + 1, "(", ")", false},
        {300, "(", ")", false},
        {100000, "(", ")", false},
        {limit, "-", "", true},
        {limit + 1, "-", "", false},
        {100000, "-", "", false},
        {100000, "+", "", false},
        {limit, "abs(", ")", true},
        {limit + 1, "abs(", ")", false},
        {100000, "abs(", ")", false},
    };
    for (const Case& c : cases) {
        MathEvaluator evaluator;
        EXPECT_EQ(evaluator.Parse(nested(c.depth, c.open, c.close)), c.parses) << c.depth << ' ' << c.open;
    }
    // Minus signs cancel in pairs, so 1.0 holds only while kMaxNesting is even; an odd limit would
    // give -1.
    EXPECT_EQ(Evaluate(nested(limit, "-", "")), 1.0);
}

TEST(MathEvaluator, FoldsConstantsOnTheFirstEvaluation) {
    MathEvaluator evaluator;
    ASSERT_TRUE(evaluator.Parse("2*3+max(1, 4)"));
    // Four numbers and three operations (the product, max and the sum) make seven entries.
    EXPECT_EQ(evaluator.ProgramSize(), 7u);
    double value = 0.0;
    // Passing true leaves the program unfolded, so it still has seven entries; the default call
    // below reduces it to the single value 10.
    ASSERT_TRUE(evaluator.Evaluate(value, true));
    EXPECT_EQ(value, 10.0);
    EXPECT_EQ(evaluator.ProgramSize(), 7u);
    ASSERT_TRUE(evaluator.Evaluate(value));
    EXPECT_EQ(value, 10.0);
    EXPECT_EQ(evaluator.ProgramSize(), 1u);
    ASSERT_TRUE(evaluator.Evaluate(value));
    EXPECT_EQ(value, 10.0);
}

TEST(MathEvaluator, VariablesAreReadAtEachEvaluationAndNeverFolded) {
    double x = 2.0;
    MathEvaluator evaluator;
    // The evaluator keeps the address, so x must outlive it, and a later change to x takes effect
    // without parsing again. The name has to be defined before Parse, which refuses unknown names.
    evaluator.DefineVariable("X", &x);
    ASSERT_TRUE(evaluator.Parse("x*(1+2)"));
    double value = 0.0;
    ASSERT_TRUE(evaluator.Evaluate(value));
    EXPECT_EQ(value, 6.0);
    // 1+2 folded, the product with x not.
    EXPECT_EQ(evaluator.ProgramSize(), 3u);
    x = 5.0;
    ASSERT_TRUE(evaluator.Evaluate(value));
    EXPECT_EQ(value, 15.0);
}

TEST(MathEvaluator, DefinitionsAreStoredLowerCasedAndResetDropsThem) {
    MathEvaluator evaluator;
    evaluator.DefineConstant("Answer", 42.0);
    // The function receives the pointer to the top value and overwrites its argument with the
    // result.
    evaluator.DefineFunction("Twice", {[](double*& top) { *top *= 2; }, 1, true});
    ASSERT_TRUE(evaluator.Parse("TWICE(answer)"));
    double value = 0.0;
    ASSERT_TRUE(evaluator.Evaluate(value));
    EXPECT_EQ(value, 84.0);
    // A definition replaces the built-in constant of the same name until Reset, after which pi
    // still parses but answer is unknown.
    evaluator.DefineConstant("pi", 3.0);
    ASSERT_TRUE(evaluator.Parse("pi"));
    ASSERT_TRUE(evaluator.Evaluate(value));
    EXPECT_EQ(value, 3.0);
    evaluator.Reset();
    EXPECT_FALSE(evaluator.Parse("answer"));
    EXPECT_TRUE(evaluator.Parse("pi"));
}

}  // namespace

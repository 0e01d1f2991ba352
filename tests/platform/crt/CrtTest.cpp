/*
 * Pins down the behaviour of the project's C runtime functions: random numbers, time, number
 * parsing, conversions, wrapping arithmetic and printf formatting. Most tests walk a table of
 * inputs and exact results, with edge cases spelled out. The random and format tests also compare
 * with Python models, run through RunPython, whose printed lines are parsed here. For the format
 * model each line passes through FromHex and ParseOracleArg into typed arguments, which
 * PackOracleArgs hands to the formatter's inner entry points. Everything runs under a
 * decimal-comma locale, so a function that consulted it would give itself away.
 */
#include "platform/crt/Crt.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace {

// The tests run under a decimal-comma locale (LC_ALL from the test's
// environment) to show that nothing here reads it.
const bool g_localeApplied = std::setlocale(LC_ALL, "") != nullptr;

// The result of CaptureCommand is dropped, so a script that fails shows up only as missing or
// short output. A test that loops over the output should therefore also check how much it read.
std::string RunPython(const std::string& script, const std::string& arguments) {
    std::string output;
    CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/" + script).string() + " " + arguments, output);
    return output;
}

// Guards the other tests: under a decimal-point locale they could pass without showing that the
// locale is ignored.
TEST(CrtLocale, TestsRunUnderDecimalCommaLocale) {
    ASSERT_TRUE(g_localeApplied) << "locale de_DE.UTF-8 missing (scripts/install-deps generates it)";
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

TEST(CrtRandom, SequenceAfterSeedOne) {
    CrtSrand(1);
    for (int expected : {41, 18467, 6334, 26500, 19169})
        EXPECT_EQ(CrtRand(), expected);
}

TEST(CrtRandom, MatchesPythonModel) {
    for (std::uint32_t seed : {1u, 0u, 12345u, 0xFFFFFFFFu}) {
        // The script takes the seed and the number of draws and prints numbers separated by white
        // space.
        std::istringstream model(RunPython("crt_rand.py", std::to_string(seed) + " 1000"));
        CrtSrand(seed);
        int expected = 0;
        int count = 0;
        while (model >> expected) {
            ASSERT_EQ(CrtRand(), expected) << "seed " << seed << " draw " << count;
            ++count;
        }
        // Without this check, empty output from the model would skip the loop and pass.
        EXPECT_EQ(count, 1000) << "seed " << seed;
    }
}

TEST(CrtRandom, StateIsPerThreadAndStartsAtOne) {
    // Seeding and drawing here moves this thread's state away from the start. The new thread must
    // still draw 41, the first number after seed 1. The join comes before first is read, so the
    // two threads never touch it at once.
    CrtSrand(99);
    CrtRand();
    int first = 0;
    std::thread([&first] { first = CrtRand(); }).join();
    EXPECT_EQ(first, 41);
}

TEST(CrtTime, AnInstalledSourceAnswersUntilTheSystemClockIsRestored) {
    // The value needs 33 bits, so a time cut to 32 bits anywhere on the way would fail.
    SetCrtTimeSource([]() -> std::int64_t { return 0x123456789; });
    EXPECT_EQ(CrtTime(), 0x123456789);
    // Null brings the system clock back, also for tests that run later in this process. The two
    // clock reads below are not simultaneous, so a difference of 2 seconds is allowed.
    SetCrtTimeSource(nullptr);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_LE(std::abs(CrtTime() - now), 2);
}

TEST(CrtParse, AtolSaturatesAndStopsAtFirstNonDigit) {
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    // The parser is decimal only, so "0x10" stops at the x and gives 0. The byte 0xA0 does not
    // count as white space. Its literal is split because a hex escape would otherwise swallow the
    // 5. The smallest value is written as -2147483647 - 1 since 2147483648 does not fit an int
    // literal.
    const Case cases[] = {
        {"2147483648", 2147483647},
        {"-2147483649", -2147483647 - 1},
        {" +12abc", 12},
        {"0x10", 0},
        {"", 0},
        {"\t\n\v\f\r 7", 7},
        {"-0", 0},
        {"99999999999999999999999", 2147483647},
        {"-", 0},
        {"+-1", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"\xA0"
         "5",
         0},
        {"1,5", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CrtAtol(c.text), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(CrtAtoi(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(CrtAtol(nullptr), 0);
}

// No number at all gives nullopt, which is distinct from a parsed 0. A prefix with no digit after
// it still counts as the number 0, from its leading zero.
TEST(CrtParse, ScanHex32WrapsAndTakesThePrefixOnlyBeforeADigit) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> expected;
    };
    // Too many digits keep the low 32 bits, so 123456789 becomes 0x23456789, and a minus negates
    // modulo 2^32, so -A is 0xFFFFFFF6. The last two texts carry an explicit length to hold a nul
    // byte, which neither counts as white space nor continues a number.
    const Case cases[] = {
        {"1f", 0x1Fu},
        {"0x10", 0x10u},
        {"0X1a", 0x1Au},
        {"  -A", 0xFFFFFFF6u},
        {"+ff", 0xFFu},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"123456789", 0x23456789u},
        {"0x", 0u},
        {"0xg", 0u},
        {"-0x", 0u},
        {"\t\n\v\f\r 7", 7u},
        {"12 34", 0x12u},
        {"x1", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"GG", std::nullopt},
        {"+-1", std::nullopt},
        {"\xA0"
         "1",
         std::nullopt},
        {std::string_view("\0"
                          "1",
                          2),
         std::nullopt},
        {std::string_view("1\0"
                          "1",
                          3),
         1u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrtScanHex32(c.text), c.expected) << '"' << c.text << '"';
}

TEST(CrtParse, AtofIsDecimalOnlyAndCorrectlyRounded) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double expected;
    };
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one. The
    // texts that pair many digits with a large exponent check that both are weighed together:
    // forty-odd digits with e-450 still underflow to 0. An exponent without digits, as in "1e+",
    // is left unread.
    const Case cases[] = {
        {"1e400", inf},
        {"-1e400", -inf},
        {"1,5", 1.0},
        {"inf", 0.0},
        {"nan", 0.0},
        {" -2.5e-3x", -0.0025},
        {"0x10", 0.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e", 1.0},
        {"1e+", 1.0},
        {".", 0.0},
        {"", 0.0},
        {"  +3.25", 3.25},
        {"0.1", 0.1},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.7976931348623159e308", inf},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"1e-400", 0.0},
        {"0.000000000000000000000000000001e400", inf},
        {"9007199254740993", 9007199254740992.0},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"100000000000000000000000000000000000000000e-450", 0.0},
    };
    for (const Case& c : cases) {
        const double got = CrtAtof(c.text);
        EXPECT_EQ(got, c.expected) << '"' << c.text << '"';
        // 0.0 and -0.0 compare equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << '"' << c.text << '"';
    }
    EXPECT_TRUE(std::signbit(CrtAtof("-1e-400")));
    EXPECT_EQ(CrtAtof(nullptr), 0.0);
}

TEST(CrtParse, StrtodReportsWhereTheNumberEnds) {
    struct Case {
        const char* text;
        double value;
        std::ptrdiff_t used;
    };
    // The count includes leading white space, so " -2.5e-3x" uses 8 characters. When no number is
    // found, the end goes back to the very start and not to where the spaces stop, as "  -" shows
    // with 0.
    const Case cases[] = {
        {" -2.5e-3x", -0.0025, 8},
        {"12abc", 12.0, 2},
        {"1e+x", 1.0, 1},
        {"abc", 0.0, 0},
        {"  -", 0.0, 0},
        {"0x1p3", 0.0, 1},
        {"3.", 3.0, 2},
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(CrtStrtod(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.used) << c.text;
    }
}

TEST(CrtParse, StrtoullReadsItsBaseAndSaturates) {
    struct Case {
        const char* text;
        int base;
        std::uint64_t value;
        std::ptrdiff_t used;
    };
    // Digits are read up to the first one the base does not have: "1012" in base 2 stops after
    // 101, which is 5. A minus wraps, so "-1" is the largest value, but an overflowing number
    // saturates and is not negated afterwards. All its digits are still consumed, 18 characters
    // with the sign. Base 1 is refused with nothing used.
    const Case cases[] = {
        {"1F", 16, 31, 2},
        {"1fz", 16, 31, 2},
        {"0x1F", 16, 31, 4},
        {"0xg", 16, 0, 1},
        {"11111", 2, 31, 5},
        {"1012", 2, 5, 3},
        {"37", 8, 31, 2},
        {"8", 8, 0, 0},
        {"  +17", 8, 15, 5},
        {"-1", 16, 0xFFFFFFFFFFFFFFFF, 2},
        {"FFFFFFFFFFFFFFFF", 16, 0xFFFFFFFFFFFFFFFF, 16},
        {"10000000000000000", 16, 0xFFFFFFFFFFFFFFFF, 17},
        {"-10000000000000000", 16, 0xFFFFFFFFFFFFFFFF, 18},
        {"", 16, 0, 0},
        {"-", 2, 0, 0},
        {"z", 36, 35, 1},
        {"1", 1, 0, 0},
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(CrtStrtoull(c.text, &end, c.base), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.used) << c.text;
    }
    // Both the text and the end pointer may be null.
    EXPECT_EQ(CrtStrtoull(nullptr, nullptr, 16), 0u);
}

TEST(CrtArithmetic, FloatToIntGivesIndefiniteOutOfRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Out of range, infinite and NaN inputs all give the smallest integer.
    for (double value : {nan, inf, -inf, 2147483648.0, -2147483649.0, 1e300}) {
        EXPECT_EQ(DoubleToInt32(value), -2147483647 - 1) << value;
        // As a float, -2147483649.0 becomes -2147483648, which is in range, so here the same
        // answer is an ordinary conversion.
        EXPECT_EQ(FloatToInt32(static_cast<float>(value)), -2147483647 - 1) << value;
        EXPECT_EQ(DoubleToInt32Rounded(value), -2147483647 - 1) << value;
    }
    struct Case {
        double value;
        std::int32_t truncated;
        std::int32_t rounded;
    };
    // Rounding sends halves to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The range is
    // judged after rounding, so 2147483647.9 truncates to a valid value but rounds to 2^31 and
    // becomes the smallest integer.
    const Case cases[] = {
        {2.5, 2, 2},
        {3.5, 3, 4},
        {-2.5, -2, -2},
        {-3.5, -3, -4},
        {2.6, 2, 3},
        {-0.4, 0, 0},
        {2147483647.9, 2147483647, -2147483647 - 1},
        {-2147483648.9, -2147483647 - 1, -2147483647 - 1},
        {2147483647.4, 2147483647, 2147483647},
        {0.5, 0, 0},
        {1.5, 1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DoubleToInt32(c.value), c.truncated) << c.value;
        EXPECT_EQ(DoubleToInt32Rounded(c.value), c.rounded) << c.value;
    }
    // This is the largest float below 2^31; the next one up is already out of range.
    EXPECT_EQ(FloatToInt32(2147483520.0f), 2147483520);
    // 2^63 is out of range while -2^63 is a valid value, yet both give the same result, so a
    // caller cannot tell them apart.
    EXPECT_EQ(DoubleToInt64(9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(DoubleToInt64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
}

TEST(CrtArithmetic, WrappingAndSafeDivision) {
    constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
    // Results are taken modulo 2^32 or 2^64: 65536 * 65536 is 2^32 and leaves 0, and twice the
    // largest int is 2^32 - 2, read as -2. Negating the smallest value returns it unchanged.
    EXPECT_EQ(WrappingAdd(max32, 1), min32);
    EXPECT_EQ(WrappingSub(min32, 1), max32);
    EXPECT_EQ(WrappingMul(65536, 65536), 0);
    EXPECT_EQ(WrappingMul(max32, 2), -2);
    EXPECT_EQ(WrappingNeg(min32), min32);
    EXPECT_EQ(WrappingAdd(std::numeric_limits<std::int64_t>::max(), std::int64_t{1}), min64);
    EXPECT_EQ(WrappingNeg(min64), min64);

    struct Case {
        std::int32_t a, b, quotient, remainder;
    };
    // Division by zero gives 0 for both results, and the smallest value divided by -1 wraps to
    // itself. Otherwise the quotient is cut towards zero and the remainder takes the sign of the
    // dividend: -7 / 2 is -3, remainder -1.
    const Case cases[] = {
        {7, 0, 0, 0},
        {min32, -1, min32, 0},
        {7, -2, -3, 1},
        {-7, 2, -3, -1},
        {min32, 1, min32, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeDivide(c.a, c.b), c.quotient) << c.a << " / " << c.b;
        EXPECT_EQ(SafeRemainder(c.a, c.b), c.remainder) << c.a << " % " << c.b;
    }
    EXPECT_EQ(SafeDivide(min64, std::int64_t{-1}), min64);
    EXPECT_EQ(SafeRemainder(min64, std::int64_t{-1}), 0);
    EXPECT_EQ(SafeDivide(std::int64_t{5}, std::int64_t{0}), 0);
}

TEST(CrtFormat, RuntimeExponentsAndMissingArguments) {
    // Exponents have at least three digits, where the C standard asks for two.
    EXPECT_EQ(CrtFormat("%g", 1e20), "1e+020");
    EXPECT_EQ(CrtFormat("%g", 1e-5), "1e-005");
    EXPECT_EQ(CrtFormat("%.05e", 12345.678), "1.23457e+004");
    EXPECT_EQ(CrtFormat("%10.2e", 1.5), " 1.50e+000");
    // A conversion with no argument left prints nothing, while the text around it stays.
    EXPECT_EQ(CrtFormat("%d %d", 5), "5 ");
    EXPECT_EQ(CrtFormat("%f", 1.5), "1.500000");
    EXPECT_EQ(CrtFormat("%g", 1e300 * 1e300), "inf");
    EXPECT_EQ(CrtFormat("%f", -1e300 * 1e300), "-inf");
    EXPECT_EQ(CrtFormat("%g", std::nan("")), "nan");
    EXPECT_EQ(CrtFormat("%e", 1e-300), "1.000000e-300");
    EXPECT_EQ(CrtFormat("%.8g", 0.1f), "0.1");
    EXPECT_EQ(CrtFormat("no conversions"), "no conversions");
    EXPECT_EQ(CrtFormat("%s %d %f %p"), "   ");
    EXPECT_EQ(CrtFormat(nullptr, 1), "");
}

TEST(CrtFormat, PercentNWritesNothingAndUsesItsArgument) {
    int count = 77;
    // The pointer is consumed though nothing is written through it. If it were not, %d would
    // receive the pointer in place of 5.
    EXPECT_EQ(CrtFormat("ab%n|%d", &count, 5), "ab|5");
    EXPECT_EQ(count, 77);
    EXPECT_EQ(CrtFormat("%n%n%n"), "");
}

// Widths above the bound empty the whole result before anything is padded;
// everything else follows the unbounded rules.
TEST(CrtFormat, BoundedWidthEmptiesTheWholeResult) {
    struct Case {
        const char* format;
        std::string expected;
    };
    // A width equal to the bound is still allowed; one more empties the result, including text
    // that came before it. This holds for %5000% and for a conversion that is cut off as well.
    // Precision is not held to this bound but capped at 512, hence 511 zeros and a 7. In "%%5000d"
    // the width is plain text after an escaped percent.
    const Case cases[] = {
        {"%4096d|", std::string(4095, ' ') + "7|"},
        {"%4097d|", ""},
        {"a%2147483647db", ""},
        {"%99999999999999d", ""},
        {"%*d", ""},
        {"%-*d", ""},
        {"%.5000d", std::string(512 - 1, '0') + "7"},
        {"%d %5000d", ""},
        {"%5000%", ""},
        {"%5000", ""},
        {"%%5000d", "%5000d"},
        {"%03d", "007"},
    };
    for (const Case& c : cases) {
        // Formats with a star take their width from the first argument, so they need an extra one
        // ahead of the 7.
        if (std::string(c.format).find('*') != std::string::npos)
            EXPECT_EQ(CrtFormatBounded(4096, c.format, 1000000000, 7), c.expected) << c.format;
        else
            EXPECT_EQ(CrtFormatBounded(4096, c.format, 7), c.expected) << c.format;
    }
    // A negative star width means left-justified, and its size is what counts against the bound:
    // -4096 passes and -4097 does not.
    EXPECT_EQ(CrtFormatBounded(4096, "%-*d|", -4096, 7), "7" + std::string(4095, ' ') + "|");
    EXPECT_EQ(CrtFormatBounded(4096, "%*d", -4097, 7), "");
    // The size of INT32_MIN does not fit an int32, so this catches a bound check that negates the
    // width in 32 bits.
    EXPECT_EQ(CrtFormatBounded(4096, "%*d", INT32_MIN, 7), "");
    EXPECT_EQ(CrtFormatBounded(4096, "%*d", 1e9), "");
    // The result is empty here because the value is missing. With a value, as on the next line,
    // the huge precision is capped: "1." plus 512 digits.
    EXPECT_EQ(CrtFormatBounded(4096, "%.*f", 1e9), "");
    EXPECT_EQ(CrtFormatBounded(4096, "%.*f", 1e9, 1.0).size(), 2u + 512u);
    // With a bound of 0 an explicit width is refused, but a conversion without one still prints.
    EXPECT_EQ(CrtFormatBounded(0, "%1d", 7), "");
    EXPECT_EQ(CrtFormatBounded(0, "%d", 7), "7");
    // Unbounded, the same width pads.
    EXPECT_EQ(CrtFormat("%4097d", 7).size(), 4097u);
}

// A type with GetString, as the string class has.
struct TextWithGetString {
    const char* GetString() const { return "wrapped"; }
};

// Offers its text only through an implicit conversion, the other way a string-like argument can
// arrive.
struct TextWithConversion {
    operator const char*() const { return "converted"; }
};

// A scoped enum does not turn into an int by itself, so the formatter has to convert it.
enum class Colour { Red = 3 };

TEST(CrtFormat, ArgumentKinds) {
    const char* nothing = nullptr;
    char buffer[] = "mutable";
    EXPECT_EQ(CrtFormat("%s|%s|%s", TextWithGetString{}, TextWithConversion{}, std::string("std")),
              "wrapped|converted|std");
    // A null string prints as (null), and precision cuts that text like any other, leaving (nu.
    EXPECT_EQ(CrtFormat("%s|%.3s|%s", nothing, nothing, buffer), "(null)|(nu|mutable");
    EXPECT_EQ(CrtFormat("%s", std::string_view("view")), "view");
    // The text ends at the first nul byte, even when the string knows a greater length.
    EXPECT_EQ(CrtFormat("%s", std::string("a\0b", 3)), "a");
    EXPECT_EQ(CrtFormat("%d %u %d %c", true, static_cast<unsigned char>(200), Colour::Red, 'x'), "1 200 3 x");
    EXPECT_EQ(CrtFormat("%d", -5LL), "-5");
    // The size in the format decides how many bits are used, not the argument's type: an int -5 is
    // sign-extended for %lld, while %ld keeps the low 32 bits, so 0x100000005 prints as 5.
    EXPECT_EQ(CrtFormat("%lld %I64d", -5, -5), "-5 -5");
    EXPECT_EQ(CrtFormat("%ld", 0x100000005LL), "5");
    EXPECT_EQ(CrtFormat("%hhd %hd %hu", 255, 65535, -1), "-1 -1 65535");
    EXPECT_EQ(CrtFormat("%x %llx", -1, -1), "ffffffff ffffffffffffffff");
    // A pointer of the build: 16 digits, 8 in the 32-bit build.
    const std::size_t pointerDigits = sizeof(void*) * 2;
    EXPECT_EQ(CrtFormat("%p", reinterpret_cast<void*>(0xABCDEF)), std::string(pointerDigits - 6, '0') + "ABCDEF");
    EXPECT_EQ(CrtFormat("%p", nullptr), std::string(pointerDigits, '0'));
    EXPECT_EQ(CrtFormat("%p", reinterpret_cast<void*>(~std::uintptr_t{0})), std::string(pointerDigits, 'F'));
    // Arguments are converted to what the conversion asks for: 3.99 is truncated for %d and 7
    // becomes 7.0 for %f. The tie 2.25 goes to the even digit, 2.2.
    EXPECT_EQ(CrtFormat("%d|%f|%.1f", 3.99, 7, 2.25f), "3|7.000000|2.2");
    EXPECT_EQ(CrtFormat("%Lf", 0.5L), "0.500000");
    EXPECT_EQ(CrtFormat("%a|%A", 1.5, -0.25), "0x1.8000000000000p+0|-0X1.0000000000000P-2");
    EXPECT_EQ(CrtFormat("%s", 2.5), "2.5");
}

TEST(CrtFormat, WindowsPaddingRules) {
    // The zero flag pads strings and characters too, unless the minus flag is present.
    EXPECT_EQ(CrtFormat("%05s|%-05s|%05c", "ab", "ab", 'z'), "000ab|ab   |0000z");
    EXPECT_EQ(CrtFormat("%#x|%#X|%#o|%#o", 0, 255, 0, 8), "0x0|0XFF|0|010");
    // A precision switches off zero padding for integers, so %05.3d pads 007 with spaces.
    EXPECT_EQ(CrtFormat("%+05d|% d|%-+5d|%05.3d", 42, 42, 42, 7), "+0042| 42|+42  |  007");
    EXPECT_EQ(CrtFormat("%06.2f|%+.0f|%#.0f|%#.0e", -1.5, 2.5, 3.0, 3.0), "-01.50|+2|3.|3.e+000");
    EXPECT_EQ(CrtFormat("%#g|%g|%G", 1.0, 100000.0, 1e-10), "1.00000|100000|1E-010");
    // The three-digit exponent counts towards the width. The text is already 11 characters, so 8
    // adds nothing and 13 adds two zeros after the sign.
    EXPECT_EQ(CrtFormat("%08.3e", -1.5), "-1.500e+000");
    EXPECT_EQ(CrtFormat("%013.3e", -1.5), "-001.500e+000");
    // A negative star width justifies to the left, and a negative star precision counts as none
    // given.
    EXPECT_EQ(CrtFormat("%*d|%-*d|%.*d", -4, 1, 3, 2, -1, 3), "1   |2  |3");
    EXPECT_EQ(CrtFormat("%.0d|%.0x|%5.0d|", 0, 0, 0), "||     |");
    // An unknown conversion prints its letter, and a lone percent at the end prints nothing.
    EXPECT_EQ(CrtFormat("100%%|%5%|%y|%"), "100%|%|y|");
    EXPECT_EQ(CrtFormat("%.1000f", 1.0).size(), 514u);  // precision capped at 512
}

// The typed arguments the oracle file names.
using OracleArg = std::variant<std::int32_t, std::int64_t, std::uint32_t, std::uint64_t, double, std::string>;

// Reads two digits per byte; a leftover single digit is ignored. With the text in hex, tabs,
// newlines and nul bytes in a format cannot upset the table's lines and fields.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Uses from_chars because it ignores the locale, whereas strtod would expect a comma here. It
// takes neither a plus sign nor a 0x prefix, so two characters are skipped after the minus is
// removed. Negating at the end also preserves -0.0.
double ParseHexDouble(std::string text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.erase(0, 1);
    double value = 0.0;
    if (text == "inf")
        value = std::numeric_limits<double>::infinity();
    else if (text == "nan")
        value = std::numeric_limits<double>::quiet_NaN();
    else
        std::from_chars(text.data() + 2, text.data() + text.size(), value, std::chars_format::hex);
    return negative ? -value : value;
}

// The first character names the type, the second is skipped and the value starts at the third. A
// letter without a case of its own is taken as a string in hex.
OracleArg ParseOracleArg(const std::string& field) {
    const std::string value = field.substr(2);
    switch (field[0]) {
        case 'i':
            return static_cast<std::int32_t>(std::stol(value));
        case 'L':
            return static_cast<std::int64_t>(std::stoll(value));
        case 'u':
            return static_cast<std::uint32_t>(std::stoul(value));
        case 'U':
            return static_cast<std::uint64_t>(std::stoull(value));
        case 'd':
            return ParseHexDouble(value);
        default:
            return FromHex(value);
    }
}

// Each argument packed as CrtFormat packs it. Visiting them all at once would
// build CrtFormat for every combination of their types: thousands of copies.
std::vector<crt_detail::FormatArg> PackOracleArgs(const std::vector<OracleArg>& args) {
    // Visiting one argument at a time needs one instance for each of the six types, whatever the
    // number of arguments.
    std::vector<crt_detail::FormatArg> packed;
    for (const OracleArg& arg : args)
        packed.push_back(std::visit([](const auto& a) { return crt_detail::MakeFormatArg(a); }, arg));
    return packed;
}

std::string FormatOracleCase(const std::string& format, const std::vector<OracleArg>& args) {
    return crt_detail::FormatArgs(format.c_str(), PackOracleArgs(args));
}

std::string FormatOracleCaseBounded(int bound, const std::string& format, const std::vector<OracleArg>& args) {
    return crt_detail::FormatArgsBounded(format.c_str(), PackOracleArgs(args), bound);
}

TEST(CrtFormat, AgreesWithPythonPrintfModel) {
    // The model is told the pointer width in bits, since the output of %p depends on it.
    std::istringstream table(RunPython("crt_printf.py", std::to_string(sizeof(void*) * 8)));
    std::string line;
    int cases = 0;
    int failures = 0;
    while (std::getline(table, line)) {
        std::vector<std::string> fields;
        // Splits at tabs and keeps empty fields, so an empty expected text still counts. At the
        // last field tab is npos, and substr stops at the end of the line.
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        ASSERT_GE(fields.size(), 2u) << line;
        std::vector<OracleArg> args;
        // The first field is the format and the last the expected text, so only those between are
        // arguments; two fields mean none.
        for (std::size_t i = 1; i + 1 < fields.size(); ++i)
            args.push_back(ParseOracleArg(fields[i]));
        const std::string format = FromHex(fields.front());
        const std::string expected = FromHex(fields.back());
        const std::string got = FormatOracleCase(format, args);
        ++cases;
        // The failure count rises on each mismatch, but only the first 20 are printed, which keeps
        // a broad breakage readable.
        if (got != expected && ++failures <= 20)
            ADD_FAILURE() << "format \"" << format << "\" " << fields[1] << ": got \"" << got << "\" expected \""
                          << expected << '"';
    }
    // An empty table would otherwise pass without a single comparison.
    EXPECT_GT(cases, 0) << "the oracle printed no cases";
    EXPECT_EQ(failures, 0);
}

// The bounded formatter is the same formatter below its bound, and gives
// nothing above it, on the model's whole table.
TEST(CrtFormat, BoundedAgreesWithThePythonModelBelowTheBound) {
    std::istringstream table(RunPython("crt_printf.py", std::to_string(sizeof(void*) * 8)));
    std::string line;
    int failures = 0;
    while (std::getline(table, line)) {
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        ASSERT_GE(fields.size(), 2u) << line;
        std::vector<OracleArg> args;
        for (std::size_t i = 1; i + 1 < fields.size(); ++i)
            args.push_back(ParseOracleArg(fields[i]));
        const std::string format = FromHex(fields.front());
        const std::string expected = FromHex(fields.back());
        // At 4096 each line must match the model. At 8 an empty result is accepted too, since the
        // line may hold a wider field, but any other difference still fails.
        for (const int bound : {4096, 8}) {
            const std::string got = FormatOracleCaseBounded(bound, format, args);
            if (got != expected && !(got.empty() && bound == 8) && ++failures <= 20)
                ADD_FAILURE() << "bound " << bound << " format \"" << format << "\": got \"" << got << '"';
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace

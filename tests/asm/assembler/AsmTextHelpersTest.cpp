// Register names, memory-operand text and constant text.
#include "asm/assembler/AsmTextHelpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <limits>
#include <random>

namespace {

TEST(AsmTextHelpers, RegisterNamesAndNumbers) {
    EXPECT_EQ(RegisterName(0, AsmRegisterGeneral32), "eax");
    EXPECT_EQ(RegisterName(7, AsmRegisterGeneral32), "edi");
    EXPECT_EQ(RegisterName(5, AsmRegisterXmm), "xmm5");
    EXPECT_EQ(RegisterName(3, AsmRegisterX87), "st(3)");
    EXPECT_EQ(RegisterName(5, AsmRegisterGeneral64), "rbp");
    EXPECT_EQ(RegisterName(1, AsmRegisterByte), "cl");
    // Byte register 4 is ah, the high half of ax, and not the low byte of esp.
    EXPECT_EQ(RegisterName(4, AsmRegisterByte), "ah");
    // 8 and -1 lie just outside the range 0 to 7. The answer is an empty name, not a neighbouring
    // table entry or a wrapped number.
    for (int kind : {AsmRegisterGeneral32, AsmRegisterGeneral64, AsmRegisterXmm, AsmRegisterX87, AsmRegisterByte}) {
        EXPECT_EQ(RegisterName(8, kind), "") << kind;
        EXPECT_EQ(RegisterName(-1, kind), "") << kind;
    }
    const struct {
        const char* name;
        int number;
    } names[] = {
        {"eax", 0},
        {"ecx", 1},
        {"edx", 2},
        {"ebx", 3},
        {"esp", 4},
        {"ebp", 5},
        {"esi", 6},
        {"edi", 7},
        {"rax", 0},
        {"rcx", 1},
        {"rdx", 2},
        {"rbx", 3},
        {"rsp", 4},
        {"rbp", 5},
        {"rsi", 6},
        {"rdi", 7},
        {"cl", 1},
        {"xmm0", 0},
        {"xmm5", 5},
        {"xmm7", 7},
    };
    // The number alone does not tell the width: eax, rax and xmm0 all give 0. Going from number to
    // name therefore needs the register kind as well.
    for (const auto& n : names)
        EXPECT_EQ(RegisterNumber(n.name), n.number) << n.name;
}

TEST(AsmTextHelpers, MemoryOperandText) {
    AsmMemOperand mem;
    EXPECT_EQ(FormatMemoryOperand(mem), "");
    mem.base = 5;
    mem.index = 6;
    mem.scale = '4';
    mem.disp = -8;
    // The displacement is written with its own sign behind a fixed plus, hence "+-8". Without a
    // register kind the names are the 32-bit ones.
    EXPECT_EQ(FormatMemoryOperand(mem), "[ebp+esi*4+-8]");
    EXPECT_EQ(FormatMemoryOperand(mem, AsmRegisterGeneral64), "[rbp+rsi*4+-8]");
    ResetMemOperand(mem);
    mem.disp = 16;
    // With base and index cleared by the reset, the displacement stands alone, without a plus in
    // front.
    EXPECT_EQ(FormatMemoryOperand(mem), "[16]");

    mem.varName = "v";
    mem.index = 2;
    // Resetting the address clears the index, scale and displacement but keeps the variable name.
    // 255 is the value for no index, since 0 is a real register, and the scale is the character
    // '1', not the number.
    ResetMemAddress(mem);
    EXPECT_EQ(mem.varName, "v");
    EXPECT_EQ(mem.index, 255);
    EXPECT_EQ(mem.scale, '1');
    EXPECT_EQ(mem.disp, 0);
}

// Runs the same checks under the classic locale and, for true, under one with a decimal comma.
// Constant text has to use a point in both.
class ConstantText : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
                GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
        }
    }
    // The locale belongs to the whole process, so it is put back even when the test was skipped or
    // failed; otherwise later tests would run with a comma.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(ConstantText, Parsers) {
    // Out-of-range input is clamped, not cut to its low bits: 0x100000000 gives -1, where cutting
    // would give 0, and 2147483648 gives 2147483647. Reading stops at the first character that
    // does not fit, so "12abc" is 12 and "abc" is 0. The smallest int is written as -2147483647 -
    // 1 because 2147483648 does not fit an int.
    const struct {
        const char* text;
        std::int32_t value;
    } ints[] = {
        {"0x80000000", -2147483647 - 1},
        {"0x1FFFFFFFF", -1},
        {"12abc", 12},
        {"true", -1},
        {"false", 0},
        {"-5", -5},
        {"2147483648", 2147483647},
        {"-2147483649", -2147483647 - 1},
        {"0x100000000", -1},
        {"abc", 0},
    };
    for (const auto& c : ints)
        EXPECT_EQ(ParseIntConstant(c.text), c.value) << c.text;

    // Hex text is taken as the bit pattern, not as a number: 0x3f800000 is the pattern of 1.0f.
    EXPECT_EQ(ParseFloatConstantBits("0x3f800000"), std::bit_cast<std::uint32_t>(1.0f));
    EXPECT_EQ(ParseFloatConstantBits("0.5"), std::bit_cast<std::uint32_t>(0.5f));
    EXPECT_EQ(ParseFloatConstantBits("-2.5e-3"), std::bit_cast<std::uint32_t>(-0.0025f));
    // All bits set is a NaN as a float, and a NaN is unequal to itself, so the results are
    // compared as bits.
    EXPECT_EQ(ParseFloatConstantBits("true"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseDoubleConstantBits("0.5"), std::bit_cast<std::uint64_t>(0.5));
    EXPECT_EQ(ParseDoubleConstantBits("0x3ff0000000000000"), std::bit_cast<std::uint64_t>(1.0));
    EXPECT_EQ(ParseDoubleConstantBits("true"), ~std::uint64_t{0});
    EXPECT_EQ(ParseDoubleConstantBits("false"), 0u);
}

TEST_P(ConstantText, Formatters) {
    EXPECT_EQ(FormatFloatConstant(0.1f), "0.1");
    EXPECT_EQ(FormatFloatConstant(0.5f), "0.5");
    // Negative zero and infinity are written as hex bit patterns, which the parsers above read
    // back exactly.
    EXPECT_EQ(FormatFloatConstant(-0.0f), "0x80000000");
    EXPECT_EQ(FormatFloatConstant(std::numeric_limits<float>::infinity()), "0x7f800000");
    EXPECT_EQ(FormatFloatConstant(1.0f / 3.0f), "0.33333334");
    // The exponent has three digits, so 20 is written as 020 and -5 as -005.
    EXPECT_EQ(FormatFloatConstant(1e20f), "1e+020");
    EXPECT_EQ(FormatDoubleConstant(-0.0), "0x8000000000000000");
    EXPECT_EQ(FormatDoubleConstant(1.0 / 3.0), "0.3333333333333333");
    EXPECT_EQ(FormatDoubleConstant(0.1), "0.1");
    EXPECT_EQ(FormatDoubleConstant(1e-5), "1e-005");
    EXPECT_EQ(FormatIntConstant(-7), "-7");
}

TEST_P(ConstantText, RandomBitPatternsRoundTrip) {
    // The fixed seed makes a failing pattern come up again in the next run.
    std::mt19937_64 random(12345);
    // Bits are compared instead of values because 0.0 equals -0.0 and a NaN equals nothing. The
    // assertion leaves just the lambda, so the loops go on with the next pattern.
    auto check64 = [](std::uint64_t bits) {
        double value = std::bit_cast<double>(bits);
        std::string text = FormatDoubleConstant(value);
        ASSERT_EQ(ParseDoubleConstantBits(text), bits) << text;
    };
    auto check32 = [](std::uint32_t bits) {
        float value = std::bit_cast<float>(bits);
        std::string text = FormatFloatConstant(value);
        ASSERT_EQ(ParseFloatConstantBits(text), bits) << text;
    };
    const std::uint32_t special32[] = {0, 0x80000000, 1, 0x807FFFFF, 0x7F800000, 0xFF800000, 0x7FC00001, 0xFFFFFFFF, 0x00800000};
    for (auto bits : special32)
        check32(bits);
    const std::uint64_t special64[] = {0, 0x8000000000000000, 1, 0x000FFFFFFFFFFFFF, 0x7FF0000000000000,
                                       0x7FF8000000000001, 0xFFFFFFFFFFFFFFFF, 0x0010000000000000};
    for (auto bits : special64)
        check64(bits);
    for (int i = 0; i < 100000; ++i) {
        std::uint64_t bits = random();
        check64(bits);
        check32(static_cast<std::uint32_t>(bits));
        // Small exponents reach the subnormals often enough.
        check32(static_cast<std::uint32_t>(bits >> 32) & 0x807FFFFF);
        // The mask clears the exponent and keeps sign and fraction, which leaves a subnormal or a
        // zero. Unmasked, about one random double in 2048 would be one.
        check64(bits & 0x800FFFFFFFFFFFFF);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, ConstantText, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DecimalComma" : "Classic"; });

}  // namespace

// Running the emitted code: every row is a short program over declared variables,
// compared with a C++ reference. The 64-bit build runs x86_64 images natively
// and x86_32 ones through the 32-bit runner; the 32-bit build runs its own
// x86_32 images natively, with references computed by a 32-bit process.
#include "AsmMachine.h"

#include "asm/assembler/AsmTextHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <emmintrin.h>
#include <functional>
#include <limits>

namespace {

using namespace asmtest;

std::string F(float value) {
    return FormatFloatConstant(value);
}

std::string D(double value) {
    return FormatDoubleConstant(value);
}

// Writes the bit pattern in hex instead of a signed decimal, so INT_MIN becomes 0x80000000 and -1
// becomes 0xffffffff without a minus sign in the program text.
std::string I(std::int32_t value) {
    return "0x" + [&] {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(value));
        return std::string(buffer);
    }();
}

std::string Lanes(const std::array<float, 4>& v) {
    return "{" + F(v[0]) + ", " + F(v[1]) + ", " + F(v[2]) + ", " + F(v[3]) + "}";
}

std::string Lanes(const std::array<double, 4>& v) {
    return "{" + D(v[0]) + ", " + D(v[1]) + ", " + D(v[2]) + ", " + D(v[3]) + "}";
}

std::string Lanes(const std::array<std::int32_t, 4>& v) {
    return "{" + I(v[0]) + ", " + I(v[1]) + ", " + I(v[2]) + ", " + I(v[3]) + "}";
}

// Built by appending: g++ 12 at -O3 misreads "text" + string as an overlapping copy.
std::string Indexed(const char* prefix, std::size_t index) {
    std::string name(prefix);
    name += std::to_string(index);
    return name;
}

// The overloads keep the width of their argument, so a float compares with Bits32 and a double
// with Bits64.
std::uint32_t Bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

std::uint64_t Bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

// The parameter is the image architecture: 1 for x86_32, 2 for x86_64. Each test builds a program
// as text, gives it to Run and then reads the variables back by name and element index.
class AsmExecution : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // Only x86_32 images on a 64-bit build get here, because the suite's parameters never pair
        // a 32-bit build with x86_64. A non-empty reason skips the test instead of failing it.
        if (GetParam() != kBuildArchitecture) {
            std::string reason = AsmMachine::Run32Unavailable();
            if (!reason.empty())
                GTEST_SKIP() << reason;
        }
    }

    int Arch() const { return GetParam(); }
    bool Is64() const { return GetParam() == 2; }

    // Assembles and runs; the machine holds the data memory afterwards.
    AsmMachine Run(const std::string& body, int count = 1) {
        AsmMachine machine(Arch());
        // Fatal gtest assertions need a void function, so these are EXPECT checks: after a failed
        // load the code goes on, and the body and error text in the message tell which program it
        // was.
        EXPECT_TRUE(machine.Load(body)) << body << "\n"
                                        << machine.Error();
        EXPECT_TRUE(machine.Run(count)) << body;
        // The tag word holds two bits per x87 register and 11 means empty, so 0xFFFF is an empty
        // stack. Each body has to pop whatever it pushes, including leftovers that it does not
        // store.
        EXPECT_EQ(machine.X87Tags(), 0xFFFFu) << "x87 stack not empty after: " << body;
        return machine;
    }
};

// The signs and sizes are mixed so that min and max pick from both sides: 0.5 comes from b in lane
// 0, -2 from a in lane 1. 1e-3 has no exact binary form, which brings rounding into the results.
const std::array<float, 4> kA = {1.5f, -2.0f, 3.25f, 1e-3f};
const std::array<float, 4> kB = {0.5f, 4.0f, -8.0f, 7.0f};
const std::array<double, 4> kDA = {1.5, -2.0, 3.25, 1e-3};
const std::array<double, 4> kDB = {0.5, 4.0, -8.0, 7.0};

TEST_P(AsmExecution, PackedFloatArithmeticAndLogic) {
    // Captureless lambdas convert to plain function pointers, so each row pairs a mnemonic with
    // the intrinsic for the same instruction.
    struct {
        const char* name;
        __m128 (*op)(__m128, __m128);
    } const ops[] = {
        {"addps", [](__m128 a, __m128 b) { return _mm_add_ps(a, b); }},
        {"subps", [](__m128 a, __m128 b) { return _mm_sub_ps(a, b); }},
        {"mulps", [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); }},
        {"divps", [](__m128 a, __m128 b) { return _mm_div_ps(a, b); }},
        {"minps", [](__m128 a, __m128 b) { return _mm_min_ps(a, b); }},
        {"maxps", [](__m128 a, __m128 b) { return _mm_max_ps(a, b); }},
        {"andps", [](__m128 a, __m128 b) { return _mm_and_ps(a, b); }},
        {"andnps", [](__m128 a, __m128 b) { return _mm_andnot_ps(a, b); }},
        {"orps", [](__m128 a, __m128 b) { return _mm_or_ps(a, b); }},
        {"xorps", [](__m128 a, __m128 b) { return _mm_xor_ps(a, b); }},
    };
    for (const auto& [name, op] : ops) {
        // Every operation runs twice, with a memory source into r and a register source into s,
        // since the two are encoded differently. A declaration without a size still has four
        // elements, and movaps needs it on a 16-byte boundary.
        AsmMachine m = Run("float a = " + Lanes(kA) + "; float b = " + Lanes(kB) +
                           "; float r; float s;"
                           "movaps xmm0, a; " +
                           name +
                           " xmm0, b; movaps r, xmm0;"
                           "movaps xmm1, a; movaps xmm2, b; " +
                           name + " xmm1, xmm2; movaps s, xmm1;");
        alignas(16) float expected[4];
        _mm_store_ps(expected, op(_mm_loadu_ps(kA.data()), _mm_loadu_ps(kB.data())));
        for (int lane = 0; lane < 4; ++lane) {
            // Bits are compared, not values: float equality takes -0 for 0 and finds a NaN unequal
            // to itself, and the logic operations can produce such patterns.
            EXPECT_EQ(m.Bits32("r", lane), Bits(expected[lane])) << name << " lane " << lane;
            EXPECT_EQ(m.Bits32("s", lane), Bits(expected[lane])) << name << " lane " << lane;
        }
    }
    // Unary operations need a program of their own. Square roots are correctly rounded by
    // definition, so r must match exactly, even for the inexact root of 2.
    AsmMachine m = Run("float a = " + Lanes(std::array<float, 4>{4.0f, 2.0f, 0.25f, 9.0f}) +
                       "; float r; float q;"
                       "sqrtps xmm0, a; movaps r, xmm0; rcpps xmm1, a; movaps q, xmm1;");
    alignas(16) float root[4], reciprocal[4];
    const float in[4] = {4.0f, 2.0f, 0.25f, 9.0f};
    _mm_store_ps(root, _mm_sqrt_ps(_mm_loadu_ps(in)));
    _mm_store_ps(reciprocal, _mm_rcp_ps(_mm_loadu_ps(in)));
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(m.Float("r", lane), root[lane]);
        // rcpps is an estimate: emulators differ from hardware in the low bits.
        EXPECT_NEAR(m.Float("q", lane), reciprocal[lane], std::fabs(reciprocal[lane]) * 1e-3f);
    }
}

TEST_P(AsmExecution, PackedDoubleArithmeticAndLogic) {
    struct {
        const char* name;
        __m128d (*op)(__m128d, __m128d);
    } const ops[] = {
        {"addpd", [](__m128d a, __m128d b) { return _mm_add_pd(a, b); }},
        {"subpd", [](__m128d a, __m128d b) { return _mm_sub_pd(a, b); }},
        {"mulpd", [](__m128d a, __m128d b) { return _mm_mul_pd(a, b); }},
        {"divpd", [](__m128d a, __m128d b) { return _mm_div_pd(a, b); }},
        {"minpd", [](__m128d a, __m128d b) { return _mm_min_pd(a, b); }},
        {"maxpd", [](__m128d a, __m128d b) { return _mm_max_pd(a, b); }},
        {"andpd", [](__m128d a, __m128d b) { return _mm_and_pd(a, b); }},
        {"andnpd", [](__m128d a, __m128d b) { return _mm_andnot_pd(a, b); }},
        {"orpd", [](__m128d a, __m128d b) { return _mm_or_pd(a, b); }},
        {"xorpd", [](__m128d a, __m128d b) { return _mm_xor_pd(a, b); }},
    };
    for (const auto& [name, op] : ops) {
        // A double variable is 32 bytes but a register holds two lanes, so the program works in
        // halves. The index counts doubles: a[2] is byte 16, still aligned for movapd. The low
        // half uses a memory source, the high half a register source.
        AsmMachine m = Run("double a = " + Lanes(kDA) + "; double b = " + Lanes(kDB) +
                           "; double r;"
                           "movapd xmm0, a; " +
                           name +
                           " xmm0, b; movapd r, xmm0;"
                           "movapd xmm1, a[2]; movapd xmm2, b[2]; " +
                           name + " xmm1, xmm2; movapd r[2], xmm1;");
        for (int half = 0; half < 2; ++half) {
            alignas(16) double expected[2];
            // Half 1 starts at element 2 of the inputs and its results are read from r[2] and
            // r[3].
            _mm_store_pd(expected, op(_mm_loadu_pd(kDA.data() + 2 * half), _mm_loadu_pd(kDB.data() + 2 * half)));
            for (int lane = 0; lane < 2; ++lane)
                EXPECT_EQ(m.Bits64("r", 2 * half + lane), Bits(expected[lane])) << name;
        }
    }
    AsmMachine m = Run(
        "double a = {4, 2, 0.25, 9}; double r; sqrtpd xmm0, a; movapd r, xmm0;"
        "sqrtpd xmm1, a[2]; movapd r[2], xmm1;");
    const double in[4] = {4, 2, 0.25, 9};
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(m.Double("r", lane), std::sqrt(in[lane]));
}

// Reference for the compare immediates 0 to 7, one lane at a time. Float lanes are widened to
// double, which is exact and keeps a NaN, so one function serves both widths.
bool Predicate(int predicate, double a, double b) {
    bool unordered = std::isnan(a) || std::isnan(b);
    switch (predicate) {
        case 0:
            return a == b;
        case 1:
            return a < b;
        case 2:
            return a <= b;
        case 3:
            return unordered;
        case 4:
            return !(a == b);
        // The negated form matters for NaN: !(NaN < 0) is true, as the instruction reports,
        // whereas NaN >= 0 would be false. Predicates 4 and 6 follow the same pattern.
        case 5:
            return !(a < b);
        case 6:
            return !(a <= b);
        default:
            return !unordered;
    }
}

TEST_P(AsmExecution, ComparePredicatesWithNaNLanes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The lanes hold an equal, a greater, an unordered and a less pair, so each predicate meets
    // all four possible relations.
    const std::array<float, 4> a = {1.0f, 2.0f, nan, 3.0f};
    const std::array<float, 4> b = {1.0f, 1.0f, 0.0f, 4.0f};
    const std::array<double, 4> da = {1.0, 2.0, std::nan(""), 3.0};
    const std::array<double, 4> db = {1.0, 1.0, 0.0, 4.0};
    // The row number is the immediate that selects the same predicate. A second entry is another
    // spelling of the same compare, so cmpgteps must also give all ones in the NaN lane, unlike a
    // true greater-or-equal.
    const char* names[8][2] = {{"cmpeqps", nullptr}, {"cmpltps", nullptr}, {"cmpleps", nullptr}, {"cmpunordps", nullptr}, {"cmpneqps", nullptr}, {"cmpnltps", "cmpgteps"}, {"cmpnleps", "cmpgtps"}, {"cmpordps", nullptr}};
    for (int predicate = 0; predicate < 8; ++predicate) {
        std::vector<std::string> mnemonics = {names[predicate][0]};
        if (names[predicate][1])
            mnemonics.push_back(names[predicate][1]);
        for (const std::string& ps : mnemonics) {
            // The double form differs only in its ending: cmpnltps becomes cmpnltpd.
            std::string pd = ps.substr(0, ps.size() - 2) + "pd";
            std::string p = std::to_string(predicate);
            // r and s come from the named mnemonics, g and h from cmpps and cmppd with an explicit
            // immediate. The double compares need two rounds, with c[2] and d[2] for the upper two
            // lanes.
            AsmMachine m = Run("float a = " + Lanes(a) + "; float b = " + Lanes(b) +
                               "; float r; float g;"
                               "double c = " +
                               Lanes(da) + "; double d = " + Lanes(db) +
                               "; double s; double h;"
                               "movaps xmm0, a; " +
                               ps +
                               " xmm0, b; movaps r, xmm0;"
                               "movaps xmm1, a; cmpps xmm1, b, " +
                               p +
                               "; movaps g, xmm1;"
                               "movapd xmm2, c; " +
                               pd +
                               " xmm2, d; movapd s, xmm2;"
                               "movapd xmm3, c[2]; " +
                               pd +
                               " xmm3, d[2]; movapd s[2], xmm3;"
                               "movapd xmm4, c; cmppd xmm4, d, " +
                               p +
                               "; movapd h, xmm4;"
                               "movapd xmm5, c[2]; cmppd xmm5, d[2], " +
                               p + "; movapd h[2], xmm5;");
            for (int lane = 0; lane < 4; ++lane) {
                // A lane that holds gives all ones, otherwise zero. For predicate 3 only lane 2 is
                // set: 0, 0, 0xFFFFFFFF, 0. All ones is a NaN when read as a float, so the masks
                // are read as integers.
                std::uint32_t mask32 = Predicate(predicate, a[lane], b[lane]) ? 0xFFFFFFFFu : 0;
                std::uint64_t mask64 = Predicate(predicate, da[lane], db[lane]) ? ~std::uint64_t{0} : 0;
                EXPECT_EQ(m.Bits32("r", lane), mask32) << ps << " lane " << lane;
                EXPECT_EQ(m.Bits32("g", lane), mask32) << "cmpps " << p << " lane " << lane;
                EXPECT_EQ(m.Bits64("s", lane), mask64) << pd << " lane " << lane;
                EXPECT_EQ(m.Bits64("h", lane), mask64) << "cmppd " << p << " lane " << lane;
            }
        }
    }
}

// Spellings that test the same flags share one entry. holds tells whether the jump is taken, or
// the move done, after cmp x, y.
struct Condition {
    std::vector<const char*> jumps;
    std::vector<const char*> moves;
    std::function<bool(std::int32_t, std::int32_t)> holds;
};

std::vector<Condition> Conditions() {
    // The sign and parity flags come from the wrapped result. Subtracting as unsigned gives that
    // without signed overflow, which is undefined in C++: INT_MIN - 1 becomes INT_MAX, so the sign
    // is clear although x is less than y.
    auto difference = [](std::int32_t x, std::int32_t y) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y));
    };
    // The exact difference is taken in 64 bits and checked against the int range. 0 - INT_MIN is
    // 2147483648, one more than INT_MAX, so it overflows.
    auto overflow = [](std::int32_t x, std::int32_t y) {
        std::int64_t wide = std::int64_t{x} - y;
        return wide < INT_MIN || wide > INT_MAX;
    };
    // The parity flag looks at the low byte alone and is set for an even number of ones: 0 - 1 has
    // the low byte 0xFF, eight ones, so it is set; 1 - 0 has a single one, so it is clear.
    auto parity = [=](std::int32_t x, std::int32_t y) {
        return __builtin_popcount(static_cast<unsigned>(difference(x, y)) & 0xFF) % 2 == 0;
    };
    // Unsigned order decides the carry flag: 1 is below -1, because -1 reads as 0xFFFFFFFF.
    auto below = [](std::int32_t x, std::int32_t y) { return static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(y); };
    // The signed conditions compare x and y directly. That equals the processor's test of sign
    // against overflow flag, which stays right even where the subtraction wraps.
    return {
        {{"jo"}, {"cmovo"}, overflow},
        {{"jno"}, {"cmovno"}, [=](auto x, auto y) { return !overflow(x, y); }},
        {{"jb", "jc", "jnae"}, {"cmovb", "cmovnae", "cmovc"}, below},
        {{"jae", "jnb", "jnc"}, {"cmovae", "cmovnb", "cmovnc"}, [=](auto x, auto y) { return !below(x, y); }},
        {{"je", "jz"}, {"cmove", "cmovz"}, [](auto x, auto y) { return x == y; }},
        {{"jne", "jnz"}, {"cmovne", "cmovnz"}, [](auto x, auto y) { return x != y; }},
        {{"jbe", "jna"}, {"cmovbe", "cmovna"}, [=](auto x, auto y) { return below(x, y) || x == y; }},
        {{"ja", "jnbe"}, {"cmova", "cmovnbe"}, [=](auto x, auto y) { return !below(x, y) && x != y; }},
        {{"js"}, {"cmovs"}, [=](auto x, auto y) { return difference(x, y) < 0; }},
        {{"jns"}, {"cmovns"}, [=](auto x, auto y) { return difference(x, y) >= 0; }},
        {{"jp"}, {"cmovp", "cmovpe"}, parity},
        {{"jnp"}, {"cmovnp", "cmovpo"}, [=](auto x, auto y) { return !parity(x, y); }},
        {{"jl", "jnge"}, {"cmovl", "cmovnge"}, [](auto x, auto y) { return x < y; }},
        {{"jge", "jnl"}, {"cmovge", "cmovnl"}, [](auto x, auto y) { return x >= y; }},
        {{"jle", "jng"}, {"cmovle", "cmovng"}, [](auto x, auto y) { return x <= y; }},
        {{"jg", "jnle"}, {"cmovg", "cmovnle"}, [](auto x, auto y) { return x > y; }},
    };
}

TEST_P(AsmExecution, IntegerCompareThenEveryJumpAndMove) {
    // All 25 ordered pairs of these values are used, so zero, both signs, equality and overflow in
    // either direction occur.
    const std::int32_t values[] = {0, 1, -1, INT_MIN, INT_MAX};
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    for (auto x : values)
        for (auto y : values)
            pairs.emplace_back(x, y);
    // One program tests all pairs. The pair number is appended to each variable and label, because
    // the names must not collide within the program.
    std::string declarations;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        declarations += "int x" + std::to_string(i) + " = " + I(pairs[i].first) + "; int y" + std::to_string(i) + " = " + I(pairs[i].second) + "; int r" + std::to_string(i) + ";";
    }
    for (const auto& condition : Conditions()) {
        for (const char* jump : condition.jumps) {
            std::string body = declarations;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                std::string n = std::to_string(i);
                // The 1 survives only if the jump skips the second load of ecx. The loads stand
                // between the compare and the end of the test because mov leaves the flags alone;
                // an xor to clear ecx would destroy them.
                body += "mov eax, x" + n + "; cmp eax, y" + n + "; mov ecx, 1; " + jump + " t" + n + "; mov ecx, 0; t" + n + ": mov r" + n + ", ecx;";
            }
            AsmMachine m = Run(body);
            for (std::size_t i = 0; i < pairs.size(); ++i)
                EXPECT_EQ(m.Int(Indexed("r", i)), condition.holds(pairs[i].first, pairs[i].second) ? 1 : 0)
                    << jump << " " << pairs[i].first << ", " << pairs[i].second;
        }
        for (const char* move : condition.moves) {
            std::string body = declarations;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                std::string n = std::to_string(i);
                // Here the registers are set before the compare: ecx starts as 0 and takes the 1
                // from edx only when the condition holds.
                body += "mov eax, x" + n + "; mov edx, 1; mov ecx, 0; cmp eax, y" + n + "; " + move + " ecx, edx; mov r" + n + ", ecx;";
            }
            AsmMachine m = Run(body);
            for (std::size_t i = 0; i < pairs.size(); ++i)
                EXPECT_EQ(m.Int(Indexed("r", i)), condition.holds(pairs[i].first, pairs[i].second) ? 1 : 0)
                    << move << " " << pairs[i].first << ", " << pairs[i].second;
        }
    }
}

// After these compares the result sits in the zero, parity and carry flags: greater clears all
// three, less sets carry, equal sets zero, unordered sets all three. Four jumps are enough to tell
// these outcomes apart.
TEST_P(AsmExecution, ScalarComparesSetTheFlags) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> pairs[] = {{1, 2}, {2, 2}, {3, 2}, {nan, 2}};
    const char* jumps[] = {"ja", "jb", "je", "jp"};
    for (const char* compare : {"comis", "ucomis", "comid", "ucomid"}) {
        // The last letter of the mnemonic selects the operand width, and with it the declarations
        // and the load instruction below.
        bool isDouble = compare[std::strlen(compare) - 1] == 'd';
        for (const char* jump : jumps) {
            std::string body;
            for (int i = 0; i < 4; ++i) {
                std::string n = std::to_string(i);
                body += isDouble ? "double a" + n + " = " + D(pairs[i].first) + "; double b" + n + " = " + D(pairs[i].second) + ";"
                                 : "float a" + n + " = " + F(pairs[i].first) + "; float b" + n + " = " + F(pairs[i].second) + ";";
                body += "int r" + n + ";";
                // The compare takes its second operand from memory. As with the integer jumps, ecx
                // keeps 1 only when the jump is taken, since mov does not touch the flags.
                body += std::string(isDouble ? "movsd" : "movss") + " xmm0, a" + n + "; " + compare + " xmm0, b" + n + "; mov ecx, 1; " + jump + " t" + n + "; mov ecx, 0; t" + n + ": mov r" + n + ", ecx;";
            }
            AsmMachine m = Run(body);
            for (int i = 0; i < 4; ++i) {
                float a = pairs[i].first, b = pairs[i].second;
                // Checking the first value is enough: the second one is 2 in each pair.
                bool unordered = std::isnan(a);
                // A NaN operand takes jb, je and jp but not ja, so the first three expect 1 for
                // the last pair even though no ordinary comparison with NaN holds there.
                bool expected = std::string(jump) == "ja"   ? (!unordered && a > b)
                                : std::string(jump) == "jb" ? (unordered || a < b)
                                : std::string(jump) == "je" ? (unordered || a == b)
                                                            : unordered;
                EXPECT_EQ(m.Int(Indexed("r", i)), expected ? 1 : 0) << compare << " " << jump << " " << a;
            }
        }
    }
}

TEST_P(AsmExecution, Conversions) {
    // The halves show rounding to even: 2.5 gives 2 and 3.5 gives 4. 3e9 and 1e10 do not fit an
    // int, and INT_MAX has no exact float, so dq2ps has to round it.
    const std::array<float, 4> f = {2.5f, -2.5f, 3.5f, 3e9f};
    const std::array<double, 4> d = {2.5, -3.5, 1e10, -0.75};
    const std::array<std::int32_t, 4> i = {7, -8, INT_MIN, INT_MAX};
    // Each conversion stores into a variable named after it, so a failure points at one
    // instruction. Scalar forms read element 0 unless an index is given, and both register and
    // memory sources occur.
    AsmMachine m = Run(
        "float f = " + Lanes(f) + "; double d = " + Lanes(d) + "; int i = " + Lanes(i) +
        ";"
        "int p2dq; int tp2dq; float dq2ps; double dq2pd; int pd2dq; int tpd2dq; double ps2pd; float pd2ps;"
        "double ss2sd; float sd2ss; float si2ss; double si2sd; int ss2si; int tss2si; int sd2si; int tsd2si;"
        "cvtps2dq xmm0, f; movaps p2dq, xmm0; cvttps2dq xmm0, f; movaps tp2dq, xmm0;"
        "cvtdq2ps xmm0, i; movaps dq2ps, xmm0; cvtdq2pd xmm0, i; movapd dq2pd, xmm0;"
        "cvtpd2dq xmm0, d; movaps pd2dq, xmm0; cvttpd2dq xmm0, d; movaps tpd2dq, xmm0;"
        "cvtps2pd xmm0, f; movapd ps2pd, xmm0; cvtpd2ps xmm0, d; movaps pd2ps, xmm0;"
        "cvtss2sd xmm0, f; movsd ss2sd, xmm0; cvtsd2ss xmm0, d; movss sd2ss, xmm0;"
        "mov eax, i; cvtsi2ss xmm0, eax; movss si2ss, xmm0; cvtsi2sd xmm0, i; movsd si2sd, xmm0;"
        "cvtss2si eax, f; mov ss2si, eax; cvttss2si eax, f; mov tss2si, eax;"
        "cvtsd2si eax, d; mov sd2si, eax; movsd xmm1, d; cvttsd2si eax, xmm1; mov tsd2si, eax;"
        "int wide[4]; movss xmm1, f[3]; cvtss2si eax, xmm1; mov wide[0], eax; cvttss2si eax, f[3]; mov wide[1], eax;"
        "movsd xmm1, d[2]; cvtsd2si eax, xmm1; mov wide[2], eax; cvttsd2si eax, d[2]; mov wide[3], eax;");
    // When a value does not fit, the processor stores 0x80000000, which is INT_MIN. The sources
    // are 3e9 for the first two and 1e10 for the others, each once rounded and once truncated.
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(m.Int("wide", lane), INT_MIN) << "out-of-range scalar conversion " << lane;
    __m128 fv = _mm_loadu_ps(f.data());
    __m128d dv = _mm_loadu_pd(d.data());
    __m128i iv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(i.data()));
    alignas(16) std::int32_t ints[4];
    alignas(16) float floats[4];
    alignas(16) double doubles[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(ints), _mm_cvtps_epi32(fv));
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(m.Int("p2dq", lane), ints[lane]) << "cvtps2dq " << lane;
    // Written-out values next to the intrinsic's results pin down the default rounding mode, to
    // nearest with ties to even: 2, -2, 4, then the out-of-range marker for 3e9.
    EXPECT_EQ(m.Int("p2dq", 0), 2);
    EXPECT_EQ(m.Int("p2dq", 1), -2);
    EXPECT_EQ(m.Int("p2dq", 2), 4);
    EXPECT_EQ(m.Int("p2dq", 3), INT_MIN);
    _mm_store_si128(reinterpret_cast<__m128i*>(ints), _mm_cvttps_epi32(fv));
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(m.Int("tp2dq", lane), ints[lane]) << "cvttps2dq " << lane;
    _mm_store_ps(floats, _mm_cvtepi32_ps(iv));
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(m.Float("dq2ps", lane), floats[lane]);
    // Only the two low ints are converted, because two doubles fill the register. That is why just
    // two lanes are checked here and for ps2pd.
    _mm_store_pd(doubles, _mm_cvtepi32_pd(iv));
    EXPECT_EQ(m.Double("dq2pd", 0), doubles[0]);
    EXPECT_EQ(m.Double("dq2pd", 1), doubles[1]);
    _mm_store_si128(reinterpret_cast<__m128i*>(ints), _mm_cvtpd_epi32(dv));
    EXPECT_EQ(m.Int("pd2dq", 0), ints[0]);
    EXPECT_EQ(m.Int("pd2dq", 1), ints[1]);
    // Two doubles give two ints, and the instruction clears the upper half of the register.
    EXPECT_EQ(m.Int("pd2dq", 2), 0);
    _mm_store_si128(reinterpret_cast<__m128i*>(ints), _mm_cvttpd_epi32(dv));
    EXPECT_EQ(m.Int("tpd2dq", 0), 2);
    // Truncation turns -3.5 into -3, whereas the rounding form above turns it into -4.
    EXPECT_EQ(m.Int("tpd2dq", 1), -3);
    _mm_store_pd(doubles, _mm_cvtps_pd(fv));
    EXPECT_EQ(m.Double("ps2pd", 0), doubles[0]);
    EXPECT_EQ(m.Double("ps2pd", 1), doubles[1]);
    _mm_store_ps(floats, _mm_cvtpd_ps(dv));
    EXPECT_EQ(m.Float("pd2ps", 0), floats[0]);
    EXPECT_EQ(m.Float("pd2ps", 1), floats[1]);
    EXPECT_EQ(m.Double("ss2sd", 0), 2.5);
    EXPECT_EQ(m.Float("sd2ss", 0), 2.5f);
    EXPECT_EQ(m.Float("si2ss", 0), 7.0f);
    EXPECT_EQ(m.Double("si2sd", 0), 7.0);
    // For 2.5 rounding to even and truncation agree on 2; the packed lanes with 3.5 and -3.5 tell
    // the two apart.
    EXPECT_EQ(m.Int("ss2si", 0), 2);
    EXPECT_EQ(m.Int("tss2si", 0), 2);
    EXPECT_EQ(m.Int("sd2si", 0), 2);
    EXPECT_EQ(m.Int("tsd2si", 0), 2);
}

TEST_P(AsmExecution, PackedIntegerOperationsAndShiftCounts) {
    // INT_MAX + 1 wraps to INT_MIN in lane 2, lane 1 holds equal values for pcmpeqd, and lane 3
    // compares a positive with a negative number. pmuludq multiplies lanes 0 and 2 alone, to
    // 64-bit products: 5 * 3 leaves 15 and 0 in the first two lanes.
    const std::array<std::int32_t, 4> a = {5, -7, INT_MAX, 0x12345678};
    const std::array<std::int32_t, 4> b = {3, -7, 1, -1};
    struct {
        const char* name;
        __m128i (*op)(__m128i, __m128i);
    } const ops[] = {
        {"paddd", [](__m128i a, __m128i b) { return _mm_add_epi32(a, b); }},
        {"psubd", [](__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }},
        {"pand", [](__m128i a, __m128i b) { return _mm_and_si128(a, b); }},
        {"pandn", [](__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }},
        {"por", [](__m128i a, __m128i b) { return _mm_or_si128(a, b); }},
        {"pxor", [](__m128i a, __m128i b) { return _mm_xor_si128(a, b); }},
        {"pcmpeqd", [](__m128i a, __m128i b) { return _mm_cmpeq_epi32(a, b); }},
        {"pcmpgtd", [](__m128i a, __m128i b) { return _mm_cmpgt_epi32(a, b); }},
        {"pmuludq", [](__m128i a, __m128i b) { return _mm_mul_epu32(a, b); }},
    };
    __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data()));
    __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data()));
    for (const auto& [name, op] : ops) {
        AsmMachine m = Run("int a = " + Lanes(a) + "; int b = " + Lanes(b) +
                           "; int r;"
                           "movaps xmm0, a; " +
                           std::string(name) + " xmm0, b; movaps r, xmm0;");
        alignas(16) std::int32_t expected[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(expected), op(av, bv));
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(m.Int("r", lane), expected[lane]) << name << " lane " << lane;
    }
    // 31 is the last count that leaves a bit in place; 32 and 255 are out of range, and 255 is the
    // largest that an immediate byte can hold.
    for (int count : {0, 31, 32, 255}) {
        std::string c = std::to_string(count);
        // A count in memory or in a register is read as one 64-bit number, so the second int of n
        // has to be 0; otherwise each count would be out of range. l, ra and rl take it from
        // memory, li from xmm1, rai and rli from the immediate.
        AsmMachine m = Run("int a = " + Lanes(a) + "; int n = {" + c +
                           ", 0, 0, 0}; int l; int ra; int rl; int li; int rai; int rli;"
                           "movaps xmm0, a; pslld xmm0, n; movaps l, xmm0;"
                           "movaps xmm0, a; psrad xmm0, n; movaps ra, xmm0;"
                           "movaps xmm0, a; psrld xmm0, n; movaps rl, xmm0;"
                           "movaps xmm1, n; movaps xmm0, a; pslld xmm0, xmm1; movaps li, xmm0;"
                           "movaps xmm0, a; psrad xmm0, " +
                           c +
                           "; movaps rai, xmm0;"
                           "movaps xmm0, a; psrld xmm0, " +
                           c + "; movaps rli, xmm0;");
        for (int lane = 0; lane < 4; ++lane) {
            std::uint32_t u = static_cast<std::uint32_t>(a[lane]);
            // C++ leaves shifts by 32 or more undefined, so these cases are spelled out. The
            // packed shifts do not reduce the count modulo 32: left and logical shifts give 0, the
            // arithmetic one fills with the sign, so -7 by 32 is -1.
            std::int32_t left = count > 31 ? 0 : static_cast<std::int32_t>(u << count);
            std::int32_t arithmetic = count > 31 ? (a[lane] < 0 ? -1 : 0) : (a[lane] >> count);
            std::int32_t logical = count > 31 ? 0 : static_cast<std::int32_t>(u >> count);
            EXPECT_EQ(m.Int("l", lane), left) << "pslld by " << count;
            EXPECT_EQ(m.Int("li", lane), left) << "pslld by register " << count;
            EXPECT_EQ(m.Int("ra", lane), arithmetic) << "psrad by " << count;
            EXPECT_EQ(m.Int("rai", lane), arithmetic) << "psrad imm " << count;
            EXPECT_EQ(m.Int("rl", lane), logical) << "psrld by " << count;
            EXPECT_EQ(m.Int("rli", lane), logical) << "psrld imm " << count;
        }
    }
}

TEST_P(AsmExecution, ShufflesUnpacksAndHalfMoves) {
    const std::array<float, 4> a = {1, 2, 3, 4};
    const std::array<float, 4> b = {5, 6, 7, 8};
    // Each two-bit field picks a lane, the low two from the destination and the high two from the
    // source. 0x1B has the fields 3, 2, 1, 0 from the bottom up and gives a[3], a[2], b[1], b[0] =
    // 4, 3, 6, 5.
    for (int imm : {0x00, 0x1B, 0x44, 0xE4, 0xFF}) {
        AsmMachine m = Run("float a = " + Lanes(a) + "; float b = " + Lanes(b) +
                           "; float r;"
                           "movaps xmm0, a; shufps xmm0, b, " +
                           std::to_string(imm) + "; movaps r, xmm0;");
        float expected[4] = {a[imm & 3], a[(imm >> 2) & 3], b[(imm >> 4) & 3], b[(imm >> 6) & 3]};
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(m.Float("r", lane), expected[lane]) << "shufps " << imm;
    }
    for (int imm : {0, 1, 2, 3}) {
        AsmMachine m = Run(
            "double a = {1, 2, 3, 4}; double b = {5, 6, 7, 8}; double r;"
            "movapd xmm0, a; movapd xmm1, b; shufpd xmm0, xmm1, " +
            std::to_string(imm) + "; movapd r, xmm0;");
        // Bit 0 picks the lane of a and bit 1 the lane of b, so immediate 2 gives 1 and 6.
        EXPECT_EQ(m.Double("r", 0), (imm & 1) ? 2.0 : 1.0);
        EXPECT_EQ(m.Double("r", 1), (imm & 2) ? 6.0 : 5.0);
    }
    // The half moves overwrite 8 bytes and keep the rest, so dl, dh and mh are first filled
    // completely with movapd or movaps. The later store then shows both the part that was written
    // and the part that was left alone.
    AsmMachine m = Run("float a = " + Lanes(a) + "; float b = " + Lanes(b) +
                       "; double c = {9, 10, 11, 12};"
                       "float lo; float hi; float hl; float lh; float ml; float mh; double dl; double dh;"
                       "movaps xmm0, a; unpcklps xmm0, b; movaps lo, xmm0;"
                       "movaps xmm0, a; unpckhps xmm0, b; movaps hi, xmm0;"
                       "movaps xmm0, a; movaps xmm1, b; movhlps xmm0, xmm1; movaps hl, xmm0;"
                       "movaps xmm0, a; movaps xmm1, b; movlhps xmm0, xmm1; movaps lh, xmm0;"
                       "movaps xmm0, a; movlps xmm0, b; movaps ml, xmm0; movaps mh, xmm0; movhps mh, xmm0;"
                       "movapd xmm2, c; movapd dl, xmm2; movapd dh, xmm2; movlpd xmm2, c[2]; movlpd dl, xmm2;"
                       "movhpd xmm2, c[2]; movhpd dh, xmm2;");
    const float lo[4] = {1, 5, 2, 6}, hi[4] = {3, 7, 4, 8}, hl[4] = {7, 8, 3, 4}, lh[4] = {1, 2, 5, 6};
    // movlps puts 5, 6 under the old 3, 4. movhps then stores the upper pair, 3, 4, at the start
    // of mh, over its 5, 6.
    const float ml[4] = {5, 6, 3, 4}, mh[4] = {3, 4, 3, 4};
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(m.Float("lo", lane), lo[lane]);
        EXPECT_EQ(m.Float("hi", lane), hi[lane]);
        EXPECT_EQ(m.Float("hl", lane), hl[lane]);
        EXPECT_EQ(m.Float("lh", lane), lh[lane]);
        EXPECT_EQ(m.Float("ml", lane), ml[lane]);
        EXPECT_EQ(m.Float("mh", lane), mh[lane]);
    }
    // xmm2 starts as 9, 10. Loading c[2] into the low lane makes it 11, 10, and storing that lane
    // changes dl[0] only. Loading c[2] into the high lane and storing it puts 11 into dh[0]; each
    // second element keeps its 10.
    EXPECT_EQ(m.Double("dl", 0), 11.0);
    EXPECT_EQ(m.Double("dl", 1), 10.0);
    EXPECT_EQ(m.Double("dh", 0), 11.0);
    EXPECT_EQ(m.Double("dh", 1), 10.0);

    AsmMachine s = Run("float a = " + Lanes(a) + "; float b = " + Lanes(b) +
                       "; double c = {9, 10, 11, 12};"
                       "float r1; float r2; double r3; float r4;"
                       "movaps xmm0, a; movaps xmm1, b; movss xmm0, xmm1; movaps r1, xmm0;"
                       "movss xmm0, b; movaps r2, xmm0; movsd xmm2, c[1]; movapd r3, xmm2;"
                       "movaps xmm3, a; movaps r4, xmm3; movss xmm3, b; movss r4, xmm3;"
                       "movd eax, xmm3; movd xmm4, eax; movd r4[1], xmm4;");
    // Between registers movss replaces lane 0 and keeps the others; loaded from memory it clears
    // them. The movsd load of c[1] into r3 clears its upper lane likewise.
    const float r1[4] = {5, 2, 3, 4}, r2[4] = {5, 0, 0, 0};
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(s.Float("r1", lane), r1[lane]);
        EXPECT_EQ(s.Float("r2", lane), r2[lane]);
    }
    EXPECT_EQ(s.Double("r3", 0), 10.0);
    EXPECT_EQ(s.Double("r3", 1), 0.0);
    EXPECT_EQ(s.Float("r4", 0), 5.0f);
    // movd copies bits without converting, so the float makes the trip through eax unchanged and
    // arrives as 5, not as its integer pattern turned into a float.
    EXPECT_EQ(s.Float("r4", 1), 5.0f);
}

TEST_P(AsmExecution, IntegerArithmeticAndLogic) {
    // Results go to r in program order. cdq has to come before idiv, which divides the 64-bit
    // value edx:eax, and one-operand imul and mul leave their high half in edx. The shifts by cl
    // use 7, the low byte of a, and cl still holds it for the second one.
    AsmMachine m = Run(
        "int a = 7; int b = -3; int big = 0x7fffffff; int r[16];"
        "mov eax, a; imul b; mov r[0], eax; mov r[1], edx;"
        "mov ecx, a; imul ecx, 100; mov r[2], ecx;"
        "mov ecx, a; imul ecx, b; mov r[3], ecx;"
        "imul ecx, b, -5; mov r[4], ecx;"
        "mov eax, -100; cdq; mov ecx, 7; idiv ecx; mov r[5], eax; mov r[6], edx;"
        "mov eax, big; mov ecx, 4; mul ecx; mov r[7], eax; mov r[8], edx;"
        "mov eax, b; shl eax, 4; mov r[9], eax; mov eax, b; sar eax, 1; mov r[10], eax;"
        "mov eax, b; mov cl, a; shr eax, cl; mov r[11], eax; mov eax, 1; sal eax, cl; mov r[12], eax;"
        "mov eax, 1; mov edx, 2; xchg eax, edx; sub eax, edx; mov r[13], eax;"
        "mov eax, 0xF0; and eax, 0x3C; or eax, 1; xor eax, 0x100; mov r[14], eax;"
        "mov eax, 5; inc eax; dec eax; dec eax; add eax, a; mov r[15], eax;");
    // Division truncates toward zero: -100 / 7 is -14 with remainder -2. 0x7fffffff * 4 is
    // 0x1FFFFFFFC, so the low half reads as -4 and the high half is 1. sar keeps the sign, -3 to
    // -2, while shr brings in zeros, which needs the unsigned constant.
    const std::int32_t expected[16] = {-21, -1, 700, -21, 15, -14, -2, -4, 1, -48, -2,
                                       static_cast<std::int32_t>(0xFFFFFFFDu >> 7), 128, 1, 0x131, 11};
    for (int e = 0; e < 16; ++e)
        EXPECT_EQ(m.Int("r", e), expected[e]) << "r[" << e << "]";

    // Last in, first out: the first pop gets 22 from b, the second 11 from a. In 64-bit code push
    // and pop move eight bytes, and only the low int is compared. 3 & 2 is not zero, so cmovnz
    // takes the 1.
    AsmMachine stack = Run(
        "int a = 11; int b = 22; int r[4]; int t;"
        "mov eax, a; push eax; push b; pop eax; pop ecx; mov r[0], eax; mov r[1], ecx;"
        "push a; pop t; mov eax, t; mov r[2], eax;"
        "mov ebx, 3; test ebx, 2; mov ecx, 0; mov edx, 1; cmovnz ecx, edx; mov r[3], ecx;");
    EXPECT_EQ(stack.Int("r", 0), 22);
    EXPECT_EQ(stack.Int("r", 1), 11);
    EXPECT_EQ(stack.Int("t"), 11);
    EXPECT_EQ(stack.Int("r", 3), 1);
}

TEST_P(AsmExecution, SixtyFourBitMovesAndExternalAddresses) {
    if (!Is64())
        GTEST_SKIP() << "64-bit forms only";
    std::int32_t host = 1234567;
    // Run loads the body at once, but an external address has to be set before Load, so this test
    // drives the machine itself. host must stay alive until the program has run, since the code
    // reads it through the pointer.
    AsmMachine m(2);
    m.SetExternal("p", reinterpret_cast<std::uint64_t>(&host));
    // q serves as plain 8-byte storage for whole registers and is read back as bits. The constant
    // 0x100000002 has both halves set, so a move, push or pop cut to 32 bits would leave just 2.
    ASSERT_TRUE(m.Load(
        "__const p; int n = -5; double q; int r[4];"
        "mov rax, p; mov ecx, [rax]; mov r[0], ecx;"
        "mov eax, n; movsxd rdx, eax; mov q, rdx; movzx rcx, -2; xchg rcx, rdx; mov q[1], rdx;"
        "mov rbx, 0x100000002; mov rcx, rbx; cmp rcx, rbx; mov eax, 0; mov edx, 1; cmove eax, edx;"
        "mov r[1], eax; push rbx; pop rax; mov q[2], rax;"))
        << m.Error();
    ASSERT_TRUE(m.Run());
    EXPECT_EQ(m.Int("r", 0), 1234567);
    // movsxd copies the sign of the 32-bit -5 into the upper half.
    EXPECT_EQ(static_cast<std::int64_t>(m.Bits64("q", 0)), -5);
    // The -2 is expected in all 64 bits, so the immediate is sign-extended in spite of the
    // mnemonic. It reaches q[1] through xchg, which leaves it in rdx.
    EXPECT_EQ(static_cast<std::int64_t>(m.Bits64("q", 1)), -2);
    EXPECT_EQ(m.Int("r", 1), 1);
    EXPECT_EQ(m.Bits64("q", 2), 0x100000002u);
}

TEST_P(AsmExecution, X87LoadsStoresAndArithmetic) {
    // After two loads the later one is st(0), so fld a; fld b leaves 1.5 on top of 6. Arithmetic
    // without operands combines both and pops one, and the fstp after it empties the stack. A
    // leading d makes the memory operand a double, an i after the f makes it an int.
    AsmMachine m = Run(
        "float a = 6; float b = 1.5; double c = 10; int k = 4; float r[12]; double d[4]; int i[2];"
        "fld a; fld b; fadd; fstp r[0];"                           // 7.5
        "fld a; fld b; fsub; fstp r[1];"                           // st1 - st0 = 4.5
        "fld a; fld b; fsubr; fstp r[2];"                          // st0 - st1 = -4.5
        "fld a; fld b; fdiv; fstp r[3];"                           // 4
        "fld a; fld b; fdivr; fstp r[4];"                          // 0.25
        "fld a; fmul b; fstp r[5];"                                // 9
        "fld a; fld b; fsub st(0), st(1); fstp r[6]; fstp st(0);"  // 1.5 - 6 = -4.5
        "fld a; fld b; fsub st(1), st(0); fstp st(0); fstp r[7];"  // 6 - 1.5
        "fld a; fld b; fsubrp st(1), st(0); fstp r[8];"            // st0 - st1 = -4.5
        "fld a; fiadd k; fidivr k; fstp r[9];"                     // 4 / 10
        "fld a; fld b; fxch; fstp r[10]; fstp r[11];"              // 6, then 1.5
        "dfld c; dfadd c; dfstp d[0]; fild k; fimul k; fisub k; dfst d[1]; fistp i[0];"
        "dfld c; fisttp i[1]; fldz; fld1; faddp st(1), st(0); dfstp d[2];"
        "fldpi; fldl2e; fldl2t; fldlg2; fldln2; dfstp d[3]; fstp st(0); fstp st(0); fstp st(0); fstp st(0);");
    const float expected[12] = {7.5f, 4.5f, -4.5f, 4.0f, 0.25f, 9.0f, -4.5f, 4.5f, -4.5f, 0.4f, 6.0f, 1.5f};
    for (int e = 0; e < 12; ++e)
        EXPECT_EQ(m.Float("r", e), expected[e]) << "r[" << e << "]";
    EXPECT_EQ(m.Double("d", 0), 20.0);
    // 4 * 4 - 4 = 12. dfst stores it without popping, so the same value is still there for fistp.
    EXPECT_EQ(m.Double("d", 1), 12.0);
    EXPECT_EQ(m.Int("i", 0), 12);
    EXPECT_EQ(m.Int("i", 1), 10);
    EXPECT_EQ(m.Double("d", 2), 1.0);
    // The last constant loaded is on top, so d[3] gets fldln2 and the other four are dropped. The
    // tolerance covers the conversion from the x87 constant to double.
    EXPECT_NEAR(m.Double("d", 3), std::log(2.0), 1e-15);
}

TEST_P(AsmExecution, X87ArithmeticInEveryForm) {
    struct Operation {
        const char* name;
        // For the reversed operations the function swaps its arguments itself, so the expectations
        // below need only name destination and source.
        double (*apply)(double, double);  // destination op source
    };
    const Operation operations[] = {
        {"add", [](double x, double y) { return x + y; }},
        {"mul", [](double x, double y) { return x * y; }},
        {"sub", [](double x, double y) { return x - y; }},
        {"subr", [](double x, double y) { return y - x; }},
        {"div", [](double x, double y) { return x / y; }},
        {"divr", [](double x, double y) { return y / x; }},
    };
    const double a = 6.0, b = 1.5;
    const int k = 4;
    for (const auto& op : operations) {
        const std::string f = std::string("f") + op.name;
        // st(0) = b and st(1) = a after the two loads.
        AsmMachine m = Run(
            "double a = 6; double b = 1.5; float fb = 1.5; int k = 4; double r[8];"
            "dfld a; dfld b; " +
            f +
            "; dfstp r[0];"
            "dfld a; dfld b; " +
            f +
            " st(1); dfstp r[1]; fstp st(0);"
            "dfld a; dfld b; " +
            f +
            " st(0), st(1); dfstp r[2]; fstp st(0);"
            "dfld a; dfld b; " +
            f +
            " st(1), st(0); fstp st(0); dfstp r[3];"
            "dfld a; dfld b; " +
            f +
            "p st(1), st(0); dfstp r[4];"
            "dfld a; " +
            f +
            " fb; dfstp r[5];"
            "dfld a; d" +
            f +
            " b; dfstp r[6];"
            "dfld a; fi" +
            op.name + " k; dfstp r[7];");
        // The order of arguments shows the destination: st(1), which is a, for the bare and
        // popping forms, st(0), which is b, for rows 1 and 2. For sub this gives 6 - 1.5 = 4.5 in
        // row 0 but 1.5 - 6 = -4.5 in row 1.
        const double expected[8] = {op.apply(a, b), op.apply(b, a), op.apply(b, a), op.apply(a, b),
                                    op.apply(a, b), op.apply(a, b), op.apply(a, b), op.apply(a, k)};
        for (int e = 0; e < 8; ++e)
            EXPECT_EQ(m.Double("r", e), expected[e]) << f << " form " << e;
    }
}

TEST_P(AsmExecution, X87ComparesAndTranscendentals) {
    // The x87 compares set the processor flags, and neither mov nor fstp changes them, so the
    // stack can be emptied before the conditional move. ecx is set to 1 in the first row and kept
    // for the other three. Forms ending in p pop one value, so one fstp is left to do.
    AsmMachine m = Run(
        "double x = 0.5; double quarter = 0.25; double two = 2; double big = 7.25; double r[16]; int f[4];"
        "dfld two; dfld x; fcomi st(1); mov eax, 0; mov ecx, 1; cmovb eax, ecx; mov f[0], eax; fstp st(0); fstp st(0);"
        "dfld x; dfld two; fucomip st(0), st(1); mov eax, 0; cmova eax, ecx; mov f[1], eax; fstp st(0);"
        "dfld x; dfld x; fcomip st(1); mov eax, 0; cmove eax, ecx; mov f[2], eax; fstp st(0);"
        "dfld x; dfld x; fucomi st(1); fstp st(0); fstp st(0); mov eax, 0; cmove eax, ecx; mov f[3], eax;"
        "dfld x; fsqrt; dfstp r[0]; dfld x; fsin; dfstp r[1]; dfld x; fcos; dfstp r[2];"
        "dfld x; fsincos; dfstp r[3]; dfstp r[4]; dfld x; fptan; fstp st(0); dfstp r[5];"
        "dfld two; dfld x; fyl2x; dfstp r[6]; dfld two; dfld quarter; fyl2xp1; dfstp r[7];"
        "dfld x; f2xm1; dfstp r[8]; dfld two; dfld big; fscale; dfstp r[9]; fstp st(0);"
        "dfld big; frndint; dfstp r[10]; dfld big; fxtract; dfstp r[11]; dfstp r[12];"
        "dfld two; dfld big; fprem; dfstp r[13]; fstp st(0); dfld two; dfld big; fprem1; dfstp r[14]; fstp st(0);");
    // In order: 0.5 below 2, 2 above 0.5, then two equal pairs, so each of the moves is taken.
    EXPECT_EQ(m.Int("f", 0), 1);
    EXPECT_EQ(m.Int("f", 1), 1);
    EXPECT_EQ(m.Int("f", 2), 1);
    EXPECT_EQ(m.Int("f", 3), 1);
    // Transcendentals within a few ulps of the library: emulators differ in the low bits.
    const double tolerance = 1e-14;
    EXPECT_NEAR(m.Double("r", 0), std::sqrt(0.5), tolerance);
    EXPECT_NEAR(m.Double("r", 1), std::sin(0.5), tolerance);
    EXPECT_NEAR(m.Double("r", 2), std::cos(0.5), tolerance);
    // fsincos replaces the angle with its sine and pushes the cosine, so the cosine is stored
    // first. fptan pushes a 1 above its result, which the program drops before storing r[5].
    EXPECT_NEAR(m.Double("r", 3), std::cos(0.5), tolerance);
    EXPECT_NEAR(m.Double("r", 4), std::sin(0.5), tolerance);
    EXPECT_NEAR(m.Double("r", 5), std::tan(0.5), tolerance);
    EXPECT_NEAR(m.Double("r", 6), 2.0 * std::log2(0.5), tolerance);
    // fyl2xp1 is defined for |x| below 1 - sqrt(2)/2 only.
    EXPECT_NEAR(m.Double("r", 7), 2.0 * std::log2(1.25), tolerance);
    EXPECT_NEAR(m.Double("r", 8), std::exp2(0.5) - 1.0, tolerance);
    // fscale multiplies by two to the power of st(1): 7.25 * 2^2 = 29. It leaves the exponent on
    // the stack, as the two remainder instructions leave the divisor, hence the extra pops.
    EXPECT_EQ(m.Double("r", 9), 7.25 * 4.0);
    EXPECT_EQ(m.Double("r", 10), 7.0);
    // fxtract splits 7.25 into 1.8125 * 2^2 with the significand on top, so that one is stored
    // first.
    EXPECT_EQ(m.Double("r", 11), 7.25 / 4.0);
    EXPECT_EQ(m.Double("r", 12), 2.0);
    // fprem truncates the quotient 3.625 to 3 and leaves 1.25; fprem1 rounds it to 4 and leaves
    // -0.75, as std::remainder does.
    EXPECT_EQ(m.Double("r", 13), std::fmod(7.25, 2.0));
    EXPECT_EQ(m.Double("r", 14), std::remainder(7.25, 2.0));
}

TEST_P(AsmExecution, ControlFlow) {
    // dec has to come right before jnz, since the add also sets the zero flag. The routine lies in
    // the path of the code, so over jumps past it. A call to the next instruction leaves its
    // return address on the stack, and the pop keeps the stack balanced.
    AsmMachine m = Run(
        "int r[8]; int target;"
        "mov eax, 0; mov ecx, 10; again: add eax, ecx; dec ecx; jnz again; mov r[0], eax;"  // 55
        "jmp skip; mov r[1], eax; skip: mov edx, 1; mov r[2], edx;"
        "call routine; mov r[3], eax; jmp over; routine: mov eax, 42; ret; over:"
        "call next; next: pop eax;"
        "mov eax, 0; jmp done; mov eax, 99; done: mov r[4], eax;");
    EXPECT_EQ(m.Int("r", 0), 55);
    // The store is jumped over, so this element still has its initial 0.
    EXPECT_EQ(m.Int("r", 1), 0);
    EXPECT_EQ(m.Int("r", 2), 1);
    EXPECT_EQ(m.Int("r", 3), 42);
    // The jump passes the load of 99, so the 0 in eax is what gets stored.
    EXPECT_EQ(m.Int("r", 4), 0);
}

TEST_P(AsmExecution, IndirectJumpsThroughRegisterAndMemory) {
    // A call pushes the address of the instruction after it: that is the target.
    const std::string ax = Is64() ? "rax" : "eax";
    // Popping the return address takes the place of ret, so the stack is level again when the jump
    // is made. The pop and the store use the full register, as half of a 64-bit address would be
    // useless, and slot is a double because it must hold eight bytes.
    AsmMachine m = Run(
        "int r[2]; double slot;"
        "call viaRegister; land: mov ecx, 5; mov r[0], ecx; jmp second;"
        "viaRegister: pop " +
        ax +
        "; jmp eax;"
        "second: call viaMemory; land2: mov ecx, 6; mov r[1], ecx; jmp done;"
        "viaMemory: pop " +
        ax + "; mov slot, " + ax + "; jmp slot; done:");
    EXPECT_EQ(m.Int("r", 0), 5);
    EXPECT_EQ(m.Int("r", 1), 6);
}

TEST_P(AsmExecution, StagesRunInTextOrder) {
    // Copied as the engine does: buffer 0 first, then 2, 1 and 3.
    AsmMachine m = Run(
        "int log[4]; int n;"
        "stage3; mov eax, n; mov log[3], eax; inc eax; mov n, eax;"
        "stage2; mov eax, n; mov log[2], eax; inc eax; mov n, eax;"
        "stage1; mov eax, n; mov log[1], eax; inc eax; mov n, eax;"
        "stage0; mov eax, n; mov log[0], eax; inc eax; mov n, eax;"
        "stage2;");
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(m.Int("log", e), e) << "stage " << e;
}

// A 32-bit build cannot run x86_64 code natively, so it gets the one architecture; a 64-bit build
// gets both, its own first. The lambda turns the number into a readable suffix for the test name.
INSTANTIATE_TEST_SUITE_P(Images, AsmExecution,
                         ::testing::ValuesIn(kBuildArchitecture == 2 ? std::vector<int>{2, 1} : std::vector<int>{1}),
                         [](const auto& info) { return info.param == 2 ? "x86_64" : "x86_32"; });

}  // namespace

// The arithmetic members on the skeleton: element-wise arrays with their
// valid flags, the members' operations at their edges (division by zero,
// the most negative integer, NaN), texts, the unary members, the result kept
// per pull id, and the stream lock around array work.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "base/StreamLock.h"
#include "components/generic/AllResultCache.h"
#include "components/generic/InstAllAbs.h"
#include "components/generic/InstAllArithmetic.h"
#include "components/generic/InstAllSum.h"
#include "tests/components/generic/GenericBench.h"

namespace {

using namespace generic_test;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bit for bit, except that any NaN equals any NaN.
::testing::AssertionResult SameFloat(float actual, float expected) {
    // Comparing bits separates -0.0f from 0.0f, which == treats as equal, so a test that expects a
    // cleared or a kept sign can fail. NaN needs its own branch because its bit pattern may vary
    // and == on it is false.
    if ((std::isnan(actual) && std::isnan(expected)) || std::bit_cast<uint32_t>(actual) == std::bit_cast<uint32_t>(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}

// A component with a quiet source on each input whose type is fixed there.
struct Station {
    CInst* component = nullptr;
    // Entries beyond the listed types stay null, so a station with one input has no in[1]. A type
    // list may hold at most two entries.
    BenchSource* in[2] = {};
};

// All links are made before the first type is set, so SetInputType acts on a component that
// already has its sources. Unlike WireUp, this does not ask IsInputTypeSettable first, so list
// only types that the input accepts.
Station Wire(ComponentBench& bench, CInst* component, std::initializer_list<int> types) {
    Station station{component};
    int pin = 0;
    for (const int type : types) {
        station.in[pin] = bench.Feed(component, pin, type);
        ++pin;
    }
    pin = 0;
    for (const int type : types)
        component->SetInputType(pin++, type);
    return station;
}

// For components that the bench can create by id. A test's own subclass goes through Place and
// Wire instead.
Station Make(ComponentBench& bench, int id, std::initializer_list<int> types) {
    return Wire(bench, bench.Create(id), types);
}

// GoogleTest builds a new fixture for each test, so bench and its pull ids start afresh there.
// Within one test, the loops below put their components on the same bench.
class AnyTypeArithmetic : public ::testing::Test {
protected:
    ComponentBench bench;
};

// Past the end of the shorter array the operand is 0 and not valid; a scalar
// is used for every element and is always valid.
TEST_F(AnyTypeArithmetic, ElementWiseOperandsAndValidFlags) {
    auto* maths = Place<RecordingMaths>(bench);
    Station arrays = Wire(bench, maths, {FA, FA});
    arrays.in[0]->floatArray = {1, 2, 3};
    arrays.in[1]->floatArray = {10, 20, 30, 40, 50};
    const std::vector<float>* sum = maths->m_outputs[0]->GetFloatArray(bench.NewTriggerId());
    ASSERT_NE(sum, nullptr);
    // The longer array sets the length. At index 3 input 0 has run out, so its operand is 0 and
    // the result is 0 + 40 = 40.
    EXPECT_EQ(*sum, (std::vector<float>{11, 22, 33, 40, 50}));
    // One logged call per result element; the loop below reads them in index order, so aValid must
    // turn false at index 3.
    ASSERT_EQ(maths->calls.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(maths->calls[i].aValid, i < 3) << i;
        EXPECT_TRUE(maths->calls[i].bValid) << i;
        if (i >= 3) {
            EXPECT_EQ(maths->calls[i].a, 0.0f);
        }
    }

    auto* scalar = Place<RecordingMaths>(bench);
    Station mixed = Wire(bench, scalar, {F, FA});
    mixed.in[0]->floatValue = 2.5f;
    mixed.in[1]->floatArray = {1, 2, 3, 4};
    // The scalar operand is repeated along the array: 2.5 + 1 = 3.5, up to 2.5 + 4 = 6.5.
    EXPECT_EQ(*scalar->m_outputs[0]->GetFloatArray(bench.NewTriggerId()), (std::vector<float>{3.5f, 4.5f, 5.5f, 6.5f}));
    ASSERT_EQ(scalar->calls.size(), 4u);
    for (const RecordingMaths::Call& call : scalar->calls) {
        EXPECT_EQ(call.a, 2.5f);
        EXPECT_TRUE(call.aValid && call.bValid);
    }

    // An array input that delivers none is an empty array operand.
    scalar->calls.clear();
    mixed.in[1]->floatArray.reset();
    // The scalar still holds 2.5, but it does not count as one element: with no array there is
    // nothing to compute. The log was cleared above, so an empty log proves that no element was
    // calculated. The new pull id keeps the earlier four results from answering.
    EXPECT_TRUE(scalar->m_outputs[0]->GetFloatArray(bench.NewTriggerId())->empty());
    EXPECT_TRUE(scalar->calls.empty());
}

TEST_F(AnyTypeArithmetic, ArraysOfDifferentLengths) {
    struct Case {
        int id;
        std::vector<float> expected;
    };
    // Every row works on {1, 5} and {3, 2, 7}, so index 2 lacks its first operand. Addition,
    // multiplication and subtraction use 0 there: 0 + 7 = 7, 0 * 7 = 0 and 0 - 7 = -7. Maximum and
    // minimum both answer 7, the operand that exists; a plain minimum of 0 and 7 would be 0.
    const Case cases[] = {
        {1046, {3, 5, 7}},
        {1047, {1, 2, 7}},
        {1042, {4, 7, 7}},
        {1044, {3, 10, 0}},
        {1043, {-2, 3, -7}},
        // Missing elements of input 0 divided by non-zero elements give 0.
        {1045, {1.0f / 3.0f, 2.5f, 0}},
    };
    for (const Case& c : cases) {
        Station station = Make(bench, c.id, {FA, FA});
        station.in[0]->floatArray = {1, 5};
        station.in[1]->floatArray = {3, 2, 7};
        const std::vector<float>* result = station.component->m_outputs[0]->GetFloatArray(bench.NewTriggerId());
        ASSERT_NE(result, nullptr) << c.id;
        EXPECT_EQ(*result, c.expected) << c.id;
    }

    // An integer array with an integer scalar stays integer; with a float it
    // is converted.
    Station ints = Make(bench, 1042, {IA, I});
    // The scalar 1 is added to both elements. kIntMax + 1 wraps to kIntMin, so the addition must
    // not rely on signed overflow, which C++ leaves undefined.
    ints.in[0]->intArray = {kIntMax, -3};
    ints.in[1]->intValue = 1;
    EXPECT_EQ(PinTypes(ints.component), (std::vector<int>{IA, I, IA}));
    EXPECT_EQ(*ints.component->m_outputs[0]->GetIntArray(bench.NewTriggerId()), (std::vector<int32_t>{kIntMin, -2}));
    // With a float scalar the output becomes a float array, so the halves survive: 3 * 0.5 = 1.5.
    Station floats = Make(bench, 1044, {IA, F});
    floats.in[0]->intArray = {3, -4};
    floats.in[1]->floatValue = 0.5f;
    EXPECT_EQ(*floats.component->m_outputs[0]->GetFloatArray(bench.NewTriggerId()), (std::vector<float>{1.5f, -2.0f}));
}

TEST_F(AnyTypeArithmetic, FloatScalarEdges) {
    struct Case {
        int id;
        float a;
        float b;
        float expected;
    };
    // Maximum and minimum replace the first operand only if the second compares strictly greater
    // or smaller. Comparisons with NaN are false, so the first operand stays: NaN and 1 give NaN,
    // 1 and NaN give 1. Swapping the operands of that comparison would change these rows. In 1194
    // input 0 is the x and input 1 the y of atan2, so (0, 1) gives pi / 2. In 1199 an infinite
    // side wins over NaN, as in std::hypot; a square root of summed squares would give NaN.
    const Case cases[] = {
        {1045, 1.0f, 0.0f, kInf},
        {1045, 1.0f, -0.0f, kInf},
        {1045, -1.0f, 0.0f, kInf},
        {1045, 0.0f, 0.0f, kInf},
        {1045, kNaN, 0.0f, kInf},
        {1045, 7.0f, 2.0f, 3.5f},
        {1045, 1.0f, kNaN, kNaN},
        {1170, 5.5f, 0.0f, 0.0f},
        {1170, 5.5f, -0.0f, 0.0f},
        {1170, -7.0f, 2.0f, -1.0f},
        {1170, 7.5f, -2.0f, 1.5f},
        {1170, 7.0f, kNaN, kNaN},
        {1046, kNaN, 1.0f, kNaN},
        {1046, 1.0f, kNaN, 1.0f},
        {1046, -0.0f, 0.0f, -0.0f},
        {1047, kNaN, 1.0f, kNaN},
        {1047, 1.0f, kNaN, 1.0f},
        {1047, 2.0f, -3.0f, -3.0f},
        {1194, 0.0f, 1.0f, static_cast<float>(std::numbers::pi / 2)},
        {1194, -1.0f, 0.0f, static_cast<float>(std::numbers::pi)},
        {1199, 3.0f, 4.0f, 5.0f},
        {1199, -kInf, kNaN, kInf},
        {1042, kInf, -kInf, kNaN},
        {1043, 0.5f, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        Station station = Make(bench, c.id, {F, F});
        station.in[0]->floatValue = c.a;
        station.in[1]->floatValue = c.b;
        // EXPECT_EQ would fail on the rows that expect NaN and would accept 0.0f where -0.0f is
        // expected.
        EXPECT_TRUE(SameFloat(bench.PullFloat(station.component, 0), c.expected)) << c.id << ": " << c.a << ", " << c.b;
    }
}

// Integers wrap; division and remainder by 0 give 0, and the most negative
// integer divided by -1 gives itself (remainder 0) instead of trapping, in
// scalars and element by element.
TEST_F(AnyTypeArithmetic, IntegerEdges) {
    struct Case {
        int id;
        int32_t a;
        int32_t b;
        int32_t expected;
    };
    // Quotients are cut toward zero and remainders match them: -7 / 2 is -3, and -3 * 2 + -1 is -7
    // again. kIntMin / -1 would be 2^31, one more than int32 can hold. 65536 * 65536 is 2^32,
    // whose low 32 bits are 0.
    const Case cases[] = {
        {1045, 7, 2, 3},
        {1045, -7, 2, -3},
        {1045, 7, 0, 0},
        {1045, kIntMin, -1, kIntMin},
        {1045, kIntMin, 1, kIntMin},
        {1170, -7, 2, -1},
        {1170, 7, 0, 0},
        {1170, kIntMin, -1, 0},
        {1170, 7, -2, 1},
        {1042, kIntMax, 1, kIntMin},
        {1043, kIntMin, 1, kIntMax},
        {1044, 65536, 65536, 0},
        {1044, kIntMin, -1, kIntMin},
        {1046, -1, kIntMin, -1},
        {1047, -1, kIntMin, kIntMin},
    };
    for (const Case& c : cases) {
        Station scalar = Make(bench, c.id, {I, I});
        scalar.in[0]->intValue = c.a;
        scalar.in[1]->intValue = c.b;
        EXPECT_EQ(bench.PullInt(scalar.component, 0), c.expected) << c.id << ": " << c.a << ", " << c.b;

        // The same operands again as arrays of one element, on a second component, so that the
        // scalar and the array calculation have to agree on every edge.
        Station array = Make(bench, c.id, {IA, IA});
        array.in[0]->intArray = {c.a};
        array.in[1]->intArray = {c.b};
        EXPECT_EQ(*array.component->m_outputs[0]->GetIntArray(bench.NewTriggerId()), (std::vector<int32_t>{c.expected}))
            << c.id << ": " << c.a << ", " << c.b;
    }
}

// Maximum and minimum take the element that is there.
TEST_F(AnyTypeArithmetic, MaximumAndMinimumOfMissingIntegers) {
    for (const int id : {1046, 1047}) {
        Station station = Make(bench, id, {IA, IA});
        station.in[0]->intArray = {kIntMin};
        // Index 1 and 2 have no first operand. If the maximum used the stand-by 0 there, it would
        // answer 0 for both kIntMin and -9, so these values show that it heeds the valid flags.
        // The minimum would pass here even with 0; the positive 7 in ArraysOfDifferentLengths
        // covers that side.
        station.in[1]->intArray = {5, kIntMin, -9};
        // Index 0 is the one place where both arrays have an element, so here the two members
        // differ.
        const int32_t first = id == 1046 ? 5 : kIntMin;
        EXPECT_EQ(*station.component->m_outputs[0]->GetIntArray(bench.NewTriggerId()),
                  (std::vector<int32_t>{first, kIntMin, -9}))
            << id;
    }
}

TEST_F(AnyTypeArithmetic, TextsJoin) {
    Station texts = Make(bench, 1042, {S, S});
    texts.in[0]->stringValue = "ab";
    texts.in[1]->stringValue = "cd";
    EXPECT_EQ(bench.PullString(texts.component, 0), CString("abcd"));

    Station arrays = Make(bench, 1042, {SA, SA});
    // Input 0 comes first in each joined text. A missing element counts as an empty text, so the
    // second result is "b" alone.
    arrays.in[0]->stringArray = {"a", "b"};
    arrays.in[1]->stringArray = {"x"};
    EXPECT_EQ(*arrays.component->m_outputs[0]->GetStringArray(bench.NewTriggerId()), (std::vector<CString>{"ax", "b"}));

    Station prefix = Make(bench, 1042, {S, SA});
    prefix.in[0]->stringValue = "p";
    // The empty text in the middle is still an element and gets its prefix, giving "p"; it must
    // not be skipped.
    prefix.in[1]->stringArray = {"a", "", "c"};
    EXPECT_EQ(*prefix.component->m_outputs[0]->GetStringArray(bench.NewTriggerId()),
              (std::vector<CString>{"pa", "p", "pc"}));

    Station suffix = Make(bench, 1042, {SA, S});
    suffix.in[0]->stringArray = {"a"};
    suffix.in[1]->stringValue = "!";
    EXPECT_EQ(*suffix.component->m_outputs[0]->GetStringArray(bench.NewTriggerId()), (std::vector<CString>{"a!"}));
}

// No member joins numbers and texts: a mixed result is empty texts, one per
// element of the longer array, whichever side holds the integers.
constexpr std::array<std::array<uint8_t, 3>, 6> kMixedRows = {{
    {T, T, T},
    {I, SA, SA},
    {IA, S, SA},
    {SA, IA, SA},
    {I, S, S},
    {S, I, S},
}};

class MixedMaths : public RecordingMaths {
public:
    using RecordingMaths::RecordingMaths;
    // Each row of the table gives the types of input 0, input 1 and the output. These rows let the
    // inputs take a number beside a text.
    const TypeCombinations& GetTypeCombinations() const override { return TypeCombinationsOf<kMixedRows>(); }
    // A real join makes a wrong path visible: if the text side reached this method, its "a" or "x"
    // would show up in results that the test expects to be empty.
    CString CalcStrings(const CString& a, const CString& b, bool, bool) override { return a + b; }
};

TEST_F(AnyTypeArithmetic, NumbersAndTextsGiveEmptyTexts) {
    Station intText = Wire(bench, Place<MixedMaths>(bench), {I, SA});
    intText.in[0]->intValue = 5;
    intText.in[1]->stringArray = {"a", "b", "c"};
    // The parentheses build three default, empty texts. The length comes from the text array here;
    // in the last array case below it comes from the four integers, although the text array has
    // one element.
    EXPECT_EQ(*intText.component->m_outputs[0]->GetStringArray(bench.NewTriggerId()), (std::vector<CString>(3)));

    Station arrayText = Wire(bench, Place<MixedMaths>(bench), {IA, S});
    arrayText.in[0]->intArray = {1, 2};
    arrayText.in[1]->stringValue = "x";
    EXPECT_EQ(*arrayText.component->m_outputs[0]->GetStringArray(bench.NewTriggerId()), (std::vector<CString>(2)));

    Station textInts = Wire(bench, Place<MixedMaths>(bench), {SA, IA});
    textInts.in[0]->stringArray = {"a"};
    textInts.in[1]->intArray = {1, 2, 3, 4};
    EXPECT_EQ(*textInts.component->m_outputs[0]->GetStringArray(bench.NewTriggerId()), (std::vector<CString>(4)));

    for (const auto& types : {std::vector<int>{I, S}, std::vector<int>{S, I}}) {
        Station scalar = Wire(bench, Place<MixedMaths>(bench), {types[0], types[1]});
        // Both sources get a number and a text, so the loop need not know which side is which in
        // the two type orders.
        for (BenchSource* source : scalar.in) {
            source->intValue = 7;
            source->stringValue = "t";
        }
        EXPECT_EQ(bench.PullString(scalar.component, 0), CString());
    }
}

TEST_F(AnyTypeArithmetic, AbsoluteValues) {
    Station ints = Make(bench, 1166, {I});
    ints.in[0]->intValue = kIntMin;
    // 2^31 does not fit in int32, so the most negative integer has no positive counterpart and
    // comes back unchanged.
    EXPECT_EQ(bench.PullInt(ints.component, 0), kIntMin);
    ints.in[0]->intValue = -5;
    EXPECT_EQ(bench.PullInt(ints.component, 0), 5);

    Station floats = Make(bench, 1166, {F});
    floats.in[0]->floatValue = -0.0f;
    // The sign bit must be cleared. Negating only values below 0 would leave -0.0f as it is,
    // because -0.0f < 0 is false.
    EXPECT_TRUE(SameFloat(bench.PullFloat(floats.component, 0), 0.0f));
    floats.in[0]->floatValue = -kInf;
    EXPECT_EQ(bench.PullFloat(floats.component, 0), kInf);

    Station intArray = Make(bench, 1166, {IA});
    intArray.in[0]->intArray = {kIntMin, -3, 4, 0};
    EXPECT_EQ(*intArray.component->m_outputs[0]->GetIntArray(bench.NewTriggerId()),
              (std::vector<int32_t>{kIntMin, 3, 4, 0}));

    Station floatArray = Make(bench, 1166, {FA});
    floatArray.in[0]->floatArray = {-1.5f, -0.0f, 2.0f};
    const std::vector<float>* absolute = floatArray.component->m_outputs[0]->GetFloatArray(bench.NewTriggerId());
    ASSERT_EQ(absolute->size(), 3u);
    EXPECT_TRUE(SameFloat((*absolute)[1], 0.0f));
    EXPECT_EQ((*absolute)[0], 1.5f);

    // An unlinked array input gives an empty array, not none.
    auto* unlinked = bench.Create<CInstAllAbs>(1166);
    unlinked->SetInputType(0, FA);
    EXPECT_EQ(PinTypes(unlinked), (std::vector<int>{FA, FA}));
    const std::vector<float>* empty = unlinked->m_outputs[0]->GetFloatArray(bench.NewTriggerId());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->empty());
    // The output now carries floats, so a pull for integers answers null, in contrast to the empty
    // array that its own kind gives.
    EXPECT_EQ(unlinked->m_outputs[0]->GetIntArray(bench.NewTriggerId()), nullptr);
}

// Single-precision accumulation in element order; an integer total outside
// the int32 range gives the most negative integer.
TEST_F(AnyTypeArithmetic, Sums) {
    struct IntCase {
        std::optional<std::vector<int32_t>> values;
        int32_t expected;
    };
    // The first row shows the float total: 2^24 + 1 needs 25 significant bits and rounds back to
    // 2^24. Twice kIntMax is about 2^32, out of range, so it gives kIntMin, where wrapping
    // integers would give -2. For kIntMin and -1 the float total rounds to -2^31, which still
    // fits.
    const IntCase intCases[] = {
        {std::vector<int32_t>{1 << 24, 1}, 1 << 24},
        {std::vector<int32_t>{kIntMax, kIntMax}, kIntMin},
        {std::vector<int32_t>{kIntMin, -1}, kIntMin},
        {std::vector<int32_t>{-7, 2}, -5},
        {std::vector<int32_t>{}, 0},
        {std::nullopt, 0},
    };
    for (const IntCase& c : intCases) {
        Station station = Make(bench, 1168, {IA});
        EXPECT_EQ(PinTypes(station.component), (std::vector<int>{IA, I}));
        station.in[0]->intArray = c.values;
        EXPECT_EQ(bench.PullInt(station.component, 0), c.expected);
    }

    Station floats = Make(bench, 1168, {FA});
    EXPECT_EQ(PinTypes(floats.component), (std::vector<int>{FA, F}));
    floats.in[0]->floatArray = {0.1f, 0.2f, 0.3f, 1e8f, -1e8f};
    // The expected total is built by the same float loop because the rounding is the point. At 1e8
    // neighbouring floats are 8 apart, so the 0.6 gathered before it is lost and the total ends at
    // 0. Summing in double or in another order would keep about 0.6.
    float expected = 0.0f;
    for (const float value : *floats.in[0]->floatArray)
        expected += value;
    EXPECT_TRUE(SameFloat(bench.PullFloat(floats.component, 0), expected));
    floats.in[0]->floatArray.reset();
    EXPECT_EQ(bench.PullFloat(floats.component, 0), 0.0f);
}

// One pull id, one computation, whatever the number of consumers; a new id
// computes again.
TEST_F(AnyTypeArithmetic, ResultsAreKeptPerPullId) {
    Station sum = Make(bench, 1168, {FA});
    sum.in[0]->floatArray = {1, 2};
    const uint32_t id = bench.NewTriggerId();
    EXPECT_EQ(sum.component->m_outputs[0]->GetFloat(id), 3.0f);
    // The input changes between two pulls with one id. An answer of 3 shows the kept result; a
    // fresh computation would give 5.
    sum.in[0]->floatArray = {5};
    EXPECT_EQ(sum.component->m_outputs[0]->GetFloat(id), 3.0f);
    EXPECT_EQ(sum.in[0]->GetPullCount(), 1);
    EXPECT_EQ(bench.PullFloat(sum.component, 0), 5.0f);
    EXPECT_EQ(sum.in[0]->GetPullCount(), 2);

    Station adder = Make(bench, 1042, {FA, FA});
    adder.in[0]->floatArray = {1, 2};
    adder.in[1]->floatArray = {3};
    const uint32_t arrayId = bench.NewTriggerId();
    const std::vector<float>* first = adder.component->m_outputs[0]->GetFloatArray(arrayId);
    const std::vector<float>* second = adder.component->m_outputs[0]->GetFloatArray(arrayId);
    // The pointers are compared, not the contents: both pulls must hand out the one kept array.
    EXPECT_EQ(first, second);
    EXPECT_EQ(adder.in[0]->GetPullCount(), 1);
    EXPECT_EQ(adder.in[1]->GetPullCount(), 1);

    // A diamond: two sums of the adder's array, added.
    auto* left = bench.Create<CInstAllSum>(1168);
    auto* right = bench.Create<CInstAllSum>(1168);
    bench.Link(adder.component, 0, left, 0);
    bench.Link(adder.component, 0, right, 0);
    auto* top = bench.Create<CInstAllAdd>(1042);
    bench.Link(left, 0, top, 0);
    bench.Link(right, 0, top, 1);
    EXPECT_EQ(PinTypes(top), (std::vector<int>{F, F, F}));
    // Starts the count at 0, so the 1 below belongs to the diamond alone. Both sums ask the adder
    // under one id, yet its source is pulled once.
    adder.in[0]->ClearPulls();
    const uint32_t diamondId = bench.NewTriggerId();
    EXPECT_EQ(top->m_outputs[0]->GetFloat(diamondId), 12.0f);
    EXPECT_EQ(adder.in[0]->GetPullCount(), 1);
    EXPECT_EQ(top->m_outputs[0]->GetFloat(bench.NewTriggerId()), 12.0f);
    EXPECT_EQ(adder.in[0]->GetPullCount(), 2);
}

// A kept array answers only its own kind: after a retype the same pull id
// computes the new kind's array.
TEST_F(AnyTypeArithmetic, RetypedComponentRecomputesForTheSamePullId) {
    Station adder = Make(bench, 1042, {FA, FA});
    adder.in[0]->floatArray = {1.5f};
    // The cast gives access to GetResultCache, which the test reads at the end.
    auto* add = dynamic_cast<CInstAllAdd*>(adder.component);
    const uint32_t id = bench.NewTriggerId();
    EXPECT_EQ(*add->m_outputs[0]->GetFloatArray(id), (std::vector<float>{1.5f}));
    add->SetInputType(0, IA);
    add->SetInputType(1, IA);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{IA, IA, IA}));
    adder.in[0]->intArray = {4};
    adder.in[1]->intArray = {5, 6};
    // The float array was computed under this very id, but the output now carries integers, so it
    // must not be handed out any more.
    EXPECT_EQ(add->m_outputs[0]->GetFloatArray(id), nullptr);
    // 4 + 5 = 9, and the missing second element of input 0 counts as 0, so 0 + 6 = 6.
    EXPECT_EQ(*add->m_outputs[0]->GetIntArray(id), (std::vector<int32_t>{9, 6}));
    EXPECT_EQ(add->GetResultCache().GetKind(), AllResultCache::kInts);
}

TEST(AllResultCache, KindsAndStorage) {
    AllResultCache cache;
    EXPECT_EQ(cache.GetKind(), AllResultCache::kNone);
    EXPECT_EQ(cache.GetPullId(), -1);
    // An id of 0xFFFFFFFF equals the initial -1 once converted. The cache must look at the kind as
    // well, or an empty cache would claim to hold a result for that id.
    EXPECT_FALSE(cache.Answers(static_cast<uint32_t>(-1), AllResultCache::kNone));
    EXPECT_FALSE(cache.Answers(static_cast<uint32_t>(-1), AllResultCache::kFloats));

    // A rebuild records the id and the kind and returns the array for the caller to fill. Answers
    // then needs both to match.
    cache.RebuildFloats(5).assign({1, 2, 3});
    EXPECT_TRUE(cache.Answers(5, AllResultCache::kFloats));
    EXPECT_FALSE(cache.Answers(5, AllResultCache::kInts));
    EXPECT_FALSE(cache.Answers(6, AllResultCache::kFloats));
    EXPECT_EQ(cache.GetInts(), nullptr);

    // A rebuild of the same kind empties the array and keeps its storage.
    const float* storage = cache.GetFloats()->data();
    std::vector<float>& again = cache.RebuildFloats(6);
    EXPECT_TRUE(again.empty());
    // Three elements fit the capacity left from the first fill, so the resize does not reallocate
    // and the address can be compared.
    again.resize(3);
    EXPECT_EQ(again.data(), storage);

    // The id stays 6 and only the kind changes. The floats are then gone, so the cache holds one
    // kind at a time.
    cache.RebuildTexts(6).push_back("x");
    EXPECT_EQ(cache.GetKind(), AllResultCache::kTexts);
    EXPECT_EQ(cache.GetFloats(), nullptr);
    EXPECT_FALSE(cache.Answers(6, AllResultCache::kFloats));
    cache.Release();
    EXPECT_EQ(cache.GetKind(), AllResultCache::kNone);
    EXPECT_EQ(cache.GetTexts(), nullptr);
}

// A source that notes whether the stream lock is held while it is pulled.
class LockProbe : public BenchSource {
public:
    using BenchSource::BenchSource;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override {
        // The state is noted before the base class answers, at the moment the component pulls.
        // Each pull adds one entry, so held also counts the pulls.
        held.push_back(HoldsStreamLock());
        return BenchSource::R2L_GetFloatArray(id, pin);
    }
    float R2L_GetFloat(uint32_t id, int pin) override {
        held.push_back(HoldsStreamLock());
        return BenchSource::R2L_GetFloat(id, pin);
    }
    std::vector<bool> held;
};

TEST_F(AnyTypeArithmetic, ArrayWorkHoldsTheStreamLockAndScalarsDoNot) {
    // The probe is added and joined by hand because Feed hands back a plain BenchSource, and the
    // test needs the overrides that look at the lock. Only input 0 is linked, so a component with
    // two inputs still logs one source.
    auto probe = [this](CInst* component, int type) {
        auto* source = new LockProbe(&bench.Root(), type);
        bench.Root().GetContents().AddInst(source);
        source->floatArray = {1};
        bench.Join(source, 0, component, 0);
        component->SetInputType(0, type);
        return source;
    };
    struct Case {
        int id;
        int type;
        bool locked;
    };
    const Case cases[] = {
        {1042, FA, true},
        {1042, F, false},
        {1166, FA, true},
        {1166, F, false},
        {1168, FA, true},
    };
    for (const Case& c : cases) {
        CInst* component = bench.Create(c.id);
        LockProbe* source = probe(component, c.type);
        bench.PullEveryOutput(component);
        // Comparing the whole vector checks two things: input 0 was pulled exactly once, and the
        // lock was in the expected state during that pull.
        EXPECT_EQ(source->held, (std::vector<bool>{c.locked})) << c.id << " " << c.type;
        // The lock must be released once the pull has returned; otherwise the next scalar case
        // would find it held.
        EXPECT_FALSE(HoldsStreamLock());
    }
}

}  // namespace

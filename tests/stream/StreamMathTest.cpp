// The maths and comparison primitives against the processor's own packed
// instructions, lane for lane and bit for bit, and the primitive frame.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "asm/templates/CodeTemplates.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "platform/exec/ExecutableBuffer.h"
#include "stream/StreamMath.h"
#include "tests/stream/StreamRig.h"

namespace {

using streamtest::Rig;

// The slots are multiples of 16, as aligned moves need, and 64 bytes apart; an operand of four
// doubles takes 32 of them.
constexpr int32_t kIn0 = 12544;
constexpr int32_t kIn1 = 12608;
constexpr int32_t kOut = 12672;
constexpr int32_t kOwn = 12736;

// These values reach the cases where instructions differ: both zeros, infinities, NaN, 1e-40,
// which is denormal as a float, and 1e30, whose square overflows a float.
const std::vector<float> kFloatLanes = {0.0f, -0.0f, 1.0f, -1.0f, 3.0f,
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN(), 1e-40f, 1e30f};

// Runs one primitive's stage-2 code once on the data memory given.
class PrimitiveRunner {
public:
    // Settles the offsets before the code is copied. Each further variable of the image gets 32
    // bytes from kOwn up, enough for four doubles, and has its value placed in four lanes. Names
    // beginning with in or out are skipped, since their slots are fixed above.
    explicit PrimitiveRunner(CInstStreamBase& component) : m_process(nullptr, 13000) {
        CAsmMem& image = *component.GetImage();
        image.SetVarOffset("in0", kIn0);
        image.SetVarOffset("in1", kIn1);
        image.SetVarOffset("out0", kOut);
        int32_t own = kOwn;
        for (const auto& var : image.GetVars()) {
            const CString name = var->GetName();
            if (name.Left(2) == "in" || name.Left(3) == "out")
                continue;
            image.SetVarOffset(name, own);
            own += 32;
            for (int lane = 0; lane < 4; ++lane)
                var->PlaceInMemory(&component, m_process.GetDataMemory(), lane);
        }
        m_code = ExecutableBuffer(1 << 16);
        ExecutableStreamCodeWriter writer(m_code);
        // Glue 0 and glue 1 frame the body as in the per-sample program. Sealing comes last,
        // because the writer fills the buffer until then, and Run calls the finished code.
        CopyGlueCodeStage(0, writer, 1);
        AppendImageStage(writer, image, 1);
        CopyGlueCodeStage(1, writer, 1);
        m_code.Seal();
    }
    uint8_t* Data() { return m_process.GetDataMemory(); }
    // Works on the runner's own data memory and can be called repeatedly: write the operands at
    // kIn0 and kIn1, run, then read kOut.
    void Run() { CallGeneratedCode(m_code.Data(), 0, Data()); }

private:
    CSoundProcess m_process;
    ExecutableBuffer m_code;
};

using FloatOp = __m128 (*)(__m128, __m128);
using DoubleOp = __m128d (*)(__m128d, __m128d);

struct FloatMode {
    int id;
    bool binary;
    FloatOp op;
};

// Feeds operand pairs, four lanes at a time, to the generated code and to the intrinsic and
// compares the results. The flag resultIsMask only changes the failure text.
void CheckFloatMode(Rig& rig, int id, bool binary, FloatOp op, bool resultIsMask) {
    SCOPED_TRACE(id);
    auto* component = dynamic_cast<CInstStreamBase*>(rig.Create(id));
    ASSERT_NE(component, nullptr);
    ASSERT_NE(component->GetImage(), nullptr);
    PrimitiveRunner runner(*component);
    const size_t n = kFloatLanes.size();
    std::vector<std::pair<float, float>> pairs;
    for (size_t i = 0; i < n; ++i) {
        // A binary mode tries all 10 x 10 = 100 pairs; a unary one takes 10 pairs with a fixed
        // second operand that op ignores.
        for (size_t j = 0; j < (binary ? n : 1); ++j)
            pairs.emplace_back(kFloatLanes[i], kFloatLanes[j]);
    }
    // Repeats the first pair until the last group of four is full: 10 unary pairs become 12, while
    // 100 need no filling.
    while (pairs.size() % 4 != 0)
        pairs.push_back(pairs.front());
    for (size_t p = 0; p < pairs.size(); p += 4) {
        alignas(16) float a[4], b[4], want[4];
        for (int lane = 0; lane < 4; ++lane) {
            a[lane] = pairs[p + lane].first;
            b[lane] = pairs[p + lane].second;
        }
        std::memcpy(runner.Data() + kIn0, a, 16);
        std::memcpy(runner.Data() + kIn1, b, 16);
        runner.Run();
        // The expected value is computed on the same processor, because the estimate of rcpps can
        // differ between processor models.
        _mm_store_ps(want, op(_mm_load_ps(a), _mm_load_ps(b)));
        for (int lane = 0; lane < 4; ++lane) {
            uint32_t got;
            std::memcpy(&got, runner.Data() + kOut + 4 * lane, 4);
            // Bits are compared because == would reject equal NaNs, including all-ones masks, and
            // would accept 0 for -0.
            EXPECT_EQ(got, std::bit_cast<uint32_t>(want[lane]))
                << "lanes " << a[lane] << ", " << b[lane] << (resultIsMask ? " (mask)" : "");
        }
    }
}

// Works like the float check, with 32 bytes per operand. When compare is set, the result is four
// 32-bit masks in 16 bytes instead of four doubles.
void CheckDoubleMode(Rig& rig, int id, bool binary, DoubleOp op, bool compare) {
    SCOPED_TRACE(id);
    auto* component = dynamic_cast<CInstStreamBase*>(rig.Create(id));
    ASSERT_NE(component, nullptr);
    ASSERT_NE(component->GetImage(), nullptr);
    PrimitiveRunner runner(*component);
    const size_t n = kFloatLanes.size();
    std::vector<std::pair<double, double>> pairs;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < (binary ? n : 1); ++j)
            pairs.emplace_back(static_cast<double>(kFloatLanes[i]), static_cast<double>(kFloatLanes[j]));
    }
    // As a double, 1e-40 is an ordinary number, so the smallest denormal double is added here.
    // That makes 101 binary pairs, filled up to 104, or 11 unary ones, filled up to 12.
    pairs.emplace_back(4.9e-324, 1e300);
    while (pairs.size() % 4 != 0)
        pairs.push_back(pairs.front());
    for (size_t p = 0; p < pairs.size(); p += 4) {
        alignas(16) double a[4], b[4];
        for (int lane = 0; lane < 4; ++lane) {
            a[lane] = pairs[p + lane].first;
            b[lane] = pairs[p + lane].second;
        }
        std::memcpy(runner.Data() + kIn0, a, 32);
        std::memcpy(runner.Data() + kIn1, b, 32);
        runner.Run();
        const __m128d low = op(_mm_load_pd(a), _mm_load_pd(b));
        const __m128d high = op(_mm_load_pd(a + 2), _mm_load_pd(b + 2));
        if (compare) {
            alignas(16) uint32_t want[4];
            // 136 is binary 10 00 10 00 and picks elements 0 and 2 of low, then 0 and 2 of high:
            // the lower half of each 64-bit mask. Both halves of a mask are equal, so nothing is
            // lost.
            _mm_store_ps(reinterpret_cast<float*>(want), _mm_shuffle_ps(_mm_castpd_ps(low), _mm_castpd_ps(high), 136));
            EXPECT_EQ(std::memcmp(runner.Data() + kOut, want, 16), 0) << a[0] << " " << b[0];
        } else {
            alignas(16) double want[4];
            _mm_store_pd(want, low);
            _mm_store_pd(want + 2, high);
            for (int lane = 0; lane < 4; ++lane) {
                uint64_t got;
                std::memcpy(&got, runner.Data() + kOut + 8 * lane, 8);
                EXPECT_EQ(got, std::bit_cast<uint64_t>(want[lane])) << "lanes " << a[lane] << ", " << b[lane];
            }
        }
    }
}

TEST(StreamMath, FloatModesEqualThePackedInstructions) {
    Rig rig;
    // The exact form matters at the edges: max and min return the second operand when either is
    // NaN, 0 - a turns 0 into 0 and not -0, and the negated compares of 320 and 321 are true for
    // NaN, where an ordered greater-than is false.
    const FloatMode modes[] = {
        {15, true, [](__m128 a, __m128 b) { return _mm_add_ps(a, b); }},
        {295, true, [](__m128 a, __m128 b) { return _mm_sub_ps(a, b); }},
        {20, true, [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); }},
        {294, true, [](__m128 a, __m128 b) { return _mm_div_ps(a, b); }},
        {85, true, [](__m128 a, __m128 b) { return _mm_max_ps(a, b); }},
        {86, true, [](__m128 a, __m128 b) { return _mm_min_ps(a, b); }},
        {38, false, [](__m128 a, __m128) { return _mm_rcp_ps(a); }},
        {1133, false, [](__m128 a, __m128) { return _mm_and_ps(_mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), a); }},
        {1135, false, [](__m128 a, __m128) { return _mm_sub_ps(_mm_setzero_ps(), a); }},
        {1137, false, [](__m128 a, __m128) { return _mm_sqrt_ps(a); }},
        {1123, true, [](__m128 a, __m128 b) { return _mm_cmpeq_ps(a, b); }},
        {318, true, [](__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); }},
        {319, true, [](__m128 a, __m128 b) { return _mm_cmple_ps(a, b); }},
        {320, true, [](__m128 a, __m128 b) { return _mm_cmpnle_ps(a, b); }},
        {321, true, [](__m128 a, __m128 b) { return _mm_cmpnlt_ps(a, b); }},
    };
    for (const FloatMode& mode : modes)
        CheckFloatMode(rig, mode.id, mode.binary, mode.op, mode.id >= 318 && mode.id <= 1123 && mode.id != 1133);
}

TEST(StreamMath, DoubleModesEqualThePackedInstructions) {
    Rig rig;
    struct Mode {
        int id;
        bool binary;
        bool compare;
        DoubleOp op;
    };
    // Unlike float mode 38, reciprocal 1132 is a real division, 1.0 / a. The compare flag selects
    // the mask layout for 1124 to 1128.
    const Mode modes[] = {
        {522, true, false, [](__m128d a, __m128d b) { return _mm_add_pd(a, b); }},
        {524, true, false, [](__m128d a, __m128d b) { return _mm_sub_pd(a, b); }},
        {525, true, false, [](__m128d a, __m128d b) { return _mm_mul_pd(a, b); }},
        {1114, true, false, [](__m128d a, __m128d b) { return _mm_div_pd(a, b); }},
        {1118, true, false, [](__m128d a, __m128d b) { return _mm_min_pd(a, b); }},
        {1119, true, false, [](__m128d a, __m128d b) { return _mm_max_pd(a, b); }},
        {1132, false, false, [](__m128d a, __m128d) { return _mm_div_pd(_mm_set1_pd(1.0), a); }},
        {1134, false, false, [](__m128d a, __m128d) { return _mm_and_pd(_mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)), a); }},
        {1136, false, false, [](__m128d a, __m128d) { return _mm_sub_pd(_mm_setzero_pd(), a); }},
        {1138, false, false, [](__m128d a, __m128d) { return _mm_sqrt_pd(a); }},
        {1124, true, true, [](__m128d a, __m128d b) { return _mm_cmpeq_pd(a, b); }},
        {1125, true, true, [](__m128d a, __m128d b) { return _mm_cmplt_pd(a, b); }},
        {1126, true, true, [](__m128d a, __m128d b) { return _mm_cmple_pd(a, b); }},
        {1127, true, true, [](__m128d a, __m128d b) { return _mm_cmpnle_pd(a, b); }},
        {1128, true, true, [](__m128d a, __m128d b) { return _mm_cmpnlt_pd(a, b); }},
    };
    for (const Mode& mode : modes)
        CheckDoubleMode(rig, mode.id, mode.binary, mode.op, mode.compare);
}

TEST(StreamMath, RetiredIdsBecomeTheirSuccessors) {
    Rig rig;
    struct Case {
        int retired;
        int successor;
        const char* key;
    };
    const Case cases[] = {{298, 15, "CInstStreamMath:add"}, {78, 20, "CInstStreamMath:mul"}, {296, 294, "CInstStreamMath:div"}, {297, 295, "CInstStreamMath:sub"}, {308, 85, "CInstStreamMath:max"}, {307, 86, "CInstStreamMath:min"}, {322, 318, "CInstStreamCompare:lt"}, {323, 319, "CInstStreamCompare:lte"}, {324, 320, "CInstStreamCompare:gt"}, {325, 321, "CInstStreamCompare:gte"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retired);
        // The retired id goes straight to the constructor, which must turn it into the successor,
        // as 298 into 15. Successors 318 to 321 are comparisons and need the other class; the cast
        // gives both branches one pointer type.
        CInstStreamBase* component = c.successor >= 318 && c.successor <= 321
                                         ? static_cast<CInstStreamBase*>(rig.Add(
                                               new CInstStreamCompare(c.retired, &rig.m_engine, rig.Top(), 0, 0)))
                                         : rig.Add(new CInstStreamMath(c.retired, &rig.m_engine, rig.Top(), 0, 0));
        EXPECT_EQ(component->GetPrimitiveId(), c.successor);
        const CAsmMem* shared = FindCodeTemplate(c.key);
        ASSERT_NE(shared, nullptr);
        ASSERT_NE(component->GetImage(), nullptr);
        // Equal size and bytes show that the retired id gets the successor's code and does not
        // merely report its number.
        EXPECT_EQ(component->GetImage()->GetStageSize(1), shared->GetStageSize(1));
        EXPECT_EQ(std::memcmp(component->GetImage()->GetStageCode(1), shared->GetStageCode(1), shared->GetStageSize(1)), 0);
    }
}

TEST(StreamFrame, OneAssemblyPerKeyAndAClonePerInstance) {
    Rig rig;
    auto* first = dynamic_cast<CInstStreamBase*>(rig.Create(20));
    // Looked up once the first instance exists, since creating it ensures the entry; the second
    // instance must leave the pointer unchanged.
    const CAsmMem* shared = FindCodeTemplate("CInstStreamMath:mul");
    auto* second = dynamic_cast<CInstStreamBase*>(rig.Create(20));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(FindCodeTemplate("CInstStreamMath:mul"), shared);
    EXPECT_NE(first->GetImage(), second->GetImage());
    EXPECT_NE(first->GetImage(), shared);

    // Each host input patches its own field addresses into its clone.
    auto* inputA = new CInstStreamVstInput(207, &rig.m_engine, rig.Top(), 0, 0);
    auto* inputB = new CInstStreamVstInput(207, &rig.m_engine, rig.Top(), 0, 0);
    const CAsmMem* hostShared = FindCodeTemplate("CInstStreamVstInput");
    ASSERT_NE(hostShared, nullptr);
    const int32_t size = hostShared->GetStageSize(1);
    ASSERT_GT(size, 0);
    EXPECT_NE(std::memcmp(inputA->GetImage()->GetStageCode(1), inputB->GetImage()->GetStageCode(1), size), 0);
    EXPECT_FALSE(hostShared->HasError());
    // These two were created without rig.Add, so the test deletes them itself.
    delete inputB;
    delete inputA;

    // Deleting leaves the entry; the next instance takes it without assembling.
    rig.Top()->GetContents().DeleteAll();
    // The instances first and second must not be used from here on; the template pointer is still
    // good for comparison.
    auto* third = dynamic_cast<CInstStreamBase*>(rig.Create(20));
    EXPECT_EQ(FindCodeTemplate("CInstStreamMath:mul"), shared);
    EXPECT_NE(third->GetImage(), nullptr);
}

TEST(StreamFrame, WithoutAnEngineThereIsNoCode) {
    // Another test in the same process may already have created this entry, so the check is that
    // it does not change, not that it is absent.
    const CAsmMem* before = FindCodeTemplate("CInstStreamMath:sqrt");
    CInstStreamMath component(1137, nullptr, nullptr, 0, 0);
    EXPECT_EQ(component.GetImage(), nullptr);
    EXPECT_FALSE(component.TryCodeTemplate("CInstStreamMath:sqrt"));
    EXPECT_EQ(FindCodeTemplate("CInstStreamMath:sqrt"), before);
}

TEST(StreamMath, ReciprocalsAreApproximateInFloatAndExactInDouble) {
    // The instruction gives an estimate of about 12 bits, so its 1/3 differs from the divided one;
    // the double mode below divides and must match exactly.
    EXPECT_NE(_mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(3.0f))), 1.0f / 3.0f);
    Rig rig;
    auto* component = dynamic_cast<CInstStreamBase*>(rig.Create(1132));
    PrimitiveRunner runner(*component);
    // The two zeros show that the sign is kept: 1 / 0 gives +infinity and 1 / -0 gives -infinity.
    const double three[4] = {3.0, 0.0, -0.0, 1.0};
    std::memcpy(runner.Data() + kIn0, three, 32);
    runner.Run();
    double got[4];
    std::memcpy(got, runner.Data() + kOut, 32);
    EXPECT_EQ(got[0], 1.0 / 3.0);
    EXPECT_EQ(got[1], std::numeric_limits<double>::infinity());
    EXPECT_EQ(got[2], -std::numeric_limits<double>::infinity());
}

}  // namespace

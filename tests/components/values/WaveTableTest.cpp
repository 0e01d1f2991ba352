// The wave-table maker: levels of one cycle, each keeping the harmonics up to
// its limit. The oracle (tests/oracles/wave_table_builder.py) checks the
// levels against numpy; these cases check shapes, limits and the block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstCreateWaveTable.h"
#include "core/MemBlock.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Floats = std::vector<float>;
using Ints = std::vector<int32_t>;

// The harmonic counts cycles over all `count` samples, not over a table's cycle length. Sine(1000,
// 3.0) holds three cycles in 1000 samples, so its first 512 samples hold about 1.54 cycles and do
// not form a closed cycle.
Floats Sine(size_t count, double harmonic, double offset = 0.0) {
    Floats wave(count);
    for (size_t t = 0; t < count; ++t)
        wave[t] = static_cast<float>(offset + std::sin(2.0 * std::numbers::pi * harmonic * static_cast<double>(t) /
                                                       static_cast<double>(count)));
    return wave;
}

// Each test sets values on the sources wired to the maker's four inputs, fires `build`, then pulls
// output 0. A source left unset stands for an input without a value, which is how the first test
// gets a build without limits.
class WaveTable : public ::testing::Test {
protected:
    void SetUp() override {
        maker = bench.Create<CInstCreateWaveTable>(1178);
        wave = bench.Feed(maker, 0, ConnectorType::FloatArray);
        keepConstant = bench.Feed(maker, 1, ConnectorType::Boolean);
        limits = bench.Feed(maker, 2, ConnectorType::IntArray);
        build = bench.Feed(maker, 3, ConnectorType::Trigger);
        outputs = bench.Watch(maker, {0, 1});
    }

    // The table, level by level.
    std::vector<Floats> Levels(int32_t length) {
        // An absent table gives an empty list, so the size check in the calling test fails before
        // a level is indexed. Samples after the last full level are dropped: 128 floats at length
        // 64 start levels at 0 and 64 and stop there.
        std::vector<Floats> levels;
        const MemBlock* table = bench.PullMem(maker, 0);
        if (!table)
            return levels;
        for (int32_t start = 0; start + length <= table->GetFloatCount(); start += length)
            levels.emplace_back(table->GetFloats() + start, table->GetFloats() + start + length);
        return levels;
    }

    ComponentBench bench;
    CInstCreateWaveTable* maker = nullptr;
    BenchSource* wave = nullptr;
    BenchSource* keepConstant = nullptr;
    BenchSource* limits = nullptr;
    BenchSource* build = nullptr;
    TriggerRecorder* outputs = nullptr;
};

// A failed ASSERT returns from this helper only; the calling test records the failure and carries
// on. The size check comes first so that the loop never reads past the end of `expected`.
void ExpectNear(const Floats& actual, const Floats& expected, float tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t t = 0; t < actual.size(); ++t)
        ASSERT_NEAR(actual[t], expected[t], tolerance) << "at " << t;
}

TEST_F(WaveTable, WithoutLimitsHalfTheCycleLengthOfLevels) {
    // 1000 samples: the first 512 make 256 levels; level 0 keeps at most
    // the constant part.
    wave->floatArray = Sine(1000, 3.0, 0.25);
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        keepConstant->boolValue = keep;
        outputs->Clear();
        const uint32_t id = build->Fire();
        const MemBlock* table = bench.PullMem(maker, 0);
        ASSERT_NE(table, nullptr);
        // 256 levels of 512 samples at 4 bytes each: m_size counts bytes, 524288 here.
        EXPECT_EQ(table->m_size, 256 * 512 * 4);
        EXPECT_EQ(table->m_channels, 1);
        // The block handed out points straight into the maker's own buffer, with no copy between
        // them, and its samples start on a 16-byte boundary.
        EXPECT_EQ(table->m_data, maker->GetBuffer().GetData());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(table->m_data) % 16, 0u);
        // One build sends one trigger to output 0 and then one to output 1, both carrying the id
        // that Fire returned.
        EXPECT_EQ(outputs->arrivals, (std::vector<TriggerRecorder::Arrival>{{id, 0}, {id, 1}}));
        const std::vector<Floats> levels = Levels(512);
        ASSERT_EQ(levels.size(), 256u);
        // The mean of the first 512 samples.
        double mean = 0;
        // This is not simply the 0.25 offset: 512 of the 1000 samples cut the sine off partway
        // through a cycle, so its part does not cancel out.
        for (size_t t = 0; t < 512; ++t)
            mean += (*wave->floatArray)[t];
        mean /= 512;
        ExpectNear(levels[0], Floats(512, keep ? static_cast<float>(mean) : 0.0f), 1e-6f);
    }
}

TEST_F(WaveTable, LimitsAreClampedToHalfTheCycle) {
    const Floats sine = Sine(512, 1.0);
    wave->floatArray = sine;
    struct Case {
        Ints limits;
        size_t levels;
    };
    // The number of levels follows the number of limits, even for limits out of range. 400 lies
    // above half the cycle, 256, and still yields a level holding the whole sine.
    const Case cases[] = {
        {{1, 2, 4, 400}, 4},
        {{0, -3}, 2},
        {{1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limits.size());
        limits->intArray = c.limits;
        build->Fire();
        const std::vector<Floats> levels = Levels(512);
        // This has to be an ASSERT, because the loop below indexes c.limits by level.
        ASSERT_EQ(levels.size(), c.levels);
        for (size_t j = 0; j < levels.size(); ++j) {
            // A sine of harmonic 1 passes every limit from 1 on; 0 and below
            // leave silence.
            const bool passes = c.limits[j] >= 1;
            ExpectNear(levels[j], passes ? sine : Floats(512, 0.0f), 1e-5f);
        }
    }
}

TEST_F(WaveTable, ConstantPartStaysAloneAtLimitZero) {
    // Limit 0 strips harmonic 2 and leaves the -0.5 offset alone; limit 2 just includes the
    // harmonic, so level 1 equals the input again.
    wave->floatArray = Sine(64, 2.0, -0.5);
    limits->intArray = Ints{0, 2};
    keepConstant->boolValue = true;
    build->Fire();
    const std::vector<Floats> levels = Levels(64);
    ASSERT_EQ(levels.size(), 2u);
    ExpectNear(levels[0], Floats(64, -0.5f), 1e-6f);
    ExpectNear(levels[1], *wave->floatArray, 1e-5f);
}

TEST_F(WaveTable, SameShapeKeepsTheBlockObject) {
    wave->floatArray = Sine(512, 1.0);
    limits->intArray = Ints{1, 2};
    build->Fire();
    const MemBlock* first = bench.PullMem(maker, 0);
    const void* samples = maker->GetBuffer().GetData();
    ASSERT_NE(first, nullptr);

    // Another wave of the same length and as many limits: rewritten in place.
    Floats longer = Sine(512, 2.0);
    // The tail of nines lies beyond the 512 samples used, so level 0 would differ from a plain
    // sine if the tail reached the table.
    longer.resize(700, 9.0f);
    wave->floatArray = longer;
    // Both limits admit harmonic 2, and there are still two of them, so the table keeps its size
    // of 2 * 512 samples.
    limits->intArray = Ints{2, 3};
    build->Fire();
    EXPECT_EQ(bench.PullMem(maker, 0), first);
    EXPECT_EQ(maker->GetBuffer().GetData(), samples);
    ExpectNear(Levels(512)[0], Sine(512, 2.0), 1e-5f);

    // Another shape gets a new block.
    limits->intArray = Ints{1, 2, 3};
    build->Fire();
    const MemBlock* third = bench.PullMem(maker, 0);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->m_size, 3 * 512 * 4);
}

TEST_F(WaveTable, FewerThanTwoSamplesLeaveNoTable) {
    wave->floatArray = Sine(8, 1.0);
    // A table must exist first, so that the null pulls below show it being removed rather than
    // never made.
    build->Fire();
    ASSERT_NE(bench.PullMem(maker, 0), nullptr);
    // The first round has a single sample, the second no array at all. Both drop the buffer as
    // well as the block, and both still send the two output triggers.
    for (const std::optional<Floats>& input : {std::optional<Floats>(Floats{1.0f}), std::optional<Floats>()}) {
        outputs->Clear();
        wave->floatArray = input;
        const uint32_t id = build->Fire();
        EXPECT_EQ(bench.PullMem(maker, 0), nullptr);
        EXPECT_FALSE(maker->GetBuffer());
        EXPECT_EQ(outputs->arrivals, (std::vector<TriggerRecorder::Arrival>{{id, 0}, {id, 1}}));
    }
    // Only the build input acts.
    outputs->Clear();
    wave->Fire();
    limits->Fire();
    keepConstant->Fire();
    EXPECT_TRUE(outputs->arrivals.empty());
}

TEST_F(WaveTable, BuildsAfterALoad) {
    // No trigger input is connected here: running the pending inits builds the table. The wave
    // therefore has to be set before they run. Four samples give two levels, 2 * 4 * 4 = 32 bytes.
    auto* loaded = bench.CreateAsLoaded<CInstCreateWaveTable>(1178);
    bench.Feed(loaded, 0, ConnectorType::FloatArray)->floatArray = Sine(4, 1.0);
    bench.RunPendingInits();
    const MemBlock* table = bench.PullMem(loaded, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->m_size, 2 * 4 * 4);
}

}  // namespace

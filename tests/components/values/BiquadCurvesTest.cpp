// The biquad magnitude and phase curves and their caching.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>
#include <vector>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "components/values/InstBiquadCurves.h"
#include "core/ConnectorOut.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Floats = std::vector<float>;

struct Coefficients {
    float b0, b1, b2, a0, a1, a2;
};

class BiquadCurves : public ::testing::Test {
protected:
    // Sources on every input; the magnitude curve has the decibel switch at 10.
    CInstBiquadCurve* Make(int id) {
        curve = bench.Create<CInstBiquadCurve>(id);
        for (int pin = 0; pin < 8; ++pin)
            floats[pin] = bench.Feed(curve, pin, ConnectorType::Float);
        points = bench.Feed(curve, 8, ConnectorType::Int);
        floats[9] = bench.Feed(curve, 9, ConnectorType::Float);
        decibels = id == 356 ? bench.Feed(curve, 10, ConnectorType::Boolean) : nullptr;
        logarithmic = bench.Feed(curve, id == 356 ? 11 : 10, ConnectorType::Boolean);
        output = bench.Watch(curve, {0});
        return curve;
    }

    void Set(const Coefficients& c, float lowest, float highest, int32_t count, float sampleRate) {
        const float values[] = {c.b0, c.b1, c.b2, c.a0, c.a1, c.a2, lowest, highest};
        for (int pin = 0; pin < 8; ++pin)
            floats[pin]->floatValue = values[pin];
        points->intValue = count;
        floats[9]->floatValue = sampleRate;
    }

    Floats Trigger() {
        output->Clear();
        floats[0]->Fire();
        return curve->GetArray();
    }

    ComponentBench bench;
    CInstBiquadCurve* curve = nullptr;
    BenchSource* floats[10] = {};
    BenchSource* points = nullptr;
    BenchSource* decibels = nullptr;
    BenchSource* logarithmic = nullptr;
    TriggerRecorder* output = nullptr;
};

TEST_F(BiquadCurves, FlatFilter) {
    struct Case {
        int id;
        bool decibels;
        bool logarithmic;
        float expected;
    };
    const Case cases[] = {
        {356, false, false, 1.0f},
        {356, true, false, 0.0f},
        {356, false, true, 1.0f},
        {357, false, false, std::numbers::pi_v<float> / 2},
        {357, false, true, std::numbers::pi_v<float> / 2},
    };
    for (const Case& c : cases) {
        Make(c.id);
        Set({1, 0, 0, 1, 0, 0}, 20, 20000, 16, 44100);
        if (decibels)
            decibels->boolValue = c.decibels;
        logarithmic->boolValue = c.logarithmic;
        EXPECT_EQ(Trigger(), Floats(16, c.expected)) << c.id;
        EXPECT_EQ(output->arrivals.size(), 1u);
    }
}

// The frequencies run from the lowest up to one step below the highest.
TEST_F(BiquadCurves, PointFrequencies) {
    struct Case {
        bool logarithmic;
        double lowest, highest;
        int32_t points;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {false, 0, 100, 4, {0, 25, 50, 75}},
        {true, 10, 10000, 3, {10, 100, 1000}},
        {false, 100, 0, 2, {100, 50}},
    };
    for (const Case& c : cases) {
        BiquadCurveSettings settings;
        settings.lowest = c.lowest;
        settings.highest = c.highest;
        settings.points = c.points;
        settings.logarithmic = c.logarithmic;
        for (int32_t i = 0; i < c.points; ++i)
            EXPECT_NEAR(BiquadPointFrequency(settings, i), c.expected[static_cast<size_t>(i)], 1e-9);
    }
    // Logarithmic spacing from 0 is not checked: non-finite values.
    Make(356);
    Set({1, 0.5f, 0, 1, 0, 0}, 0, 100, 4, 400);
    logarithmic->boolValue = true;
    const Floats fromZero = Trigger();
    ASSERT_EQ(fromZero.size(), 4u);
    for (float x : fromZero)
        EXPECT_FALSE(std::isfinite(x)) << x;
    // Linear 0 … 100 in four points at rate 400: ω = 0, π/8, π/4, 3π/8 for b = (1, 1, 0).
    logarithmic->boolValue = false;
    Set({1, 1, 0, 1, 0, 0}, 0, 100, 4, 400);
    const Floats curveValues = Trigger();
    ASSERT_EQ(curveValues.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(curveValues[static_cast<size_t>(i)],
                        static_cast<float>(2.0 + 2.0 * std::cos(i * std::numbers::pi / 8)));
}

TEST_F(BiquadCurves, NoPointsGiveAnEmptyArray) {
    for (const int id : {356, 357}) {
        for (const int32_t count : {0, -3}) {
            Make(id);
            Set({1, 0, 0, 1, 0, 0}, 0, 100, count, 44100);
            EXPECT_TRUE(Trigger().empty());
            EXPECT_EQ(output->arrivals.size(), 1u);
            EXPECT_FALSE(HoldsStreamLock());
        }
    }
}

TEST_F(BiquadCurves, CachingByPullAndTriggerIds) {
    Make(356);
    Set({1, 0, 0, 1, 0, 0}, 0, 100, 2, 400);
    // The first pull computes.
    EXPECT_EQ(curve->m_outputs[0]->GetFloatArray(bench.NewTriggerId())->size(), 2u);
    points->intValue = 3;
    // A new pull id outside a fan-out answers the old array and records the id ...
    const uint32_t pull = bench.NewTriggerId();
    EXPECT_EQ(curve->m_outputs[0]->GetFloatArray(pull)->size(), 2u);
    EXPECT_EQ(curve->GetLastPullId(), static_cast<int32_t>(pull));
    // ... so a trigger with that id does not recompute or send.
    output->Clear();
    floats[0]->FireWith(pull);
    EXPECT_EQ(curve->GetArray().size(), 2u);
    EXPECT_TRUE(output->arrivals.empty());
    // A new trigger id does, and sends the incoming id.
    const uint32_t id = floats[0]->Fire();
    EXPECT_EQ(curve->GetArray().size(), 3u);
    EXPECT_EQ(output->Ids(), std::vector<uint32_t>{id});

    // Inside a fan-out a new pull id recomputes: two readers behind one output.
    points->intValue = 5;
    BenchSource* trigger = bench.AddSource(ConnectorType::Trigger);
    TriggerRecorder* readers = bench.AddRecorder(2);
    bench.Join(trigger, 0, readers, 0);
    bench.Join(trigger, 0, readers, 1);
    size_t seen = 0;
    readers->onArrival = [&](uint32_t arrival, int) { seen = curve->m_outputs[0]->GetFloatArray(arrival)->size(); };
    trigger->Fire();
    EXPECT_EQ(seen, 5u);
}

TEST_F(BiquadCurves, LinkingDoesNotRecompute) {
    Make(357);
    Set({1, 0, 0, 1, 0, 0}, 0, 100, 2, 400);
    Trigger();
    points->intValue = 6;
    BenchSource* late = bench.AddSource(ConnectorType::Float);
    bench.Link(late, 0, curve, 7);
    EXPECT_EQ(curve->GetArray().size(), 2u);
    for (int pin = 0; pin < curve->GetInputCount(); ++pin)
        EXPECT_FALSE(curve->TriggerOnLink(pin));
    EXPECT_EQ(Trigger().size(), 6u);
}

// Pull order: a2 … b-side coefficients, limits, rate, count, then the switches.
TEST_F(BiquadCurves, PullsEachInputOncePerComputation) {
    Make(356);
    Set({1, 0, 0, 1, 0, 0}, 0, 100, 2, 400);
    const uint32_t id = floats[0]->Fire();
    for (BenchSource* source : {floats[0], floats[5], floats[9], points, decibels, logarithmic})
        EXPECT_EQ(source->GetPullCount(id), 1);
}

// The magnitude curve rebuilds under the stream lock and frees it again.
TEST_F(BiquadCurves, MagnitudeCurveHoldsTheStreamLockWhileBuilding) {
    Make(356);
    Set({1, 0, 0, 1, 0, 0}, 0, 100, 4, 400);
    Trigger();
    EXPECT_FALSE(HoldsStreamLock());
    bool freeElsewhere = false;
    std::thread other([&] {
        freeElsewhere = TryLockStreamMutex();
        if (freeElsewhere)
            UnlockStreamMutex();
    });
    other.join();
    EXPECT_TRUE(freeElsewhere);
}

}  // namespace

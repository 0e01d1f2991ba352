// The spectrum components: forward and inverse FFT, and the conversions to
// and from magnitude and phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstSpectrum.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Floats = std::vector<float>;
using Arrival = TriggerRecorder::Arrival;

// Fixture for the four components with ids 1195 to 1198, which take two float arrays and a trigger
// and answer two float arrays. A test calls Make to build one component, then Run to set the
// arrays and fire the trigger, and then looks at the recorded arrivals and the pulled results.
class Spectrum : public ::testing::Test {
protected:
    // The wiring is the same for each id: arrays on inputs 0 and 1, the trigger on input 2. A
    // second call points the members at the new component and its own sources, so results of the
    // earlier one must be copied out first.
    CInstFloatArrayPair* Make(int id) {
        component = bench.Create<CInstFloatArrayPair>(id);
        first = bench.Feed(component, 0, ConnectorType::FloatArray);
        second = bench.Feed(component, 1, ConnectorType::FloatArray);
        trigger = bench.Feed(component, 2, ConnectorType::Trigger);
        outputs = bench.Watch(component, {0, 1});
        return component;
    }

    // Only the trigger source fires; the arrays just wait to be pulled. A nullopt leaves a source
    // without an array, while Floats{} gives it an array of length zero. Clearing before the fire
    // leaves only this run's arrivals in the recorder.
    void Run(std::optional<Floats> a, std::optional<Floats> b) {
        first->floatArray = std::move(a);
        second->floatArray = std::move(b);
        outputs->Clear();
        incoming = trigger->Fire();
    }

    // Both expected arrays must have the same length, since one index runs over all four. A failed
    // size check ends only this helper, not the calling test. A tolerance of 0 asks for exact
    // values.
    void ExpectResults(const Floats& expectedFirst, const Floats& expectedSecond, float tolerance) {
        const Floats& a = *bench.PullFloatArray(component, 0);
        const Floats& b = *bench.PullFloatArray(component, 1);
        ASSERT_EQ(a.size(), expectedFirst.size());
        ASSERT_EQ(b.size(), expectedSecond.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i], expectedFirst[i], tolerance) << i;
            EXPECT_NEAR(b[i], expectedSecond[i], tolerance) << i;
        }
    }

    ComponentBench bench;
    CInstFloatArrayPair* component = nullptr;
    BenchSource* first = nullptr;
    BenchSource* second = nullptr;
    BenchSource* trigger = nullptr;
    TriggerRecorder* outputs = nullptr;
    // Trigger id of the latest Run, to compare with the ids that arrive at the outputs.
    uint32_t incoming = 0;
};

TEST_F(Spectrum, ForwardTransforms) {
    Make(1195);
    struct Case {
        const char* name;
        std::optional<Floats> re, im;
        Floats expectedRe, expectedIm;
    };
    // The forward transform divides by the length. For the impulse at 1 of four values, bin k is
    // exp(-2*pi*i*k/4) / 4, which gives 0.25, -0.25i, -0.25 and 0.25i. A missing or empty
    // imaginary input counts as zeros.
    const Case cases[] = {
        {"impulse at 1", Floats{0, 1, 0, 0}, std::nullopt, {0.25f, 0, -0.25f, 0}, {0, -0.25f, 0, 0.25f}},
        {"constant", Floats{1, 1, 1, 1}, Floats{}, {1, 0, 0, 0}, {0, 0, 0, 0}},
        // Six values: the first four transformed, the rest kept (padded with zeros).
        {"six values", Floats{1, 1, 1, 1, 5, 6}, std::nullopt, {1, 0, 0, 0, 5, 6}, {0, 0, 0, 0, 0, 0}},
        // Three real values padded to the eight imaginary ones, all eight transformed.
        {"padded", Floats{8, 0, 0}, Floats{0, 0, 0, 0, 0, 0, 0, 0}, Floats(8, 1.0f), Floats(8, 0.0f)},
        {"one value", Floats{2.5f}, Floats{-1}, {2.5f}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.re, c.im);
        ExpectResults(c.expectedRe, c.expectedIm, 1e-7f);
        // Two fresh ids, output 0 first.
        ASSERT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
        EXPECT_NE(outputs->arrivals[0].id, incoming);
        EXPECT_NE(outputs->arrivals[1].id, incoming);
        EXPECT_NE(outputs->arrivals[0].id, outputs->arrivals[1].id);
        // The first array is pulled once for the incoming id, although both outputs are computed
        // from it.
        EXPECT_EQ(first->GetPullCount(incoming), 1);
    }
    // The inputs upstream are not changed.
    EXPECT_EQ(*first->floatArray, (Floats{2.5f}));
}

TEST_F(Spectrum, EmptyInputsChangeAndSendNothing) {
    Make(1195);
    // Gives the component results to keep: (1 + 2) / 2 = 1.5 and (1 - 2) / 2 = -0.5.
    Run(Floats{1, 2}, std::nullopt);
    for (auto [a, b] : {std::pair<std::optional<Floats>, std::optional<Floats>>{std::nullopt, std::nullopt},
                        {Floats{}, Floats{}}}) {
        Run(a, b);
        EXPECT_TRUE(outputs->arrivals.empty());
        ExpectResults({1.5f, -0.5f}, {0, 0}, 0);
    }
    // Only input 2 computes.
    first->floatArray = Floats{4};
    // Had either array input computed, the result would now be the single value 4. The last Run
    // left the recorder empty, so it needs no clearing here.
    first->Fire();
    second->Fire();
    EXPECT_TRUE(outputs->arrivals.empty());
    ExpectResults({1.5f, -0.5f}, {0, 0}, 0);
}

TEST_F(Spectrum, InverseAfterForwardGivesTheSignalBack) {
    Make(1195);
    const Floats signal{1, 2, 3, 4, 5, 6, 7, 8};
    Run(signal, std::nullopt);
    // Copies, not references, because Make puts another component in place before they are used.
    const Floats re = *bench.PullFloatArray(component, 0);
    const Floats im = *bench.PullFloatArray(component, 1);
    Make(1196);
    Run(re, im);
    // The forward transform has already divided by 8, so the signal returns at its own scale only
    // if the inverse adds no factor.
    ExpectResults(signal, Floats(8, 0.0f), 1e-5f);
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
}

TEST_F(Spectrum, MagnitudeAndPhase) {
    struct Case {
        int id;
        std::optional<Floats> a, b;
        Floats expectedFirst, expectedSecond;
    };
    const float pi = std::numbers::pi_v<float>;
    // Id 1197 turns real and imaginary parts into magnitude and phase: (3, 4) gives 5 and atan2(4,
    // 3) = 0.927. Id 1198 goes the other way: magnitude 2 at phase pi/2 gives 0 and 2. The shorter
    // input is filled with zeros, so {1} with {pi, 0} still gives two values. The square of 1e30
    // would not fit a float.
    const Case cases[] = {
        {1197, Floats{3, -1}, Floats{4, 0}, {5, 1}, {0.9272952f, pi}},
        {1197, Floats{1e30f}, Floats{1e30f}, {1.4142135e30f}, {pi / 4}},  // no overflow on the way
        {1197, Floats{0, 0}, std::nullopt, {0, 0}, {0, 0}},
        {1198, Floats{2, 1}, Floats{pi / 2, 0}, {0, 1}, {2, 0}},
        {1198, Floats{1}, Floats{pi, 0}, {-1, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Make(c.id);
        Run(c.a, c.b);
        const Floats& first = *bench.PullFloatArray(component, 0);
        const Floats& second = *bench.PullFloatArray(component, 1);
        ASSERT_EQ(first.size(), c.expectedFirst.size());
        ASSERT_EQ(second.size(), c.expectedSecond.size());
        for (size_t i = 0; i < first.size(); ++i) {
            // The tolerance grows with the expected value, as an absolute 1e-6 means nothing near
            // 1.4e30. The second results stay small enough for a fixed one.
            EXPECT_NEAR(first[i], c.expectedFirst[i], 1e-6f * std::max(1.0f, std::fabs(c.expectedFirst[i])));
            EXPECT_NEAR(second[i], c.expectedSecond[i], 1e-6f);
        }
    }
}

// The conversions send the next id of the incoming one on both outputs,
// also for empty inputs (whose results are then empty).
TEST_F(Spectrum, ConversionsSendTheNextId) {
    for (const int id : {1197, 1198}) {
        Make(id);
        // Fills the results first, so that the empty arrays pulled below must come from the second
        // run.
        Run(Floats{1}, Floats{1});
        // With ids kept, the next id is the incoming one itself, so the arrivals can be compared
        // exactly. After RenewTriggerIds it differs from the incoming one, but both outputs still
        // share it, unlike the two separate ids of the forward transform.
        bench.KeepTriggerIds();
        Run(std::nullopt, std::nullopt);
        EXPECT_EQ(outputs->arrivals, (std::vector<Arrival>{{incoming, 0}, {incoming, 1}}));
        EXPECT_TRUE(bench.PullFloatArray(component, 0)->empty());
        EXPECT_TRUE(bench.PullFloatArray(component, 1)->empty());
        bench.RenewTriggerIds();
        Run(Floats{1}, std::nullopt);
        ASSERT_EQ(outputs->arrivals.size(), 2u);
        EXPECT_NE(outputs->arrivals[0].id, incoming);
        EXPECT_EQ(outputs->arrivals[0].id, outputs->arrivals[1].id);
    }
}

TEST_F(Spectrum, ALoadedComponentAnswersItsStoredArrays) {
    Make(1195);
    Run(Floats{0, 1, 0, 0}, std::nullopt);
    // One record, saved by the 1195 component, is loaded under each id. The loaded components have
    // no sources, so the arrays they answer can only come from the record, and saving them again
    // must give the same bytes.
    for (const int id : {1195, 1196, 1197, 1198}) {
        const std::vector<uint8_t> record = bench.SaveData(component);
        auto* loaded = bench.LoadData<CInstFloatArrayPair>(id, record, 156);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(*bench.PullFloatArray(loaded, 0), (Floats{0.25f, 0, -0.25f, 0}));
        EXPECT_EQ(*bench.PullFloatArray(loaded, 1), (Floats{0, -0.25f, 0, 0.25f}));
        EXPECT_EQ(bench.SaveData(loaded), record);
    }
}

}  // namespace

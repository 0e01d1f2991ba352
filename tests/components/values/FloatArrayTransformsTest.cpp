// The float array transforms: decibels, largest and smallest, normalisation,
// resampling, sections and rotations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "components/values/FloatArrayMath.h"
#include "components/values/InstFloatArrayTransforms.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Floats = std::vector<float>;
using Arrival = TriggerRecorder::Arrival;
// The decibel value of 0, since the logarithm tends to minus infinity there.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A transform with a float array source at input 0 and a recorder on its outputs.
struct Rig {
    // Input 0 must accept a float array. The caller names the outputs to record because the
    // transforms differ in how many they have.
    Rig(ComponentBench& bench, int id, std::initializer_list<int> outputs) {
        component = bench.Create(id);
        array = bench.Feed(component, 0, ConnectorType::FloatArray);
        recorder = bench.Watch(component, outputs);
    }
    CInst* component = nullptr;
    BenchSource* array = nullptr;
    TriggerRecorder* recorder = nullptr;
};

class FloatArrayTransforms : public ::testing::Test {
protected:
    ComponentBench bench;
};

// The values are 20 times the base-10 logarithm, so 10 gives 20 dB and 0.1 gives -20 dB.
TEST_F(FloatArrayTransforms, Decibels) {
    Rig rig(bench, 229, {0});
    struct Case {
        // No value stands for an input that supplies no array, which is kept apart from an array
        // with no elements.
        std::optional<Floats> input;
        Floats expected;
    };
    const Case cases[] = {
        {Floats{1, 10, 0.1f}, {0, 20, -20}},
        {Floats{0}, {-kInfinity}},
        {Floats{}, {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        rig.array->floatArray = c.input;
        rig.recorder->Clear();
        const uint32_t id = rig.array->Fire();
        const Floats result = *bench.PullFloatArray(rig.component, 0);
        ASSERT_EQ(result.size(), c.expected.size());
        for (size_t i = 0; i < result.size(); ++i)
            EXPECT_FLOAT_EQ(result[i], c.expected[i]);
        // A fresh id, sent whatever arrived.
        ASSERT_EQ(rig.recorder->arrivals.size(), 1u);
        EXPECT_NE(rig.recorder->arrivals[0].id, id);
    }
    rig.array->floatArray = Floats{-1};
    rig.array->Fire();
    // The logarithm of a negative number is NaN, which does not compare equal even to itself, so
    // it needs its own test.
    EXPECT_TRUE(std::isnan((*bench.PullFloatArray(rig.component, 0))[0]));
    // The same id again still computes.
    rig.array->floatArray = Floats{100};
    // The second trigger reuses the id with a different input. An answer of 20 dB belongs to the
    // 10; had the repeat been ignored, the result would still be the 40 dB of 100.
    const uint32_t id = bench.NewTriggerId();
    rig.array->FireWith(id);
    rig.array->floatArray = Floats{10};
    rig.array->FireWith(id);
    EXPECT_FLOAT_EQ((*bench.PullFloatArray(rig.component, 0))[0], 20.0f);
}

// Id 232 finds the largest and 550 the smallest element. Output 0 is its index and output 1 its
// value, and among equal elements the first wins, as with {1, 5, 5, 2}, which answers index 1.
TEST_F(FloatArrayTransforms, LargestAndSmallest) {
    struct Case {
        int id;
        std::optional<Floats> input;
        int32_t index;
        float value;
        // The value read as an int is cut towards zero, so -2.7 gives -2. A value outside the int
        // range, such as 3e9, and NaN both give the smallest int.
        int32_t truncated;
    };
    const Case cases[] = {
        {232, Floats{1, 5, 5, 2}, 1, 5.0f, 5},
        {232, Floats{}, 0, 0.0f, 0},
        {232, std::nullopt, 0, 0.0f, 0},
        {232, Floats{-2.7f}, 0, -2.7f, -2},
        {232, Floats{-3, -1, -1}, 1, -1.0f, -1},
        {550, Floats{4, 1, 1, 9}, 1, 1.0f, 1},
        {550, Floats{3e9f}, 0, 3e9f, std::numeric_limits<int32_t>::min()},
        {550, Floats{std::nanf("")}, 0, std::nanf(""), std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        Rig rig(bench, c.id, {0, 1});
        rig.array->floatArray = c.input;
        bench.KeepTriggerIds();
        const uint32_t id = rig.array->Fire();
        // Both outputs send once, 0 before 1; keeping ids makes the expected id the incoming one.
        EXPECT_EQ(rig.recorder->arrivals, (std::vector<Arrival>{{id, 0}, {id, 1}}));
        EXPECT_EQ(rig.array->GetPullCount(id), 1) << "pulled with the incoming id";
        EXPECT_EQ(bench.PullInt(rig.component, 0), c.index);
        // The index can be read as a float too, with the same number.
        EXPECT_EQ(bench.PullFloat(rig.component, 0), static_cast<float>(c.index));
        EXPECT_EQ(bench.PullInt(rig.component, 1), c.truncated);
        const float value = bench.PullFloat(rig.component, 1);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(value, c.value);
        // Neither component answers anything but 0 on pin 2, which is past its two outputs.
        EXPECT_EQ(rig.component->R2L_GetInt(1, 2), 0);
        EXPECT_EQ(rig.component->R2L_GetFloat(1, 2), 0.0f);
    }
}

// The elements are divided by the largest magnitude, so signs are kept and {-4, 2} becomes {-1,
// 0.5}. An array of zeros has to come back as zeros, where dividing by its largest magnitude would
// give NaN.
TEST_F(FloatArrayTransforms, Normalisation) {
    Rig rig(bench, 195, {0});
    struct Case {
        std::optional<Floats> input;
        Floats expected;
    };
    const Case cases[] = {
        {Floats{-4, 2}, {-1, 0.5f}},
        {Floats{0, 0}, {0, 0}},
        {Floats{1, -0.5f, 0.25f}, {1, -0.5f, 0.25f}},
        {Floats{}, {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        rig.array->floatArray = c.input;
        rig.array->Fire();
        EXPECT_EQ(*bench.PullFloatArray(rig.component, 0), c.expected);
    }
    // A handled id leaves the result and sends nothing (the id it sent on is
    // the incoming one under trigger limit 1).
    bench.KeepTriggerIds();
    rig.array->floatArray = Floats{2, 1};
    const uint32_t id = bench.NewTriggerId();
    rig.array->FireWith(id);
    rig.recorder->Clear();
    // If the repeated id were handled, the result would change to {1, 0.125}.
    rig.array->floatArray = Floats{8, 1};
    rig.array->FireWith(id);
    EXPECT_TRUE(rig.recorder->arrivals.empty());
    EXPECT_EQ(*bench.PullFloatArray(rig.component, 0), (Floats{1, 0.5f}));
    // What it sends becomes its last id: the same id coming back stops here.
    bench.RenewTriggerIds();
    rig.array->Fire();
    ASSERT_EQ(rig.recorder->arrivals.size(), 1u);
    const uint32_t sent = rig.recorder->arrivals[0].id;
    // Without this rule a loop of links leading back to the input would keep triggering itself.
    rig.array->FireWith(sent);
    EXPECT_EQ(rig.recorder->arrivals.size(), 1u);
}

// Resampling, through the component (inputs, stored settings, sending).
class Resampler : public ::testing::Test {
protected:
    void SetUp() override {
        resampler = bench.Create<CInstFloatArrayResample>(529);
        array = bench.Feed(resampler, 0, ConnectorType::FloatArray);
        length = bench.Feed(resampler, 1, ConnectorType::Int);
        mode = bench.Feed(resampler, 2, ConnectorType::Int);
        wrap = bench.Feed(resampler, 3, ConnectorType::Boolean);
        output = bench.Watch(resampler, {0});
    }

    // Sets the four inputs first and then fires the array alone; the other three are pulled while
    // that trigger is handled.
    Floats Run(std::optional<Floats> input, int32_t count, int32_t interpolation, bool wrapped) {
        array->floatArray = std::move(input);
        length->intValue = count;
        mode->intValue = interpolation;
        wrap->boolValue = wrapped;
        output->Clear();
        array->Fire();
        return *bench.PullFloatArray(resampler, 0);
    }

    ComponentBench bench;
    CInstFloatArrayResample* resampler = nullptr;
    BenchSource* array = nullptr;
    BenchSource* length = nullptr;
    BenchSource* mode = nullptr;
    BenchSource* wrap = nullptr;
    TriggerRecorder* output = nullptr;
};

// Without wrap the read step is (inputs - 1) / (length - 1), so two inputs read at three positions
// give a step of 0.5 and a middle value of 5. With wrap it is inputs / length, here 2/3, and the
// third position, 4/3, lies between the last element and the first.
TEST_F(Resampler, ModesLengthsAndWrap) {
    struct Case {
        std::optional<Floats> input;
        int32_t length;
        int32_t mode;
        bool wrap;
        Floats expected;
        bool sends;
    };
    // Nearest rounds halves up: position 0.5 of {0, 10, 0, 10} reads 10 and 1.5 reads 0. Cubic at
    // 0.5 weighs the points 0, 0, 10, 0 by -1, 9, 9, -1 over 16 and gives 90/16 = 5.625. An empty
    // array is stretched to zeros and sent, while a missing one gives an empty result and sends
    // nothing.
    const Case cases[] = {
        {Floats{0, 10}, 3, 1, false, {0, 5, 10}, true},
        // Single precision, as the read position grows by repeated addition.
        {Floats{0, 10}, 3, 1, true, {0, 6.666667f, 6.666666f}, true},
        {Floats{1, 2, 3, 4}, 2, 0, false, {1, 4}, true},
        {Floats{1, 2, 3, 4}, 1, 2, false, {1}, true},
        {Floats{}, 4, 1, false, {0, 0, 0, 0}, true},
        {Floats{1, 2}, 0, 1, false, {}, false},
        {Floats{1, 2}, -3, 1, false, {}, false},
        {std::nullopt, 4, 1, false, {}, false},
        // Out-of-range modes: 7 is cubic, -1 nearest.
        {Floats{0, 10, 0, 10}, 7, 7, false, {0, 5.625f, 10, 5, 0, 4.375f, 10}, true},
        {Floats{0, 10, 0, 10}, 7, -1, false, {0, 10, 10, 0, 0, 10, 10}, true},
        {Floats{0, 10, 0, 10}, 7, 2, false, {0, 5.625f, 10, 5, 0, 4.375f, 10}, true},
        {Floats{0, 10, 0, 10}, 7, 0, false, {0, 10, 10, 0, 0, 10, 10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " mode " << c.mode << " wrap " << c.wrap);
        EXPECT_EQ(Run(c.input, c.length, c.mode, c.wrap), c.expected);
        EXPECT_EQ(output->arrivals.size(), c.sends ? 1u : 0u);
    }
}

TEST_F(Resampler, RecomputesOnlyWhenASettingChanges) {
    // Stores length 3, linear mode and no wrap as the settings that the first case repeats.
    Run(Floats{1, 2, 3}, 3, 1, false);
    struct Case {
        BenchSource* source;
        int32_t length;
        int32_t mode;
        bool wrap;
        bool computes;
        bool sends;
    };
    // Length 0 computes an empty result and sends nothing; -5 then counts as
    // the stored 0 and computes nothing.
    const Case cases[] = {
        {length, 3, 1, false, false, false},
        {length, 5, 1, false, true, true},
        {mode, 5, 9, false, true, true},
        {mode, 5, 2, false, false, false},
        {wrap, 5, 2, false, false, false},
        {wrap, 5, 2, true, true, true},
        {length, 0, 2, true, true, false},
        {length, -5, 2, true, false, false},
        {array, -5, 2, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " mode " << c.mode);
        length->intValue = c.length;
        mode->intValue = c.mode;
        wrap->boolValue = c.wrap;
        array->ClearPulls();
        output->Clear();
        const uint32_t id = c.source->Fire();
        // The array is pulled when the component computes, so a pull made with this trigger's id
        // shows that it did, even when nothing is sent.
        EXPECT_EQ(array->GetPullCount(id), c.computes ? 1 : 0);
        EXPECT_EQ(output->arrivals.size(), c.sends ? 1u : 0u);
    }
    EXPECT_TRUE(bench.PullFloatArray(resampler, 0)->empty());
}

TEST_F(Resampler, InitComputesFromTheInputs) {
    auto* loaded = bench.CreateAsLoaded<CInstFloatArrayResample>(529);
    BenchSource* input = bench.Feed(loaded, 0, ConnectorType::FloatArray);
    input->floatArray = Floats{2, 4};
    // The inputs are linked before the pending init runs, since init reads the array, the length
    // and the mode from them. Three linear points over {2, 4} give the midpoint 3, and unlike the
    // old normalised records this init sends its result.
    bench.Feed(loaded, 1, ConnectorType::Int)->intValue = 3;
    bench.Feed(loaded, 2, ConnectorType::Int)->intValue = 1;
    TriggerRecorder* sent = bench.Watch(loaded, {0});
    bench.RunPendingInits();
    EXPECT_EQ(*bench.PullFloatArray(loaded, 0), (Floats{2, 3, 4}));
    EXPECT_EQ(sent->arrivals.size(), 1u);
}

// The read position grows by single-precision addition and can pass the last
// element: every cubic point is then clamped (without wrap) or wrapped, and
// ASan sees no read outside the input. Inside the array the rule is unchanged.
TEST(ResampleMath, CubicReadsStayInsideTheArray) {
    for (const bool wrap : {false, true}) {
        // The cubic reads four points around the position, so arrays of one and two elements need
        // clamping or wrapping everywhere. The length 4097 is the one for which the rounded steps
        // are shown to run past the end.
        for (const int32_t m : {4097, 10, 2, 1}) {
            SCOPED_TRACE(testing::Message() << "m " << m << " wrap " << wrap);
            Floats input(static_cast<size_t>(m));
            for (int32_t i = 0; i < m; ++i)
                input[static_cast<size_t>(i)] = static_cast<float>((i * 37) % 101);
            Floats result;
            ASSERT_TRUE(Resample(input, 100000, kResampleCubic, wrap, result));
            ASSERT_EQ(result.size(), 100000u);
            // For wrap the test states no expected values; the size and the bounds of the reads
            // are what it checks.
            if (wrap)
                continue;
            // Repeats the step and the additions in single precision, so this position drifts just
            // as the one being tested. Computing it as i * step or in double would pick out
            // different elements.
            const float step = static_cast<float>(m - 1) / 99999.0f;
            float position = 0.0f;
            int passed = 0;
            for (size_t i = 0; i < result.size(); ++i, position += step) {
                if (static_cast<int64_t>(position) < m)
                    continue;
                ++passed;
                // With the position past the end, the four points clamp to the last element, and a
                // cubic through four equal values gives that value.
                EXPECT_EQ(result[i], input.back()) << i;
            }
            if (m == 4097) {
                // Keeps the check above from passing without having compared anything.
                EXPECT_GT(passed, 0) << "the position passes the end";
            }
        }
    }
    // Nine points read at 17 positions give a step of 8/16 = 0.5, which a float holds exactly, and
    // a cubic follows a straight line exactly. Results 1 and 15 are left out because one of their
    // four points is clamped, which bends the curve near the ends.
    Floats line{0, 1, 2, 3, 4, 5, 6, 7, 8};
    Floats result;
    ASSERT_TRUE(Resample(line, 17, kResampleCubic, false, result));
    for (size_t i = 2; i <= 14; ++i)
        EXPECT_FLOAT_EQ(result[i], 0.5f * static_cast<float>(i)) << i;
}

TEST_F(FloatArrayTransforms, Sections) {
    // Input 1 is the count and input 2 the start. A trigger on one of them refreshes that setting
    // alone, so the component goes on working with its stored copy of the other.
    auto* section = bench.Create<CInstFloatArraySection>(168);
    BenchSource* array = bench.Feed(section, 0, ConnectorType::FloatArray);
    BenchSource* count = bench.Feed(section, 1, ConnectorType::Int);
    BenchSource* start = bench.Feed(section, 2, ConnectorType::Int);
    TriggerRecorder* output = bench.Watch(section, {0});
    array->floatArray = Floats{1, 2, 3, 4, 5};
    struct Case {
        BenchSource* source;
        int32_t count;
        int32_t start;
        Floats expected;
        bool sends;
    };
    // The rows share one component and depend on the order. Asking for 3 elements from index 4 of
    // five is cut to {5}. A negative start keeps the earlier result, while a start past the end
    // replaces it with an empty one.
    const Case cases[] = {
        {start, 2, 1, {2}, true},        // count still 1
        {count, 2, 1, {2, 3}, true},     // [b, c]
        {count, 3, 4, {2, 3, 4}, true},  // a count trigger does not read the start
        {start, 3, 4, {5}, true},        // [e]
        {count, 0, 4, {5}, true},        // count 0 works as 1
        {start, 0, -1, {5}, false},      // a negative start changes nothing
        {start, 0, 5, {}, false},        // past the end: empty, nothing sent
        {array, 0, 5, {}, false},
        {start, 0, 0, {1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " start " << c.start);
        // Both inputs change before one source fires, so a component that read the wrong input
        // would give a different section.
        count->intValue = c.count;
        start->intValue = c.start;
        output->Clear();
        c.source->Fire();
        EXPECT_EQ(*bench.PullFloatArray(section, 0), c.expected);
        EXPECT_EQ(output->arrivals.size(), c.sends ? 1u : 0u);
    }

    // At init: count and start from the inputs; a negative start computes nothing.
    for (const int32_t initialStart : {1, -1}) {
        auto* loaded = bench.CreateAsLoaded<CInstFloatArraySection>(168);
        bench.Feed(loaded, 0, ConnectorType::FloatArray)->floatArray = Floats{1, 2, 3};
        bench.Feed(loaded, 1, ConnectorType::Int)->intValue = 5;
        bench.Feed(loaded, 2, ConnectorType::Int)->intValue = initialStart;
        bench.RunPendingInits();
        // Count 5 from start 1 is cut at the end of the three elements, leaving {2, 3}.
        const Floats expected = initialStart < 0 ? Floats{} : Floats{2, 3};
        EXPECT_EQ(*bench.PullFloatArray(loaded, 0), expected);
    }
}

TEST_F(FloatArrayTransforms, Rotations) {
    auto* shift = bench.Create<CInstFloatArrayShift>(454);
    BenchSource* array = bench.Feed(shift, 0, ConnectorType::FloatArray);
    BenchSource* places = bench.Feed(shift, 1, ConnectorType::Int);
    BenchSource* trigger = bench.Feed(shift, 2, ConnectorType::Trigger);
    TriggerRecorder* output = bench.Watch(shift, {0});
    array->floatArray = Floats{1, 2, 3, 4};
    places->intValue = 1;
    // Never triggered: the first pull computes; later pulls answer what it has.
    EXPECT_EQ(*bench.PullFloatArray(shift, 0), (Floats{4, 1, 2, 3}));
    places->intValue = 2;
    EXPECT_EQ(*bench.PullFloatArray(shift, 0), (Floats{4, 1, 2, 3}));

    struct Case {
        int32_t places;
        Floats expected;
    };
    // The places are taken modulo the length. Six places on four elements work as two, and
    // 2147483647 leaves a remainder of 3, the same as one place to the left. The smallest int is a
    // multiple of 4 and changes nothing; it cannot be negated in an int, so a left rotation must
    // not rely on that.
    const Case cases[] = {
        {1, {4, 1, 2, 3}},
        {-1, {2, 3, 4, 1}},
        {4, {1, 2, 3, 4}},
        {0, {1, 2, 3, 4}},
        {6, {3, 4, 1, 2}},
        {-2147483647 - 1, {1, 2, 3, 4}},
        {2147483647, {2, 3, 4, 1}},
    };
    for (const Case& c : cases) {
        places->intValue = c.places;
        output->Clear();
        trigger->Fire();
        EXPECT_EQ(*bench.PullFloatArray(shift, 0), c.expected) << c.places;
        EXPECT_EQ(output->arrivals.size(), 1u);
    }
    // Only input 2 triggers.
    places->intValue = 1;
    output->Clear();
    array->Fire();
    places->Fire();
    EXPECT_TRUE(output->arrivals.empty());
    // Without an array the next trigger empties the result instead of keeping the last rotation.
    array->floatArray.reset();
    trigger->Fire();
    EXPECT_TRUE(bench.PullFloatArray(shift, 0)->empty());
}

// A transform linked to its own output reads the result it had.
TEST_F(FloatArrayTransforms, OwnOutputAsInput) {
    const std::vector<uint8_t> record = {2, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0x80, 0xC0};  // [2, -4]
    // Loading a record gives the component a result that is not normalised yet, so the later
    // trigger has something to change.
    auto* norm = bench.LoadData<CInstFloatArrayNorm>(195, record, 156);
    ASSERT_NE(norm, nullptr);
    EXPECT_EQ(*bench.PullFloatArray(norm, 0), (Floats{2, -4}));
    bench.Join(norm, 0, norm, 0);
    // Input and result are the same list during this call. Clearing or resizing the result before
    // reading the input would lose both values; read first, {2, -4} divided by 4 gives {0.5, -1}.
    norm->L2R_TriggerId(bench.NewTriggerId(), 0);
    EXPECT_EQ(*bench.PullFloatArray(norm, 0), (Floats{0.5f, -1}));

    auto* shift = bench.Create<CInstFloatArrayShift>(454);
    bench.Join(norm, 0, shift, 0);
    bench.Feed(shift, 1, ConnectorType::Int)->intValue = 1;
    // The first rotation takes {0.5, -1} from the normaliser and leaves {-1, 0.5} as the shift's
    // own result.
    shift->L2R_TriggerId(bench.NewTriggerId(), 2);
    CLink* fromNorm = shift->m_inputs[0]->GetLink(0);
    // The link from the normaliser is removed first so that the shift's own output is what input 0
    // reads. The second rotation then turns {-1, 0.5} back into {0.5, -1}; reading the normaliser
    // again would give {-1, 0.5}.
    bench.Unlink(fromNorm);
    bench.Join(shift, 0, shift, 0);
    shift->L2R_TriggerId(bench.NewTriggerId(), 2);
    EXPECT_EQ(*bench.PullFloatArray(shift, 0), (Floats{0.5f, -1}));
}

}  // namespace

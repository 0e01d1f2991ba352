// The float scalar components: functions with their three caching rules,
// the random source on the per-thread generator, pitch to frequency with the
// sample-rate listener, and the two bridges (to a trigger, to voice lanes).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/values/InstFloatBridges.h"
#include "components/values/InstFloatMaths.h"
#include "components/values/InstFloatPitchToFreq.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "platform/crt/Random.h"
#include "platform/crt/Time.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "stream/SoundProcess.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using ConnectorType::Float;
using ConnectorType::Int;
using ConnectorType::Trigger;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// The largest finite float, which the reciprocal answers for a zero of either sign.
constexpr float kLargest = std::numeric_limits<float>::max();

// The same bits, so that NaN equals NaN and -0 differs from +0.
testing::AssertionResult SameFloat(float actual, float expected) {
    // Comparing bits tells 0x80000000 (-0) from 0 (+0), which == would treat as equal. NaNs have
    // many bit patterns, so any two of them match through the second test.
    if (std::bit_cast<uint32_t>(actual) == std::bit_cast<uint32_t>(expected) ||
        (std::isnan(actual) && std::isnan(expected)))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual << " is not " << expected;
}

// Takes the component off the root's list before deleting it; otherwise the list would keep a
// pointer to freed memory.
void Destroy(ComponentBench& bench, CInst* component) {
    std::erase(bench.Root().GetContents().m_insts, component);
    delete component;
}

class FloatScalars : public ::testing::Test {
protected:
    // A component of the id with a float source on each of its inputs.
    CInst* Make(int id, std::vector<BenchSource*>& sources) {
        // Sources are appended in pin order, so sources[0] feeds pin 0. Each one is a float
        // source, which suits only components whose inputs are all floats.
        CInst* component = bench.Create(id);
        for (int pin = 0; pin < component->GetInputCount(); ++pin)
            sources.push_back(bench.Feed(component, pin, Float));
        return component;
    }

    // Builds a new component for every question, so no value kept from an earlier pull can leak
    // into the answer. y is ignored when there is just one input.
    float Answer(int id, float x, float y = 0.0f) {
        std::vector<BenchSource*> sources;
        CInst* component = Make(id, sources);
        sources[0]->floatValue = x;
        if (sources.size() > 1) sources[1]->floatValue = y;
        return bench.PullFloat(component, 0);
    }

    ComponentBench bench;
};

TEST_F(FloatScalars, EveryIdCreatesItsClass) {
    struct Case {
        int id;
        const char* className;
        int32_t lastTriggerId;
    };
    // The three function classes that keep values start with a last trigger id of -2, the others
    // with -1. Ids 410 and 418 are the two ends of the range handled by one class.
    const Case cases[] = {
        {410, "CInstFloatMaths", -2},
        {418, "CInstFloatMaths", -2},
        {240, "CInstFloatLog", -2},
        {99, "CInstFloatPow", -2},
        {305, "CInstFloatInv", -1},
        {306, "CInstFloatInvert", -1},
        {483, "CInstFloatRand", -1},
        {283, "CInstFloatPitchToFreq", -1},
        {37, "CInstFloatToTrigger", -1},
        {19, "CInstFloatToPoly", -1},
    };
    for (const Case& c : cases) {
        // ASSERT leaves the test here, because the lines below would dereference a null component.
        ASSERT_NE(GetFactoryEntry(c.id), nullptr) << c.id;
        CInst* component = bench.Create(c.id);
        ASSERT_NE(component, nullptr) << c.id;
        EXPECT_EQ(component->GetRuntimeClassName(), c.className) << c.id;
        EXPECT_EQ(component->GetPrimitiveId(), c.id);
        EXPECT_EQ(component->m_lastTriggerId, c.lastTriggerId) << c.id;
    }
}

TEST_F(FloatScalars, FunctionsInSinglePrecisionWithTheirDomains) {
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        int id;
        float x;
        float y;
        float expected;
    };
    // For id 99 x is the exponent and y the base: 3 and 2 give 2^3 = 8, -4 to the power 0.5 is
    // NaN, and 1 to the power NaN is 1. Ids 413 and 414 answer 0 outside [-1, 1] and for NaN,
    // while the logarithm answers 0 for zero and negatives but lets NaN through. The reciprocal
    // replaces only zero: the smallest denormal, 2^-149, overflows to infinity.
    const Case cases[] = {
        {410, pi / 2, 0, ::sinf(pi / 2)},
        {411, 0, 0, 1},
        {412, 1, 0, ::tanf(1)},
        {413, 1.5f, 0, 0},
        {413, -1, 0, -pi / 2},
        {413, kNan, 0, 0},
        {414, -1.0000001f, 0, 0},
        {414, 1, 0, 0},
        {414, kNan, 0, 0},
        {415, kInfinity, 0, pi / 2},
        {416, 100, 0, kInfinity},
        {417, 0, 0, 1},
        {418, -kInfinity, 0, -1},
        {240, 0, 0, 0},
        {240, -0.0f, 0, 0},
        {240, -1, 0, 0},
        {240, kNan, 0, kNan},
        {240, 1000, 0, 3},
        {240, kInfinity, 0, kInfinity},
        {99, 3, 2, 8},
        {99, 0.5f, -4, kNan},
        {99, kNan, 1, 1},
        {305, 0, 0, 0},
        {305, -0.0f, 0, 0},
        {305, 2.5f, 0, -2.5f},
        {306, 0, 0, kLargest},
        {306, -0.0f, 0, kLargest},
        {306, 4, 0, 0.25f},
        {306, std::numeric_limits<float>::denorm_min(), 0, kInfinity},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SameFloat(Answer(c.id, c.x, c.y), c.expected)) << c.id << " of " << c.x << ", " << c.y;
}

// A stored component of id 39 is the tangent, and its record says 412.
TEST_F(FloatScalars, TheRetiredIdLoadsAsTheTangentAndSavesAsItsId) {
    CInst* component = bench.LoadData(39, {}, 156);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->GetPrimitiveId(), 412);
    bench.Feed(component, 0, Float)->floatValue = 1.0f;
    EXPECT_EQ(bench.PullFloat(component, 0), ::tanf(1.0f));

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        component->SaveBin(ar);
        // Closing the archive flushes what it has buffered into the memory file, which must happen
        // before the file is rewound and read.
        ar.Close();
    }
    file.SeekToBegin();
    CArchive in(&file, CArchive::load);
    // The id is the first field of the saved record and is stored as a short, so reading two bytes
    // is enough.
    short storedId = 0;
    in >> storedId;
    EXPECT_EQ(storedId, 412);
}

// Scheme 1 answers its kept value for the id of the last trigger it handled
// and computes for every other pull; scheme 2 keeps its value until a trigger.
TEST_F(FloatScalars, KeptValuesOfTheSineAndTheLogarithm) {
    struct Case {
        int id;
        bool computesForOtherIds;
    };
    for (const Case c : {Case{410, true}, Case{240, false}}) {
        std::vector<BenchSource*> sources;
        CInst* component = Make(c.id, sources);
        BenchSource* input = sources[0];
        TriggerRecorder* out = bench.Watch(component, {0});
        input->floatValue = 2.0f;
        const uint32_t first = bench.NewTriggerId();
        // The first pull of a new component computes under either scheme and takes over the pull's
        // id. The results are about 0.909 for the sine of 2 and 0.301 for its logarithm, both
        // above the initial zero.
        EXPECT_GT(component->m_outputs[0]->GetFloat(first), 0.0f) << c.id;
        EXPECT_EQ(component->m_lastTriggerId, static_cast<int32_t>(first)) << c.id;

        input->floatValue = 100.0f;
        const uint32_t trigger = input->Fire();
        EXPECT_EQ(out->Ids(), std::vector<uint32_t>{trigger}) << c.id;
        // The logarithm of 100 is 2.
        const float afterTrigger = c.id == 410 ? ::sinf(100.0f) : 2.0f;
        input->ClearPulls();
        // Changing the input after the trigger makes an unwanted recomputation visible: the
        // logarithm would become 3. The pull count confirms that the input wasn't even asked.
        input->floatValue = 1000.0f;
        EXPECT_EQ(component->m_outputs[0]->GetFloat(trigger), afterTrigger) << c.id;
        EXPECT_EQ(input->GetPullCount(), 0) << c.id;

        // This pull carries a fresh id. The sine reads the new input and answers sin(1000), while
        // the logarithm keeps its 2.
        const float other = bench.PullFloat(component, 0);
        EXPECT_EQ(other, c.computesForOtherIds ? ::sinf(1000.0f) : afterTrigger) << c.id;
        bench.PullFloat(component, 0);
        // Two pulls with fresh ids cost the sine two reads of its input, so it doesn't adopt the
        // id of such a pull. The next line checks the same thing: the last trigger id is still the
        // trigger's.
        EXPECT_EQ(input->GetPullCount(), c.computesForOtherIds ? 2 : 0) << c.id;
        EXPECT_EQ(component->m_lastTriggerId, static_cast<int32_t>(trigger)) << c.id;

        // The same trigger again is not new: nothing computed, nothing sent.
        input->FireWith(trigger);
        // The count is still 1 from the first delivery, so the repeated id was dropped before
        // reaching the output.
        EXPECT_EQ(out->arrivals.size(), 1u) << c.id;
    }
}

TEST_F(FloatScalars, LosingTheLastInputLinkRecomputesFromZeroAtOnce) {
    for (const int id : {411, 240}) {
        CInst* component = bench.Create(id);
        // Adds and joins the source in separate steps, unlike Feed, because the test needs the
        // link itself to remove it later.
        BenchSource* input = bench.AddSource(Float);
        CLink* link = bench.Join(input, 0, component, 0);
        input->floatValue = id == 411 ? 2.0f : 100.0f;
        const uint32_t trigger = input->Fire();
        // Makes sure that the kept value differs from the one expected after the unlink. The
        // cosine of 2 is about -0.416 and the logarithm of 100 is 2; from a zero input they become
        // 1 and 0.
        EXPECT_NE(component->m_outputs[0]->GetFloat(trigger), id == 411 ? 1.0f : 0.0f) << id;
        bench.Unlink(link);
        // Pulled with the kept trigger id, so only the unlink can have computed.
        EXPECT_EQ(component->m_outputs[0]->GetFloat(trigger), id == 411 ? 1.0f : 0.0f) << id;
    }
}

// Scheme 3: a pull recomputes only when its id is new, is not the last
// trigger's, and comes inside a trigger sent over two or more links.
TEST_F(FloatScalars, ThePowerRecomputesOnlyInsideAFanOut) {
    std::vector<BenchSource*> sources;
    CInst* power = Make(99, sources);
    BenchSource* exponent = sources[0];
    sources[1]->floatValue = 2.0f;
    exponent->floatValue = 3.0f;
    // A new component computes on its first pull although no trigger is running: 2^3 = 8.
    EXPECT_EQ(bench.PullFloat(power, 0), 8.0f);

    exponent->floatValue = 4.0f;
    exponent->ClearPulls();
    // The exponent is now 4, but this pull comes outside any trigger, so the kept 8 is answered
    // and the input isn't read.
    EXPECT_EQ(bench.PullFloat(power, 0), 8.0f);
    EXPECT_EQ(exponent->GetPullCount(), 0);

    // The fan isn't linked to the power at all. Its two links lead to recorders that pull the
    // power while the trigger is running, so the power meets the id only through those pulls.
    BenchSource* fan = bench.AddSource(Trigger);
    std::vector<float> seen;
    for (int i = 0; i < 2; ++i) {
        TriggerRecorder* reader = bench.AddRecorder(1);
        bench.Join(fan, 0, reader, 0);
        reader->onArrival = [&seen, power](uint32_t id, int) { seen.push_back(power->m_outputs[0]->GetFloat(id)); };
    }
    const uint32_t fanned = fan->Fire();
    EXPECT_EQ(seen, (std::vector<float>{16.0f, 16.0f}));
    // The first reader's pull computes 2^4 = 16. The second brings the same id, which is no longer
    // new, so the exponent is read just once.
    EXPECT_EQ(exponent->GetPullCount(fanned), 1);

    // A trigger computes and passes its id on; a pull with that id keeps it.
    exponent->floatValue = 5.0f;
    // The exponent's source has a single link, yet the power computes 2^5 = 32, because here the
    // trigger arrives at its own input.
    const uint32_t trigger = exponent->Fire();
    EXPECT_EQ(power->m_outputs[0]->GetFloat(trigger), 32.0f);
    exponent->floatValue = 6.0f;
    exponent->ClearPulls();
    // The id is reused inside a fan-out, and the exponent of 6 would give 64. Since it is the last
    // trigger's id, both readers still get 32.
    fan->FireWith(trigger);
    EXPECT_EQ(seen.back(), 32.0f);
    EXPECT_EQ(exponent->GetPullCount(), 0);
}

TEST_F(FloatScalars, NegationAndReciprocalPassEachIdOnOnce) {
    for (const int id : {305, 306}) {
        CInst* component = bench.Create(id);
        BenchSource* input = bench.Feed(component, 0, Float);
        TriggerRecorder* out = bench.Watch(component, {0});
        const uint32_t trigger = input->Fire();
        // A second delivery with the same id must not reach the output; the recorder holds the id
        // once.
        input->FireWith(trigger);
        EXPECT_EQ(out->Ids(), std::vector<uint32_t>{trigger}) << id;
    }
}

// ---------------------------------------------------------------------------
// Random numbers.

class RandomSource : public FloatScalars {
protected:
    void SetUp() override {
        random = bench.Create(483);
        draw = bench.Feed(random, 0, Trigger);
        seed = bench.Feed(random, 1, Int);
        out = bench.Watch(random, {0});
    }
    // Puts the time source back, so that a clock installed by one test doesn't carry over into the
    // next.
    void TearDown() override { SetCrtTimeSource(nullptr); }

    // The trigger makes the component draw and the pull only reads the number, so the two steps
    // have to come in this order.
    int32_t Draw() {
        draw->Fire();
        return bench.PullInt(random, 0);
    }

    CInst* random = nullptr;
    BenchSource* draw = nullptr;
    BenchSource* seed = nullptr;
    TriggerRecorder* out = nullptr;
};

TEST_F(RandomSource, SeedOneGivesTheRunTimeSequence) {
    seed->intValue = 1;
    seed->Fire();
    // Seeding changes the generator but sends nothing downstream.
    EXPECT_TRUE(out->arrivals.empty());
    // 41 and 18467 are the first two numbers of the Microsoft run-time's rand() after srand(1).
    EXPECT_EQ(Draw(), 41);
    EXPECT_EQ(Draw(), 18467);
    // A pull draws nothing.
    EXPECT_EQ(bench.PullInt(random, 0), 18467);
}

// The clock is truncated to 32 bits: 2^32 + 1 seconds seeds 1.
TEST_F(RandomSource, SeedZeroTakesTheClock) {
    SetCrtTimeSource([]() -> int64_t { return (int64_t{1} << 32) + 1; });
    seed->intValue = 0;
    seed->Fire();
    EXPECT_EQ(Draw(), 41);
}

TEST_F(RandomSource, EachTriggerIdDrawsOnceAndPassesOnTheNextId) {
    // While ids are kept, the component sends on the very id it received, and a repeat of that id
    // neither draws nor sends.
    bench.KeepTriggerIds();
    const uint32_t kept = draw->Fire();
    draw->FireWith(kept);
    EXPECT_EQ(out->Ids(), std::vector<uint32_t>{kept});
    bench.RenewTriggerIds();
    const uint32_t renewed = draw->Fire();
    ASSERT_EQ(out->arrivals.size(), 2u);
    // With renewed ids, the id sent on is no longer the one that arrived. The component remembers
    // the id it sent, as the last check shows.
    EXPECT_NE(out->Ids()[1], renewed);
    EXPECT_EQ(random->m_lastTriggerId, static_cast<int32_t>(out->Ids()[1]));
}

// Each thread has its own generator: a draw elsewhere leaves this thread's
// sequence alone, and a thread that never seeded starts from state 1.
TEST_F(RandomSource, ThreadsDrawIndependentSequences) {
    int first = 0;
    int second = 0;
    std::thread([&] {
        // Records the first two numbers for seed 7 on a separate thread, leaving this thread's
        // generator untouched. The join makes both variables ready to read.
        CrtSrand(7);
        first = CrtRand();
        second = CrtRand();
    }).join();
    seed->intValue = 7;
    seed->Fire();
    EXPECT_EQ(Draw(), first);
    int elsewhere = -1;
    std::thread([&] {
        // The component is the same, but the draw runs on a new thread whose generator was never
        // seeded, so it gives 41 as seed 1 does. Reading the number on that thread as well
        // completes the draw before the join.
        draw->Fire();
        elsewhere = random->R2L_GetInt(0, 0);
    }).join();
    EXPECT_EQ(elsewhere, 41);
    // If the generator were shared, the draw on the other thread would have used up this number.
    EXPECT_EQ(Draw(), second);
}

TEST_F(RandomSource, StoresItsNumberAtEveryVersion) {
    seed->intValue = 1;
    seed->Fire();
    Draw();
    // The record is just the current number as four little-endian bytes; 41 is the first draw
    // after seed 1. The generator's state isn't part of it.
    const std::vector<uint8_t> saved = bench.SaveData(random);
    EXPECT_EQ(saved, (std::vector<uint8_t>{41, 0, 0, 0}));
    for (const short version : {short{1}, short{156}}) {
        CInst* loaded = bench.LoadData(483, saved, version);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->R2L_GetInt(0, 0), 41) << version;
    }
}

// ---------------------------------------------------------------------------
// Pitch to frequency.

class PitchToFrequencyTest : public FloatScalars {
protected:
    bool Listed(CInst* component) {
        const auto& listeners = bench.Engine().m_sampleRateListeners;
        // The list holds interface pointers, and the interface part of an object can have another
        // address than its CInst part. The cast makes the pointers comparable.
        return std::count(listeners.begin(), listeners.end(), dynamic_cast<ISampleRateListener*>(component)) != 0;
    }
};

TEST_F(PitchToFrequencyTest, FollowsTheSampleRate) {
    CInst* component = bench.Create(283);
    BenchSource* pitch = bench.Feed(component, 0, Float);
    struct Case {
        int32_t rate;
        float pitch;
        float expected;
    };
    // The answer is the frequency divided by the sample rate. Pitch 57 is 440 Hz; twelve steps up,
    // 69, doubles it to 880, and twelve down, 45, halves it to 220.
    const Case cases[] = {
        {48000, 57, 440.0f / 48000.0f},
        {48000, 69, 880.0f / 48000.0f},
        {44100, 45, 220.0f / 44100.0f},
    };
    for (const Case& c : cases) {
        bench.Engine().SetSampleRate(c.rate, false);
        pitch->floatValue = c.pitch;
        EXPECT_EQ(bench.PullFloat(component, 0), c.expected) << c.rate << " " << c.pitch;
    }
    // An output index other than the component's single output answers 0.
    EXPECT_EQ(component->R2L_GetFloat(bench.NewTriggerId(), 1), 0.0f);
}

TEST_F(PitchToFrequencyTest, WithoutAnEngineTheRateIs44100) {
    // Built directly, with null where the bench would supply its surroundings, and with no input,
    // so the pitch counts as 0.
    CInstFloatPitchToFreq loose(283, nullptr, nullptr, 0, 0);
    EXPECT_EQ(loose.R2L_GetFloat(1, 0), PitchToFrequency(0.0f, 44100.0f));
}

TEST_F(PitchToFrequencyTest, ARateChangeSendsOneTrigger) {
    CInst* component = bench.Create(283);
    TriggerRecorder* out = bench.Watch(component, {0});
    bench.Engine().SetSampleRate(96000, false);
    EXPECT_EQ(out->arrivals.size(), 1u);
    // Setting the rate it already has is no change, so no second trigger goes out.
    bench.Engine().SetSampleRate(96000, false);
    EXPECT_EQ(out->arrivals.size(), 1u);
    // Triggers at the input pass on every time.
    BenchSource* pitch = bench.Feed(component, 0, Float);
    const uint32_t id = pitch->Fire();
    pitch->FireWith(id);
    // One trigger from the rate change and two from the input. The repeated id isn't filtered
    // here, unlike in the negation and the reciprocal.
    EXPECT_EQ(out->arrivals.size(), 3u);
}

TEST_F(PitchToFrequencyTest, LeavesTheSampleRateListWhenUnpluggedOrDestroyed) {
    CInst* unplugged = bench.Create(283);
    EXPECT_TRUE(Listed(unplugged));
    unplugged->Unplug();
    EXPECT_FALSE(Listed(unplugged));
    // Held by reference, so the later checks see the list as it changes: without the component
    // after Unplug, with it exactly once after Replug.
    const auto& unplugList = bench.Root().m_unplugList;
    EXPECT_EQ(std::count(unplugList.begin(), unplugList.end(), unplugged), 0);

    // Replugging subscribes again and tells what lies downstream.
    const uint64_t sent = unplugged->m_outputs[0]->m_triggerCount;
    unplugged->Replug();
    EXPECT_TRUE(Listed(unplugged));
    EXPECT_EQ(unplugged->m_outputs[0]->m_triggerCount, sent + 1);
    EXPECT_EQ(std::count(unplugList.begin(), unplugList.end(), unplugged), 1);

    CInst* plain = bench.Create(283);
    // Both components are subscribed at this point, one since its creation and one again through
    // Replug. Destroying them must therefore shorten the list by exactly two.
    const size_t before = bench.Engine().m_sampleRateListeners.size();
    Destroy(bench, plain);
    Destroy(bench, unplugged);
    EXPECT_EQ(bench.Engine().m_sampleRateListeners.size(), before - 2);
    EXPECT_TRUE(bench.Root().m_unplugList.empty());
}

// ---------------------------------------------------------------------------
// Bridges.

TEST_F(FloatScalars, FloatToTriggerPassesEveryArrivalOnWithoutPulling) {
    CInst* component = bench.Create(37);
    BenchSource* input = bench.Feed(component, 0, Float);
    TriggerRecorder* out = bench.Watch(component, {0});
    const uint32_t id = input->Fire();
    // The repeated id is passed on as well, since this bridge doesn't filter ids, and the float
    // itself is never read.
    input->FireWith(id);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, id}));
    EXPECT_EQ(input->GetPullCount(), 0);
}

TEST_F(FloatScalars, FloatToPolyWritesItsSlotWhenAProcessIsInitialised) {
    auto* poly = bench.Create<CInstFloatToPoly>(19);
    ASSERT_NE(poly, nullptr);
    BenchSource* input = bench.Feed(poly, 0, Float);
    input->floatValue = 0.75f;

    // The slot takes four floats of four bytes, which moves the cursor from 32 to 48. Asking again
    // with the same first argument, 5, reserves nothing more, and the offset stays 32.
    int cursor = 32;
    poly->R2L_AllocateOffsets(5, cursor, 0);
    EXPECT_EQ(cursor, 48);
    poly->R2L_AllocateOffsets(5, cursor, 0);
    EXPECT_EQ(cursor, 48);
    EXPECT_EQ(poly->R2L_GetOffset(5, 0), 32);

    // The slot covers bytes 32 to 47 of the 64, so the float at 48 shows whether the write ran
    // past its end.
    CSoundProcess process(64);
    poly->R2L_InitData(9, &process, 0);
    const float* lanes = process.FloatLanes(32);
    EXPECT_EQ(std::vector<float>(lanes, lanes + 4), std::vector<float>(4, 0.75f));
    EXPECT_EQ(process.FloatLanes(48)[0], 0.0f);

    // A trigger re-reads the value for the next initialisation only.
    input->floatValue = -2.0f;
    input->Fire();
    EXPECT_EQ(poly->GetValue(), -2.0f);
    EXPECT_EQ(lanes[0], 0.75f);
    // Id 9 has already been handled, so nothing is written and the lanes keep 0.75. The new id 10
    // writes -2 to all four.
    poly->R2L_InitData(9, &process, 0);
    EXPECT_EQ(lanes[0], 0.75f);
    poly->R2L_InitData(10, &process, 0);
    EXPECT_EQ(std::vector<float>(lanes, lanes + 4), std::vector<float>(4, -2.0f));

    // A slot that the process's memory does not hold is not written.
    CSoundProcess small(40);
    poly->R2L_InitData(11, &small, 0);
    poly->R2L_InitData(12, nullptr, 0);
    EXPECT_EQ(small.FloatLanes(32)[0], 0.0f);
}

}  // namespace

// Counters, the up/down counter, the loop and the transition detector.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "tests/components/bench/ComponentBench.h"
#include "components/values/InstCounter.h"
#include "components/values/InstCounterUpDown.h"
#include "components/values/InstIntLoop.h"
#include "components/values/InstIntTransition.h"
#include "platform/mfc/Archive.h"

namespace {

// Steps counting and looping components through trigger sources and checks both the numbers they
// hold and the order and ids of the triggers they send. Each fixture links its sources first and
// attaches the recorder last, so triggers caused by that wiring are not recorded. A test then
// fires a source, compares the recorded pins or ids and pulls or asks for the current value.
// Stored and deferred states are reached through the bench's loading calls.
constexpr int32_t kIntMin = -2147483647 - 1;
constexpr int32_t kIntMax = 2147483647;

using Arrival = TriggerRecorder::Arrival;

// Lowest byte first, as the counter's record stores it. The shifts work on the unsigned bits, so
// -5 becomes FB FF FF FF.
std::vector<uint8_t> Int32Bytes(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

class Counter : public ::testing::Test {
protected:
    void SetUp() override {
        counter = bench.Create<CInstCounter>(326);
        step = bench.Feed(counter, 0, ConnectorType::Trigger);
        reset = bench.Feed(counter, 1, ConnectorType::Trigger);
        output = bench.Watch(counter, {0});
    }

    ComponentBench bench;
    CInstCounter* counter = nullptr;
    BenchSource* step = nullptr;
    BenchSource* reset = nullptr;
    TriggerRecorder* output = nullptr;
};

TEST_F(Counter, CountsResetsAndSendsOnEveryTrigger) {
    struct Action {
        BenchSource* source;
        int32_t count;
    };
    // The second reset finds the count already at 0 and still sends, which is why five actions
    // give five arrivals.
    const Action actions[] = {{step, 1}, {step, 2}, {reset, 0}, {reset, 0}, {step, 1}};
    for (const Action& action : actions) {
        action.source->Fire();
        EXPECT_EQ(bench.PullInt(counter, 0), action.count);
    }
    EXPECT_EQ(output->arrivals.size(), 5u);
}

TEST_F(Counter, PassesOnTheIncomingIdOnlyUnderTriggerLimitOne) {
    bench.KeepTriggerIds();
    const uint32_t kept = step->Fire();
    bench.RenewTriggerIds();
    const uint32_t renewed = step->Fire();
    ASSERT_EQ(output->arrivals.size(), 2u);
    EXPECT_EQ(output->arrivals[0].id, kept);
    EXPECT_NE(output->arrivals[1].id, renewed);
}

// Past 2147483647 the sum turns negative and the count starts again at 0;
// so does a count that was stored negative.
TEST_F(Counter, StartsAgainWhenTheSumTurnsNegative) {
    struct Case {
        int32_t stored;
        int32_t next;
    };
    // 2147483646 can still step to 2147483647, but one more would wrap negative and gives 0. A
    // stored -5 steps to -4, which is negative too, so it also restarts at 0.
    const Case cases[] = {{kIntMax, 0}, {kIntMax - 1, kIntMax}, {-5, 0}, {kIntMin, 0}};
    for (const Case& c : cases) {
        auto* loaded = bench.LoadData<CInstCounter>(326, Int32Bytes(c.stored), 75);
        ASSERT_NE(loaded, nullptr);
        // Loading keeps even a negative count as stored; only the next step corrects it.
        EXPECT_EQ(loaded->GetCount(), c.stored);
        loaded->L2R_TriggerId(bench.NewTriggerId(), 0);
        EXPECT_EQ(loaded->GetCount(), c.next) << c.stored;
    }
}

TEST_F(Counter, LinkingDoesNotTrigger) {
    BenchSource* another = bench.AddSource(ConnectorType::Trigger);
    bench.Link(another, 0, counter, 0);
    EXPECT_EQ(counter->GetCount(), 0);
    EXPECT_TRUE(output->arrivals.empty());
}

// Pins 0 and 1 step and reset the count; 2 to 5 take the maximum, the minimum, the mode and the
// reset value. Output 0 reports a changed count, 1 reaching the maximum and 2 reaching the
// minimum.
class UpDownCounter : public ::testing::Test {
protected:
    void SetUp() override {
        counter = bench.Create<CInstCounterUpDown>(257);
        step = bench.Feed(counter, 0, ConnectorType::Trigger);
        reset = bench.Feed(counter, 1, ConnectorType::Trigger);
        outputs = bench.Watch(counter, {0, 1, 2});
    }

    // Settings through linked sources, each read by a trigger at its input.
    void Set(int pin, int32_t value) {
        // Valid for pins 2 to 5 only. The reference lets the source made on first use stay in its
        // slot, so later calls change that source instead of linking another.
        BenchSource*& source = settings[pin - 2];
        if (!source)
            source = bench.Feed(counter, pin, ConnectorType::Int);
        source->intValue = value;
        // Changing the source alone is not enough, since the counter holds its settings until a
        // trigger arrives at that input.
        counter->L2R_TriggerId(bench.NewTriggerId(), pin);
    }
    // The arguments come minimum first, but the maximum has the lower pin. Each call may clamp the
    // count, so tests that need a known start reset afterwards.
    void Limits(int32_t min, int32_t max, int32_t mode) {
        Set(2, max);
        Set(3, min);
        Set(4, mode);
    }
    std::vector<int> StepPins() {
        // Dropping earlier arrivals leaves just the triggers of this one step.
        outputs->Clear();
        step->Fire();
        return outputs->Pins();
    }

    ComponentBench bench;
    CInstCounterUpDown* counter = nullptr;
    BenchSource* step = nullptr;
    BenchSource* reset = nullptr;
    BenchSource* settings[4] = {};
    TriggerRecorder* outputs = nullptr;
};

// Both limits are 0, so a step has nowhere to go. An unchanged count sends nothing, not even the
// trigger of the limit it sits on.
TEST_F(UpDownCounter, NewCounterStaysAtZero) {
    EXPECT_EQ(counter->GetMin(), 0);
    EXPECT_EQ(counter->GetMax(), 0);
    EXPECT_TRUE(counter->IsGoingUp());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(StepPins(), std::vector<int>{});
    EXPECT_EQ(counter->GetCount(), 0);
}

// Linking an input re-reads the setting; without a link the maximum is
// 2147483646. Neither link triggers the count.
TEST_F(UpDownCounter, LinkingTheMaximumReadsIt) {
    BenchSource* maximum = bench.AddSource(ConnectorType::Int);
    maximum->intValue = 5;
    CLink* link = bench.Link(maximum, 0, counter, 2);
    EXPECT_EQ(counter->GetMax(), 5);
    bench.Unlink(link);
    EXPECT_EQ(counter->GetMax(), 2147483646);
    EXPECT_TRUE(outputs->arrivals.empty());
    EXPECT_EQ(counter->GetResetValue(), 0);
}

TEST_F(UpDownCounter, ModesStepAndFireLimitsBeforeTheCount) {
    struct Case {
        int32_t mode;
        std::vector<int32_t> counts;
        std::vector<std::vector<int>> pins;
    };
    // Between 0 and 2, mode 2 climbs to the maximum, turns round, and turns again at the minimum.
    // Mode 0 only climbs and then stays silent at 2. Modes 1 and 7 do not move from 0. A step that
    // lands on a limit fires that limit's pin before pin 0.
    const Case cases[] = {
        {2, {1, 2, 1, 0, 1}, {{0}, {1, 0}, {0}, {2, 0}, {0}}},
        {0, {1, 2, 2}, {{0}, {1, 0}, {}}},
        {1, {0, 0}, {{}, {}}},
        {7, {0, 0}, {{}, {}}},
    };
    for (const Case& c : cases) {
        Limits(0, 2, c.mode);
        // Puts the count back to 0, as the case before may have left it elsewhere; StepPins
        // discards what this reset sends.
        reset->Fire();
        for (size_t i = 0; i < c.counts.size(); ++i) {
            EXPECT_EQ(StepPins(), c.pins[i]) << "mode " << c.mode << " step " << i;
            EXPECT_EQ(bench.PullInt(counter, 0), c.counts[i]) << "mode " << c.mode << " step " << i;
        }
    }
}

TEST_F(UpDownCounter, CountsDownToTheMinimum) {
    Limits(-2, 5, 1);
    // The reset value is set to 0 inside the limits -2 and 5, so the two steps give -1 and then
    // -2, where the minimum fires.
    Set(5, 0);
    reset->Fire();
    EXPECT_EQ(StepPins(), std::vector<int>{0});
    EXPECT_EQ(StepPins(), (std::vector<int>{2, 0}));
    EXPECT_EQ(StepPins(), std::vector<int>{});
    EXPECT_EQ(counter->GetCount(), -2);
}

TEST_F(UpDownCounter, ResetToALimitFiresItThenTheCount) {
    Limits(0, 3, 0);
    Set(5, 3);
    outputs->Clear();
    reset->Fire();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{1, 0}));
    outputs->Clear();
    // The count is already 3, so this reset changes nothing and, unlike in the plain counter,
    // sends nothing.
    reset->Fire();
    EXPECT_EQ(outputs->Pins(), std::vector<int>{});
    // The recorder is not cleared before the next check, so that check also shows that changing
    // the reset value sends nothing by itself.
    Set(5, 0);
    reset->Fire();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{2, 0}));
}

TEST_F(UpDownCounter, ModeChangeFiresNothing) {
    Limits(0, 3, 0);
    StepPins();
    outputs->Clear();
    Set(4, 1);
    Set(4, 2);
    EXPECT_TRUE(outputs->arrivals.empty());
    // The count went to 1 before the mode passed through 1 to 2. The step still goes up, to 2, so
    // the short stay in the downward mode leaves no direction behind.
    EXPECT_EQ(StepPins(), std::vector<int>{0});
    EXPECT_EQ(counter->GetCount(), 2);
}

// At the int32 limits the step is taken in 64 bits: the count stays and
// nothing fires (a wrapped step would jump to the other limit).
TEST_F(UpDownCounter, StaysAtTheInt32Limits) {
    struct Case {
        int32_t mode;
        int32_t at;
    };
    // 2147483647 + 1 is clamped back to 2147483647, so the count is unchanged and silent. This
    // holds in mode 2 as well: the first step after a reset onto the maximum stays there instead
    // of turning down.
    const Case cases[] = {{0, kIntMax}, {2, kIntMax}, {1, kIntMin}};
    for (const Case& c : cases) {
        Limits(kIntMin, kIntMax, c.mode);
        Set(5, c.at);
        reset->Fire();
        // The reset must really have reached the limit, or the silent step below would prove
        // nothing.
        ASSERT_EQ(counter->GetCount(), c.at);
        EXPECT_EQ(StepPins(), std::vector<int>{}) << c.mode;
        EXPECT_EQ(counter->GetCount(), c.at) << c.mode;
    }
}

TEST_F(UpDownCounter, IdsOfCountAndLimitTriggers) {
    Limits(0, 1, 0);
    bench.KeepTriggerIds();
    outputs->Clear();
    const uint32_t id = step->Fire();
    // The step from 0 to 1 reaches the maximum, so two triggers leave. Even while ids are kept,
    // only the count trigger carries the incoming id; the limit trigger gets a fresh one.
    ASSERT_EQ(outputs->Pins(), (std::vector<int>{1, 0}));
    EXPECT_NE(outputs->arrivals[0].id, id);
    EXPECT_EQ(outputs->arrivals[1].id, id);
}

TEST_F(UpDownCounter, CrossedLimits) {
    Limits(5, 3, 0);
    EXPECT_EQ(counter->GetCount(), 3);  // the settings' clamp: the maximum wins
    // The step leads from 3 to 4, which lies below the minimum of 5 and above the maximum of 3.
    step->Fire();
    EXPECT_EQ(counter->GetCount(), 5);  // the step's clamp: the minimum wins
}

class Loop : public ::testing::Test {
protected:
    void SetUp() override {
        loop = bench.Create<CInstIntLoop>(272);
        count = bench.Feed(loop, 0, ConnectorType::Int);
        start = bench.Feed(loop, 1, ConnectorType::Int);
        run = bench.Feed(loop, 2, ConnectorType::Trigger);
        noLimit = bench.Feed(loop, 3, ConnectorType::Boolean);
        outputs = bench.Watch(loop, {0, 1, 2});
        // The index has to be pulled inside the callback, while the loop stands at that iteration;
        // after the run only the final state could be read. Pin 0 announces an index, pin 1
        // follows it and pin 2 ends the run.
        outputs->onArrival = [this](uint32_t, int pin) {
            if (pin == 0)
                indexes.push_back(loop->R2L_GetInt(bench.NewTriggerId(), 0));
        };
    }

    // The inputs are set before the run source fires, because that trigger carries out the whole
    // run before Fire returns. Both records are emptied first, so they describe this run alone.
    void Run(int32_t countValue, int32_t startValue, bool unlimited) {
        count->intValue = countValue;
        start->intValue = startValue;
        noLimit->boolValue = unlimited;
        outputs->Clear();
        indexes.clear();
        run->Fire();
    }

    ComponentBench bench;
    CInstIntLoop* loop = nullptr;
    BenchSource* count = nullptr;
    BenchSource* start = nullptr;
    BenchSource* run = nullptr;
    BenchSource* noLimit = nullptr;
    TriggerRecorder* outputs = nullptr;
    std::vector<int32_t> indexes;
};

TEST_F(Loop, RunsIndexesThenDone) {
    Run(5, 10, false);
    EXPECT_EQ(indexes, (std::vector<int32_t>{10, 11, 12, 13, 14}));
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2}));
    const std::vector<uint32_t> ids = outputs->Ids();
    EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size());  // every trigger has a fresh id
}

TEST_F(Loop, CountsOfTheRun) {
    struct Case {
        int32_t count;
        int32_t start;
        bool unlimited;
        size_t iterations;
        int32_t first;
        int32_t last;
    };
    // Without the no-limit flag a run stops after 1000 indexes, so 2000 from 7 ends at 1006; with
    // it 1500 from -3 ends at 1496. A count of zero or less gives no index but still the end
    // trigger. The index never passes the int32 maximum: from 2147483640 only eight of the twenty
    // remain.
    const Case cases[] = {
        {2000, 7, false, 1000, 7, 1006},
        {1500, -3, true, 1500, -3, 1496},
        {0, 5, false, 0, 0, 0},
        {-4, 5, true, 0, 0, 0},
        {20, 2147483640, true, 8, 2147483640, kIntMax},
        {kIntMax, kIntMax, true, 1, kIntMax, kIntMax},
        {3, kIntMin, false, 3, kIntMin, kIntMin + 2},
    };
    for (const Case& c : cases) {
        Run(c.count, c.start, c.unlimited);
        // Fatal on a mismatch, since front and back below need a filled list.
        ASSERT_EQ(indexes.size(), c.iterations) << c.count << " from " << c.start;
        EXPECT_EQ(outputs->CountAt(2), 1);
        EXPECT_EQ(outputs->arrivals.back().pin, 2);
        if (c.iterations > 0) {
            EXPECT_EQ(indexes.front(), c.first);
            EXPECT_EQ(indexes.back(), c.last);
        }
    }
}

// A trigger fed back into the run input while the run goes on is dropped.
TEST_F(Loop, FeedbackDuringARunIsDropped) {
    // Output 1 now triggers the run input in the middle of each iteration. Run clears the records
    // afterwards, so anything sent by the joining itself does not count.
    bench.Join(loop, 1, loop, 2);
    Run(4, 0, false);
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(outputs->CountAt(2), 1);
    EXPECT_FALSE(loop->IsBusy());
    // A second run must work in full, which shows that the busy state ends with the first one.
    Run(2, 0, false);
    EXPECT_EQ(indexes.size(), 2u);
}

TEST_F(Loop, OnlyTheRunInputActsAndLinkingItRuns) {
    count->intValue = 2;
    for (int pin : {0, 1, 3})
        loop->L2R_TriggerId(bench.NewTriggerId(), pin);
    EXPECT_TRUE(outputs->arrivals.empty());
    // Making this link is itself enough to start a run, here with the count of 2 set above;
    // nothing is fired.
    bench.Link(bench.AddSource(ConnectorType::Trigger), 0, loop, 2);
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 0, 1, 2}));
}

// Input 0 carries the value, while inputs 1 and 2 hold the from value 1 and the to value 2. Make
// has to come first in each test, as it sets the source and recorder that Fires uses.
class Transition : public ::testing::Test {
protected:
    CInstIntTransition* Make(bool asLoaded) {
        auto* transition = asLoaded ? bench.CreateAsLoaded<CInstIntTransition>(266)
                                    : bench.Create<CInstIntTransition>(266);
        value = bench.Feed(transition, 0, ConnectorType::Int);
        bench.Feed(transition, 1, ConnectorType::Int)->intValue = 1;
        bench.Feed(transition, 2, ConnectorType::Int)->intValue = 2;
        output = bench.Watch(transition, {0});
        return transition;
    }
    std::vector<bool> Fires(const std::vector<int32_t>& values) {
        std::vector<bool> fired;
        for (const int32_t v : values) {
            output->Clear();
            value->intValue = v;
            const uint32_t id = value->Fire();
            // Counts as fired only if exactly one trigger left with the incoming id; a fresh id or
            // a second trigger would read as false.
            fired.push_back(output->Ids() == std::vector<uint32_t>{id});
        }
        return fired;
    }

    ComponentBench bench;
    BenchSource* value = nullptr;
    TriggerRecorder* output = nullptr;
};

TEST_F(Transition, FiresOnlyFromTheFromValueToTheToValue) {
    Make(false);
    // Only a 1 directly followed by a 2 fires. The 2 after 0 and the 2 after 3 do not, even though
    // a 1 came earlier, and neither does a repeated 2.
    EXPECT_EQ(Fires({1, 2, 2, 0, 2, 1, 3, 2, 1, 2}),
              (std::vector<bool>{false, true, false, false, false, false, false, false, false, true}));
}

TEST_F(Transition, ReadsItsValueAtInit) {
    CInstIntTransition* transition = Make(true);
    value->intValue = 1;
    // A component created as loaded has not read its input yet and still holds -1. Running the
    // pending inits reads the 1, so the first 2 afterwards already completes the transition.
    EXPECT_EQ(transition->GetLast(), -1);
    bench.RunPendingInits();
    EXPECT_EQ(transition->GetLast(), 1);
    EXPECT_EQ(Fires({2}), std::vector<bool>{true});
}

TEST_F(Transition, OnlyTheValueInputActs) {
    CInstIntTransition* transition = Make(false);
    value->intValue = 1;
    transition->L2R_TriggerId(bench.NewTriggerId(), 1);
    // A trigger at the from input does not make the component read its value, so the last value
    // stays at -1 although the source offers 1.
    EXPECT_EQ(transition->GetLast(), -1);
}

}  // namespace

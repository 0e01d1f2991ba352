// The float slide under the manual clock: glides of one step per tick, the
// first target taken at once, stops, jumps, NaN and too-small steps, and
// triggers from another thread, whose timer requests run on the GUI thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/values/InstFloatSlide.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Ticker.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using ConnectorType::Float;
using ConnectorType::Int;

// NaN compares unequal to everything, itself included, so the tests that feed it check timers and
// recorded values and never compare a result with it.
constexpr float kSlideNan = std::numeric_limits<float>::quiet_NaN();

// Each test gets its own bench with one slide, a source on each of the inputs 0 to 3 and a
// recorder on the output. Time passes only when a test calls Advance, so the ticks due up to a
// given millisecond can be counted exactly.
class FloatSlide : public ::testing::Test {
protected:
    void SetUp() override {
        // The timer count is not tied to this slide, so a baseline is taken before the slide
        // exists and RunningTimers reports only what was added since.
        timersBefore = RunningWindowsTimerCount();
        slide = bench.Create<CInstFloatSlide>(328);
        ASSERT_NE(slide, nullptr);
        target = bench.Feed(slide, 0, Float);
        // The interval is joined by hand, unlike the other inputs, because one test needs the link
        // itself to unlink it.
        interval = bench.AddSource(Int);
        intervalLink = bench.Join(interval, 0, slide, 1);
        step = bench.Feed(slide, 2, Float);
        jump = bench.Feed(slide, 3, Float);
        out = bench.Watch(slide, {0});
        out->onArrival = [this](uint32_t id, int) {
            // Pulling with the id of the arriving trigger, inside the callback, records the value
            // the output had at that tick; a pull after Advance would see only the last one.
            values.push_back(slide->m_outputs[0]->GetFloat(id));
            onGuiThread.push_back(GuiRunLoop().IsGuiThread());
        };
    }

    // At rest at `from` (the first target is taken at once, a later one
    // equal to the value stops any glide), with the step and the interval.
    void Prepare(float from, float stepSize, int32_t milliseconds) {
        // The order matters because step and interval survive from an earlier round. The jump
        // moves the value without a trigger, and the target then equals it, so there is no
        // distance left when the new step and interval fire. With the old target still at 1.0 and
        // the old interval at 10, a new step of 0.5 would start a glide at once.
        jump->floatValue = from;
        jump->Fire();
        target->floatValue = from;
        target->Fire();
        step->floatValue = stepSize;
        step->Fire();
        interval->intValue = milliseconds;
        interval->Fire();
        // The first target of a fresh slide is passed on at once and would otherwise count as an
        // arrival of the test.
        Forget();
    }

    void GlideTo(float to) {
        target->floatValue = to;
        target->Fire();
    }

    void Forget() {
        out->Clear();
        values.clear();
        onGuiThread.clear();
    }

    void Advance(uint64_t milliseconds) { GuiRunLoop().Advance(milliseconds); }
    size_t RunningTimers() const { return RunningWindowsTimerCount() - timersBefore; }
    float Current() { return bench.PullFloat(slide, 0); }

    void Destroy() {
        // The entry goes before the object does, so the root's contents never hold a pointer to a
        // deleted slide.
        std::erase(bench.Root().GetContents().m_insts, slide);
        delete slide;
        slide = nullptr;
    }

    bool ClosingListed() {
        const auto& listeners = bench.Engine().m_aboutToClose;
        // The list holds pointers to the listener base, which may differ in address from the slide
        // itself, so the slide is cast before comparing.
        return std::count(listeners.begin(), listeners.end(), static_cast<IAboutToCloseListener*>(slide)) != 0;
    }

    ComponentBench bench;
    size_t timersBefore = 0;
    CInstFloatSlide* slide = nullptr;
    BenchSource* target = nullptr;
    BenchSource* interval = nullptr;
    CLink* intervalLink = nullptr;
    BenchSource* step = nullptr;
    BenchSource* jump = nullptr;
    TriggerRecorder* out = nullptr;
    std::vector<float> values;
    // Runs parallel to values: entry i tells whether the trigger that brought value i came on the
    // GUI thread.
    std::vector<bool> onGuiThread;
};

TEST_F(FloatSlide, CreatedFromItsId) {
    EXPECT_EQ(slide->GetRuntimeClassName(), "CInstFloatSlide");
    EXPECT_TRUE(ClosingListed());
    EXPECT_EQ(slide->IsStillClosing(), 0);
    const auto& unplugList = bench.Root().m_unplugList;
    EXPECT_EQ(std::count(unplugList.begin(), unplugList.end(), slide), 1);
}

// Before OnInit the first target is taken at once, with the pass-on id.
TEST_F(FloatSlide, TheFirstTargetIsTakenAtOnce) {
    bench.KeepTriggerIds();
    target->floatValue = 0.7f;
    const uint32_t kept = target->Fire();
    EXPECT_EQ(out->Ids(), std::vector<uint32_t>{kept});
    EXPECT_EQ(values, std::vector<float>{0.7f});
    bench.RenewTriggerIds();
    EXPECT_EQ(RunningTimers(), 0u);

    // Later targets glide; a fresh pass-on id under other trigger limits.
    Forget();
    step->floatValue = 0.1f;
    step->Fire();
    interval->intValue = 10;
    interval->Fire();
    // The value rests at 0.7 with a step and an interval set, so this target starts a timer, and
    // nothing arrives because the clock has not moved.
    GlideTo(0.9f);
    EXPECT_TRUE(out->arrivals.empty());
    EXPECT_EQ(RunningTimers(), 1u);
}

TEST_F(FloatSlide, GlidesOneStepPerTickUpOrDown) {
    struct Case {
        float from;
        float stepSize;
        float to;
        std::vector<float> expected;
    };
    // From 0 by 0.3 the float sums are 0.3, 0.6 and 0.90000004; a fourth full step would pass 1.0,
    // so the glide lands on the target exactly. The sign of the step is ignored, the direction
    // coming from the target. The literals carry the rounding because the values are compared
    // exactly.
    const Case cases[] = {
        {0.0f, 0.3f, 1.0f, {0.3f, 0.6f, 0.90000004f, 1.0f}},
        {0.0f, -0.3f, 1.0f, {0.3f, 0.6f, 0.90000004f, 1.0f}},
        {1.0f, 0.3f, 0.0f, {0.7f, 0.39999998f, 0.099999964f, 0.0f}},
    };
    for (const Case& c : cases) {
        Prepare(c.from, c.stepSize, 10);
        GlideTo(c.to);
        EXPECT_EQ(RunningTimers(), 1u);
        Advance(9);
        EXPECT_TRUE(values.empty());
        Advance(1);
        EXPECT_EQ(values.size(), 1u);
        // Ten more intervals pass though only three ticks are needed, so a glide that went on
        // after arriving would show up as extra values.
        Advance(100);
        EXPECT_EQ(values, c.expected) << c.from << " to " << c.to;
        EXPECT_EQ(out->arrivals.size(), 4u);
        EXPECT_EQ(RunningTimers(), 0u);
    }
}

TEST_F(FloatSlide, UnlinkingTheIntervalStopsAtTheValueReached) {
    Prepare(0.0f, 0.25f, 10);
    GlideTo(1.0f);
    Advance(20);
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.5f}));
    bench.Unlink(intervalLink);
    EXPECT_EQ(RunningTimers(), 0u);
    Advance(100);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(Current(), 0.5f);
}

TEST_F(FloatSlide, AJumpMovesTheOutputSilentlyAndTheNextStepGlidesOnFromThere) {
    Prepare(0.0f, 0.25f, 10);
    GlideTo(1.0f);
    Advance(10);
    // The timer keeps running through the jump, so the next tick steps from 0.5 to 0.75 rather
    // than from 0.25 to 0.5.
    jump->floatValue = 0.5f;
    jump->Fire();
    EXPECT_EQ(values, std::vector<float>{0.25f});
    EXPECT_EQ(Current(), 0.5f);
    Advance(100);
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.75f, 1.0f}));

    // At rest, a jump away from the target waits for the next step or target.
    Forget();
    jump->floatValue = 0.0f;
    jump->Fire();
    Advance(100);
    EXPECT_TRUE(values.empty());
    // The step value is unchanged; firing it is enough to make the slide compare value and target
    // again. The target is still 1.0 and the value 0.0, so two ticks give 0.25 and 0.5.
    step->Fire();
    Advance(20);
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.5f}));
}

TEST_F(FloatSlide, NothingStartsWithoutAStepAnIntervalOrADistance) {
    struct Case {
        float stepSize;
        int32_t milliseconds;
        float to;
    };
    // In turn: no step, a zero interval, a negative interval, and a target equal to the value.
    for (const Case c : {Case{0.0f, 10, 1.0f}, Case{0.5f, 0, 1.0f}, Case{0.5f, -5, 1.0f}, Case{0.5f, 10, 0.0f}}) {
        Prepare(0.0f, c.stepSize, c.milliseconds);
        GlideTo(c.to);
        EXPECT_EQ(RunningTimers(), 0u) << c.stepSize << " " << c.milliseconds << " " << c.to;
        Advance(50);
        EXPECT_TRUE(values.empty());
    }
}

// NaN in the target, the step or the current value never starts a glide,
// and a tick that finds one stops; a step too small to move the float ends
// the glide at the target on its first tick.
TEST_F(FloatSlide, GlidesThatWouldNeverArrive) {
    Prepare(0.0f, 0.25f, 10);
    GlideTo(kSlideNan);
    EXPECT_EQ(RunningTimers(), 0u);
    Advance(50);
    EXPECT_TRUE(values.empty());

    Prepare(0.0f, 0.25f, 10);
    GlideTo(1.0f);
    Advance(10);
    // The glide is already under way at 0.25 here, so the NaN step has to end it without a further
    // output, not even the target.
    step->floatValue = kSlideNan;
    step->Fire();
    Advance(10);
    EXPECT_EQ(RunningTimers(), 0u);
    EXPECT_EQ(values, std::vector<float>{0.25f});

    Prepare(0.0f, 0.25f, 10);
    GlideTo(1.0f);
    jump->floatValue = kSlideNan;
    jump->Fire();
    Advance(10);
    EXPECT_EQ(RunningTimers(), 0u);
    EXPECT_TRUE(values.empty());
    // The step is valid again but the current value is still NaN, so the distance is NaN too and
    // no timer may start. The jump in the next Prepare brings the value back to a number.
    step->floatValue = 0.25f;
    step->Fire();
    EXPECT_EQ(RunningTimers(), 0u);

    // Neighbouring floats just above 1.0 lie about 1.2e-7 apart, so 1.0f + 1e-9f is 1.0f again and
    // adding steps would never reach 2.0.
    Prepare(1.0f, 1e-9f, 10);
    GlideTo(2.0f);
    Advance(10);
    EXPECT_EQ(values, std::vector<float>{2.0f});
    EXPECT_EQ(RunningTimers(), 0u);
}

TEST_F(FloatSlide, OnInitTakesTheTargetAsTheValueAndStartsNothing) {
    auto* loaded = bench.CreateAsLoaded<CInstFloatSlide>(328);
    BenchSource* loadedTarget = bench.Feed(loaded, 0, Float);
    BenchSource* loadedInterval = bench.Feed(loaded, 1, Int);
    bench.Feed(loaded, 2, Float)->floatValue = 0.1f;
    TriggerRecorder* loadedOut = bench.Watch(loaded, {0});
    // Target, interval and step are set without Fire, so the slide has to pull them itself, the
    // target during the pending init.
    loadedTarget->floatValue = 0.4f;
    loadedInterval->intValue = 10;
    bench.RunPendingInits();
    EXPECT_EQ(bench.PullFloat(loaded, 0), 0.4f);
    EXPECT_TRUE(loadedOut->arrivals.empty());
    EXPECT_EQ(RunningTimers(), 0u);
    // Initialised: the next target glides.
    loadedTarget->floatValue = 0.6f;
    // Had the init not counted as the first target, 0.6 would be passed on at once; instead
    // nothing arrives until the tick after 10 ms.
    loadedTarget->Fire();
    EXPECT_TRUE(loadedOut->arrivals.empty());
    Advance(10);
    EXPECT_EQ(loadedOut->arrivals.size(), 1u);
}

TEST_F(FloatSlide, UnplugStopsTheGlideAndLeavesTheCloseList) {
    Prepare(0.0f, 0.25f, 10);
    GlideTo(1.0f);
    slide->Unplug();
    EXPECT_EQ(RunningTimers(), 0u);
    EXPECT_FALSE(ClosingListed());
    const auto& unplugList = bench.Root().m_unplugList;
    EXPECT_EQ(std::count(unplugList.begin(), unplugList.end(), slide), 0);
    Advance(50);
    EXPECT_TRUE(values.empty());

    // Replugging restarts nothing itself; the replugged links trigger the
    // inputs they reach (the recorder's too), and those triggers restart the glide.
    slide->Replug();
    EXPECT_TRUE(ClosingListed());
    EXPECT_EQ(std::count(unplugList.begin(), unplugList.end(), slide), 1);
    // Drops whatever the replugged links brought to the recorder, so that the one value left is
    // the first tick, 0.0 + 0.25.
    Forget();
    Advance(10);
    EXPECT_EQ(values, std::vector<float>{0.25f});
}

TEST_F(FloatSlide, AboutToCloseStopsTheGlide) {
    Prepare(0.0f, 0.25f, 10);
    GlideTo(1.0f);
    // The clock is not advanced before the check, so the timer must be gone by the time
    // PrepareClose returns.
    bench.Engine().PrepareClose();
    EXPECT_EQ(RunningTimers(), 0u);
}

TEST_F(FloatSlide, DestroyedMidGlideItLeavesNoTimerAndNoCloseEntry) {
    Prepare(0.0f, 0.25f, 10);
    GlideTo(1.0f);
    Advance(10);
    // Taken while the slide is alive, since Destroy clears the pointer; afterwards it is only
    // compared, never followed.
    IAboutToCloseListener* listener = slide;
    Destroy();
    EXPECT_EQ(RunningTimers(), 0u);
    const auto& listeners = bench.Engine().m_aboutToClose;
    EXPECT_EQ(std::count(listeners.begin(), listeners.end(), listener), 0);
    Advance(100);
    EXPECT_EQ(values.size(), 1u);
}

// Off the GUI thread the timer is handed to the GUI thread, which stops it.
TEST_F(FloatSlide, DestroyedOnAnotherThreadItsTimerStopsOnTheGuiThread) {
    Prepare(0.0f, 0.25f, 10);
    GlideTo(1.0f);
    std::thread([this] { Destroy(); }).join();
    EXPECT_EQ(RunningTimers(), 1u);
    // Runs the handed-over stop without moving the clock, so the timer is gone before a tick could
    // come due for the deleted slide.
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(RunningTimers(), 0u);
    Advance(100);
    EXPECT_TRUE(values.empty());
}

TEST_F(FloatSlide, ATargetFromAnotherThreadGlidesOnTheGuiThread) {
    Prepare(0.0f, 0.25f, 10);
    std::thread([this] { GlideTo(1.0f); }).join();
    // The other thread has only posted its request; no timer exists until the GUI loop runs, which
    // the next Advance does.
    EXPECT_EQ(RunningTimers(), 0u);
    Advance(10);
    EXPECT_EQ(RunningTimers(), 1u);
    Advance(100);
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(onGuiThread, std::vector<bool>(4, true));
    EXPECT_EQ(RunningTimers(), 0u);

    // A stop asked elsewhere (the interval) is evaluated there as well.
    GlideTo(0.0f);
    Advance(10);
    std::thread([this] {
        interval->intValue = 0;
        interval->Fire();
    }).join();
    // The first tick took the value from 1.0 to 0.75. The timer still runs after the zero
    // interval, as the stop waits for the GUI loop; it takes effect before another tick, so the
    // value stays at 0.75.
    EXPECT_EQ(RunningTimers(), 1u);
    Advance(100);
    EXPECT_EQ(RunningTimers(), 0u);
    EXPECT_EQ(Current(), 0.75f);
}

TEST_F(FloatSlide, ARequestPostedForASlideDestroyedMeanwhileDoesNothing) {
    Prepare(0.0f, 0.25f, 10);
    std::thread([this] { GlideTo(1.0f); }).join();
    // The request is still queued when the slide goes, so running it must neither reach the
    // deleted object nor start a timer.
    Destroy();
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(RunningTimers(), 0u);
    Advance(100);
    EXPECT_TRUE(values.empty());
}

TEST_F(FloatSlide, ATickWithoutItsTimerOnlyReports) {
    DiagnosticsCapture capture;
    // A timer that was never started and does not belong to the slide, which is itself at rest.
    // The call must leave exactly one message box record and move no value.
    WindowsTimer stranger;
    slide->OnTimer(stranger);
    const std::vector<DiagnosticsRecord> records = capture.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, DiagnosticsRecord::Kind::MessageBox);
    EXPECT_EQ(records[0].text, "Error: Timer trigger when inactive");
    EXPECT_EQ(records[0].flags, MB_OK);
    EXPECT_TRUE(values.empty());
}

}  // namespace

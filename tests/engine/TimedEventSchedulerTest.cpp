/*
 * Drives an engine's event scheduler block by block and checks at which rendered frame each event
 * fires. Events enter through the engine into one of two queues: RenderBlock works off the timed
 * one, splitting the block where an event is due, and DrainGuiQueue works off the GUI one. An
 * engine that counts frames instead of rendering supplies the position, and recording events write
 * it to a log that the tests compare. Further tests cover removal by target, the timer that moves
 * the clock when no blocks come, and the limits on events in one pass. Queued events belong to the
 * engine, which releases them after firing, on removal or at its own end.
 */
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/StreamLock.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "engine/TimedEventScheduler.h"
#include "platform/win/RunLoop.h"

namespace {

// An engine whose output only counts the frames it is asked to render.
class FrameCountingSynth : public CSynth {
public:
    // A block split by events arrives here in several pieces, so the sum is the position reached
    // so far.
    void RenderOutput(float**, int32_t, int32_t count, bool) override {
        renderedFrames += count;
        ++renderCalls;
    }
    int64_t renderedFrames = 0;
    int renderCalls = 0;
};

// With the frame count set to zero at the start of a block, framesBefore is the offset inside that
// block at which the event fired.
struct Firing {
    std::string name;
    int64_t framesBefore;
    double clock;
    bool operator==(const Firing&) const = default;
};

// Records the frames rendered before it fired; may run extra work.
class RecordingEvent : public CTimedEventBase {
public:
    // The engine and the log are kept by reference, so both have to exist whenever the event
    // fires.
    RecordingEvent(FrameCountingSynth& engine, std::vector<Firing>& log, std::string name, double time,
                   CInst* target = nullptr)
        : CTimedEventBase(target, time), m_engine(engine), m_log(log), m_name(std::move(name)) {}
    // Must not touch the log: the fixture destroys its log before its engine, and the engine may
    // still hold queued events then.
    ~RecordingEvent() override { ++destroyed; }

    void Execute() override {
        // Logged ahead of the extra work, so whatever that work queues can appear only later in
        // the log.
        m_log.push_back({m_name, m_engine.renderedFrames, m_engine.GetCurrentTime()});
        if (then) then();
    }

    std::function<void()> then;
    // Shared by all events and not set back between tests, so a test compares it with a value
    // taken beforehand.
    static inline int destroyed = 0;

private:
    FrameCountingSynth& m_engine;
    std::vector<Firing>& m_log;
    std::string m_name;
};

class Scheduler : public ::testing::Test {
protected:
    // The caller gets a bare pointer and has to queue it: from then on the engine owns the event,
    // and the test must not delete it.
    RecordingEvent* Event(const std::string& name, double time, CInst* target = nullptr) {
        return new RecordingEvent(m_engine, m_log, name, time, target);
    }
    TimedEventScheduler& Queue() { return *m_engine.m_scheduler; }
    // The null buffer is fine here, because the counting engine ignores it.
    void Render(int32_t frames) { Queue().RenderBlock(nullptr, 0, frames, true); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Firing& firing : m_log) names.push_back(firing.name);
        return names;
    }

    ManualMode m_manual;
    FrameCountingSynth m_engine;
    std::vector<Firing> m_log;
};

TEST_F(Scheduler, EqualTimesFireInConstructionOrderAndAnEarlierTimeQueuedLaterFirstOfAll) {
    // Built before the second event but queued after it. At equal times the order of construction
    // decides, so it still fires ahead of it.
    RecordingEvent* first = Event("first", 0.001);
    RecordingEvent* second = Event("second", 0.001);
    m_engine.QueueTimedEvent(second);
    m_engine.QueueTimedEvent(first);
    m_engine.QueueTimedEvent(Event("earlier", 0.0005));
    // 64 frames at 44100 Hz last about 1.45 ms, so all three times fall into this block.
    Render(64);
    EXPECT_EQ(Names(), (std::vector<std::string>{"earlier", "first", "second"}));
}

TEST_F(Scheduler, AnEventWithoutANumberForItsTimeNeverFiresAndKeepsTheOthersInOrder) {
    // Comparisons with NaN are false, which would upset an ordering by time. The two events
    // therefore stand between ordinary ones, whose order must not suffer.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    m_engine.QueueTimedEvent(Event("late", 0.001));
    m_engine.QueueTimedEvent(Event("nan", nan));
    m_engine.QueueTimedEvent(Event("early", 0.0));
    m_engine.QueueTimedEvent(Event("nan again", nan));
    m_engine.QueueTimedEvent(Event("middle", 0.0005));
    Render(4410);
    EXPECT_EQ(Names(), (std::vector<std::string>{"early", "middle", "late"}));
    // The two events without a valid time are still queued: neither fired nor thrown away.
    EXPECT_EQ(Queue().TimedCount(), 2u);
}

TEST_F(Scheduler, AnEventTenFramesIntoABlockAtOneSecondFiresAfterExactlyTenFrames) {
    // One second of frames at the default rate. The clock must read exactly 1.0 afterwards,
    // without the rounding that adding up many small steps would leave.
    Render(44100);
    ASSERT_EQ(m_engine.GetCurrentTime(), 1.0);
    // Set to zero so that the frames are counted from the start of the next block.
    m_engine.renderedFrames = 0;
    m_engine.QueueTimedEvent(Event("tenth", 1.0 + 10.0 / 44100));
    Render(64);
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_log[0].framesBefore, 10);
    EXPECT_EQ(m_engine.renderedFrames, 64);
    EXPECT_DOUBLE_EQ(m_engine.GetCurrentTime(), 1.0 + 64.0 / 44100);
}

TEST_F(Scheduler, EveryOffsetOfEverySampleRateFiresAtItsOwnFrame) {
    const int32_t rates[] = {22050, 44100, 48000, 88200, 96000, 192000};
    for (int32_t rate : rates) {
        FrameCountingSynth engine;
        engine.m_sampleRate = rate;
        std::vector<Firing> log;
        // Five start times, from zero to an hour in, reached by rendering.
        const int64_t warmUps[] = {0, 1, 12345, rate / 3 + 7, int64_t{3600} * rate};
        for (int64_t warmUp : warmUps) {
            // The frame count is a 32-bit parameter. The largest warm-up, an hour at 192000 Hz, is
            // 691200000 frames and still fits.
            if (warmUp > 0) engine.m_scheduler->RenderBlock(nullptr, 0, static_cast<int32_t>(warmUp), true);
            for (int32_t k = 0; k <= 510; ++k) {
                const double start = engine.GetCurrentTime();
                engine.renderedFrames = 0;
                log.clear();
                // The sum is a rounded double, and its rounding grows coarser an hour in. It must
                // still lead to frame k and not to a neighbour.
                engine.QueueTimedEvent(new RecordingEvent(engine, log, "e", start + static_cast<double>(k) / rate));
                engine.m_scheduler->RenderBlock(nullptr, 0, 512, true);
                ASSERT_EQ(log.size(), 1u);
                ASSERT_EQ(log[0].framesBefore, k) << "rate " << rate << " start " << start << " offset " << k;
                ASSERT_EQ(engine.renderedFrames, 512);
            }
        }
    }
}

TEST_F(Scheduler, AnOverdueEventFiresBeforeFrameZeroAndAnEventQueuedByAFiringOneFiresAtItsOwnFrame) {
    Render(4410);
    const double start = m_engine.GetCurrentTime();
    m_engine.renderedFrames = 0;
    // The clock stands at 0.1 s, so this time is even below zero. The event must fire all the
    // same, before a frame is rendered.
    m_engine.QueueTimedEvent(Event("overdue", start - 0.5));
    RecordingEvent* fifth = Event("fifth", start + 5.0 / 44100);
    // Runs while the fifth-frame event is firing. The event for the present moment is queued last
    // but must fire at frame 5, ahead of the one for frame 20.
    fifth->then = [&] {
        m_engine.QueueTimedEvent(Event("twentieth", start + 20.0 / 44100));
        m_engine.QueueTimedEvent(Event("now", m_engine.GetCurrentTime()));
    };
    m_engine.QueueTimedEvent(fifth);
    Render(64);
    ASSERT_EQ(Names(), (std::vector<std::string>{"overdue", "fifth", "now", "twentieth"}));
    EXPECT_EQ(m_log[0].framesBefore, 0);
    EXPECT_EQ(m_log[1].framesBefore, 5);
    EXPECT_EQ(m_log[2].framesBefore, 5);
    EXPECT_EQ(m_log[3].framesBefore, 20);
}

TEST_F(Scheduler, AnEventStampedWithTheCurrentTimeDuringABlockFiresInTheNextBlock) {
    Render(64);
    // The clock stands at the end of the finished block, which is also the start of the next one:
    // hence frame 0 there.
    m_engine.QueueTimedEvent(Event("stamped", m_engine.GetCurrentTime()));
    m_engine.renderedFrames = 0;
    Render(64);
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_log[0].framesBefore, 0);
}

TEST_F(Scheduler, AGuiEventStampedWithTheCurrentTimeWaitsForTheNextAdvance) {
    Render(64);
    // Equal to the clock is not yet due in the GUI queue. One more frame brings the clock to 65
    // frames, past this time, and the second drain fires the event.
    m_engine.QueueGuiEvent(Event("gui", m_engine.GetCurrentTime()));
    Queue().DrainGuiQueue();
    EXPECT_TRUE(m_log.empty());
    Render(1);
    Queue().DrainGuiQueue();
    ASSERT_EQ(m_log.size(), 1u);
    // GUI events do not move the engine clock back.
    EXPECT_DOUBLE_EQ(m_engine.GetCurrentTime(), 65.0 / 44100);
}

TEST_F(Scheduler, TheEnginesGuiTimerDrainsTheGuiQueue) {
    Render(64);
    m_engine.QueueGuiEvent(Event("gui", 0.0));
    // No drain is called here: the engine's own timer on the manual loop has to do it within 10
    // ms.
    m_manual.Advance(10);
    EXPECT_EQ(Names(), std::vector<std::string>{"gui"});
}

TEST_F(Scheduler, RemoveEventsForClearsAComponentsEventsFromBothHeapsByTargetAndByPin) {
    CInstCustom* module = m_engine.GetTopModule();
    auto target = std::make_unique<CInst>(460, &m_engine, module, 0, 0);
    auto other = std::make_unique<CInst>(460, &m_engine, module, 0, 0);
    ASSERT_EQ(target->GetOutputCount(), 1);
    const int destroyedBefore = RecordingEvent::destroyed;
    m_engine.QueueTimedEvent(Event("target", 0.0, target.get()));
    RecordingEvent* byPin = Event("pin", 0.0);
    // This event has no target component and is tied to it by an output pin alone. The removal has
    // to find it too, which makes three of the five events go and leaves one in each queue.
    byPin->m_targetPin = target->m_outputs[0].get();
    m_engine.QueueGuiEvent(byPin);
    m_engine.QueueGuiEvent(Event("gui target", 0.0, target.get()));
    m_engine.QueueTimedEvent(Event("other", 0.0, other.get()));
    m_engine.QueueGuiEvent(Event("other gui", 0.0, other.get()));
    m_engine.RemoveEventsFor(target.get(), false);
    EXPECT_EQ(RecordingEvent::destroyed - destroyedBefore, 3);
    EXPECT_EQ(Queue().TimedCount(), 1u);
    EXPECT_EQ(Queue().GuiCount(), 1u);
    Render(64);
    Queue().DrainGuiQueue();
    EXPECT_EQ(Names(), (std::vector<std::string>{"other", "other gui"}));
}

// Global because the release hook is a plain function and has no context to carry a list.
std::vector<std::pair<CTimedEventBase*, bool>> g_released;

void RecordRelease(CTimedEventBase* event, bool force) {
    g_released.push_back({event, force});
    // With the hook set, deleting the event is the hook's task. The pointer stays in the list
    // merely as a value to compare.
    delete event;
}

TEST_F(Scheduler, FiredAndRemovedEventsGoThroughTheReleaseHookWithTheirForceFlag) {
    g_released.clear();
    SetTimedEventReleaseHook(RecordRelease);
    CInst target(460, &m_engine, m_engine.GetTopModule(), 0, 0);
    RecordingEvent* fired = Event("fired", 0.0);
    RecordingEvent* removed = Event("removed", 1.0, &target);
    m_engine.QueueTimedEvent(fired);
    m_engine.QueueTimedEvent(removed);
    Render(64);
    m_engine.RemoveEventsFor(&target, true);
    // Null takes the hook out again, so that events of later tests are not recorded here.
    SetTimedEventReleaseHook(nullptr);
    // The event that fired arrives with false, the removed one with the true given to
    // RemoveEventsFor. Its time of 1.0 lies far behind the 64 frames rendered, so it had not fired
    // before.
    const std::vector<std::pair<CTimedEventBase*, bool>> expected{{fired, false}, {removed, true}};
    EXPECT_EQ(g_released, expected);
}

TEST_F(Scheduler, DestructionReleasesQueuedEventsUnfired) {
    const int destroyedBefore = RecordingEvent::destroyed;
    {
        FrameCountingSynth engine;
        // Due at once, as is the GUI event, so both would fire if the engine ran its queues on the
        // way out.
        engine.QueueTimedEvent(new RecordingEvent(engine, m_log, "timed", 0.0));
        engine.QueueGuiEvent(new RecordingEvent(engine, m_log, "gui", 0.0));
    }
    EXPECT_EQ(RecordingEvent::destroyed - destroyedBefore, 2);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(Scheduler, TheTimerTakesOverOneSecondAfterTheLastBlockAndFollowsWallClockTime) {
    Queue().SetAudioRunning(true);
    Render(64);
    const double start = m_engine.GetCurrentTime();
    m_engine.QueueTimedEvent(Event("half", start + 0.5));
    // Just short of one second after the last block: the timer must neither move the clock nor
    // fire the event, although its time has passed.
    m_manual.Advance(990);
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(m_engine.GetCurrentTime(), start);
    m_manual.Advance(510);
    ASSERT_EQ(m_log.size(), 1u);
    // The event fires late by the wall clock but sees the engine clock at its own time. After that
    // the clock moves on to the full 1.5 s since the last block, not just to the part after the
    // takeover.
    EXPECT_EQ(m_log[0].clock, start + 0.5);
    EXPECT_NEAR(m_engine.GetCurrentTime(), start + 1.5, 1e-9);
}

// A quiet block reads no clock: the timer's first tick after it stands for
// its time. The timer stays off while quiet blocks come, and takes over a
// second after the last one, at most one timer period late.
TEST_F(Scheduler, QuietBlocksKeepTheTimerOffUntilASecondAfterTheLast) {
    Queue().SetAudioRunning(true);
    Render(64);
    m_engine.QueueTimedEvent(Event("far", m_engine.GetCurrentTime() + 100.0));
    double end = m_engine.GetCurrentTime();
    // Each turn lets one timer period pass and then reports a quiet block that ends 10 ms further
    // on.
    for (int block = 0; block < 200; ++block) {
        m_manual.Advance(TimedEventScheduler::kTimerPeriod);
        end += 0.01;
        Queue().NoteQuietBlock(end);
    }
    m_manual.Advance(TimedEventScheduler::kTimerPeriod);
    EXPECT_EQ(m_engine.GetCurrentTime(), end) << "the timer moved the clock while blocks came";
    m_manual.Advance(1500);
    EXPECT_TRUE(m_log.empty());
    // The period is in milliseconds and the clock in seconds, hence the factor 0.001; the last
    // term leaves room for rounding.
    EXPECT_NEAR(m_engine.GetCurrentTime(), end + 1.5, 0.001 * TimedEventScheduler::kTimerPeriod + 1e-9);
}

TEST_F(Scheduler, TheTimerSkipsItsTickWhileAnotherThreadHoldsTheStreamLock) {
    const double start = m_engine.GetCurrentTime();
    m_engine.QueueTimedEvent(Event("soon", start + 0.005));
    std::promise<void> held, release;
    std::thread holder([&] {
        StreamLockGuard guard;
        held.set_value();
        release.get_future().wait();
    });
    // Waits until the other thread really holds the lock, or the first ticks might slip in before
    // it.
    held.get_future().wait();
    m_manual.Advance(100);
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(m_engine.GetCurrentTime(), start);
    release.set_value();
    holder.join();
    m_manual.Advance(10);
    EXPECT_EQ(Names(), std::vector<std::string>{"soon"});
    // The 100 ms of skipped ticks are not lost: the first tick that gets the lock moves the clock
    // by all 110 ms.
    EXPECT_NEAR(m_engine.GetCurrentTime(), start + 0.110, 1e-9);
}

// Component and script in one object, so that the scheduler can deliver events to it as well as
// halt it.
class ScriptDouble : public CInst, public IScriptComponent {
public:
    explicit ScriptDouble(CSynth& engine) : CInst(1110, &engine, engine.GetTopModule(), 0, 0) {}
    void SetHalted(bool halt, bool report) override {
        EXPECT_TRUE(halt);
        EXPECT_TRUE(report);
        ++halts;
    }
    void T_Event(CTimedEventBase*, int32_t) override { ++events; }
    int halts = 0;
    int events = 0;
};

TEST_F(Scheduler, TheEventAfterTheTenThousandthOfAPassHaltsTheScriptItTargets) {
    ScriptDouble script(m_engine);
    for (int i = 0; i < TimedEventScheduler::kScriptHaltLimit; ++i) {
        m_engine.QueueTimedEvent(new CTimedEventBase(&script, 0.0));
    }
    Render(64);
    EXPECT_EQ(script.events, 10000);
    EXPECT_EQ(script.halts, 0);
    // The comparison includes the limit, so 10001 events are queued. The count starts anew with
    // each pass: the last one halts the script and is still delivered, which makes 10000 + 10001 =
    // 20001.
    for (int i = 0; i <= TimedEventScheduler::kScriptHaltLimit; ++i) {
        m_engine.QueueTimedEvent(new CTimedEventBase(&script, 0.0));
    }
    Render(64);
    EXPECT_EQ(script.events, 20001);
    EXPECT_EQ(script.halts, 1);
}

TEST_F(Scheduler, ASelfRequeuingEventEndsTheBlockAfterThePassCap) {
    int fired = 0;
    // Each firing queues another event for the same moment, so the pass would not end by itself.
    // The type is std::function because the lambda refers to itself by name.
    std::function<void()> requeue = [&] {
        ++fired;
        auto* again = Event("again", m_engine.GetCurrentTime());
        again->then = requeue;
        m_engine.QueueTimedEvent(again);
    };
    RecordingEvent* seed = Event("seed", 0.0);
    seed->then = requeue;
    m_engine.QueueTimedEvent(seed);
    Render(64);
    // The seed counts towards the cap as well. The block is then rendered to its full 64 frames,
    // and the event queued by the last firing stays behind.
    EXPECT_EQ(fired, TimedEventScheduler::kPassCap);
    EXPECT_EQ(m_engine.renderedFrames, 64);
    EXPECT_EQ(Queue().TimedCount(), 1u);
    m_log.clear();
}

TEST(TimedEventMidi, IsKindSixNamedMidiWithAnEmptyMessageAndComesFromThePool) {
    auto event = std::make_unique<CTimedEventMIDI>(nullptr);
    EXPECT_EQ(event->GetKind(), 6);
    EXPECT_STREQ(event->GetName(), "MIDI");
    EXPECT_EQ(event->m_message.port, -1);
    EXPECT_EQ(event->m_message.status, 0);
    EXPECT_EQ(event->m_time, 0.0);
    // The event was made by an ordinary new inside make_unique, so the pool has to come in through
    // the allocation itself and callers need no special call.
    EXPECT_TRUE(CTimedEventMIDI::IsFromPool(event.get()));
}

TEST(TimedEventSequence, LaterEventsGetLargerSequenceNumbers) {
    // Declarators are initialised from left to right, so the first event is certainly built first.
    // Events with equal times depend on these numbers for their order.
    CTimedEventBase first(nullptr, 0.0), second(nullptr, 0.0);
    EXPECT_LT(first.m_sequence, second.m_sequence);
}

}  // namespace

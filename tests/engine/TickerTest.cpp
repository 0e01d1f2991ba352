/*
 * Checks the periodic ticks on simulated time: for each rate a central ticker keeps a list of
 * subscribers and has a timer only while that list is not empty. The first tests use counting
 * subscribers and cover subscription, changes to the list inside a tick, the pause flags and the
 * lock a tick runs under. The component tests build real tickers on an engine and measure their
 * ticks by the growth of its trigger id. The central tickers and the flags are process-wide, so a
 * fixture test has to leave no subscriber behind, which TearDown checks. The last two tests are
 * about threads: a component built and disposed off the GUI thread, and a last unsubscribe just
 * before the process exits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "components/generic/TickerInst.h"
#include "components/x86only/X86OnlyPlaceholders.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/win/RunLoop.h"

namespace {

// A bare subscriber of the machinery, with a hook run inside its Tick.
template <int N>
class CountingTicker : public IWindowsTicker<N> {
public:
    // The member belongs to a base class that depends on N, so the compiler finds it only through
    // this. With a null engine the tick runs under no GUI lock.
    explicit CountingTicker(CSynth* engine = nullptr) { this->m_tickEngine = engine; }
    void Tick() override {
        // Counted before the hook runs, so a hook can ask for the number of the tick it is in.
        ++ticks;
        if (onTick) onTick();
    }
    int ticks = 0;
    std::function<void()> onTick;
};

// Whether another thread could take the engine's GUI lock right now.
bool GuiLockFreeForOthers(CSynth* engine) {
    // A new thread has to ask, because the lock is recursive and the calling thread may hold it
    // already, in which case it would get it again. The wait is 0 and a lock won is given back at
    // once, so the question leaves nothing changed.
    return std::async(std::launch::async, [engine] {
               const bool locked = engine->m_guiLock.Lock(0);
               if (locked) engine->m_guiLock.Unlock();
               return locked;
           })
        .get();
}

class Tickers : public ::testing::Test {
protected:
    // Runs before the members are destroyed. In the component tests the engine and its drain
    // timers still exist at this point and the count must be zero all the same: it covers the
    // tickers' timers and not the engine's.
    void TearDown() override {
        EXPECT_EQ(CentralTicker<10>::Instance().SubscriberCount(), 0u);
        EXPECT_FALSE(CentralTicker<10>::Instance().HasTimer());
        EXPECT_EQ(RunningWindowsTimerCount(), 0u);
        // Cleared here as well, so that a test that stopped half way does not hold back the ticks
        // of the next one.
        g_loadInProgress = 0;
        g_timerPause = 0;
        g_deferRedraw = 0;
    }

    ManualMode m_manual;
};

TEST_F(Tickers, OneSimulatedSecondGivesOneHundredFortyAndTwentyFiveTicks) {
    CountingTicker<10> fast;
    CountingTicker<25> middle;
    CountingTicker<40> slow;
    CentralTicker<10>::Instance().Subscribe(&fast);
    CentralTicker<25>::Instance().Subscribe(&middle);
    CentralTicker<40>::Instance().Subscribe(&slow);
    EXPECT_EQ(RunningWindowsTimerCount(), 3u);
    // 1000 ms hold 100 periods of 10 ms, 40 of 25 ms and 25 of 40 ms.
    m_manual.Advance(1000);
    EXPECT_EQ(fast.ticks, 100);
    EXPECT_EQ(middle.ticks, 40);
    EXPECT_EQ(slow.ticks, 25);
    CentralTicker<10>::Instance().Unsubscribe(&fast);
    CentralTicker<25>::Instance().Unsubscribe(&middle);
    CentralTicker<40>::Instance().Unsubscribe(&slow);
    // TearDown asks just the 10 ms ticker by name, so the two other rates are asked here.
    EXPECT_FALSE(CentralTicker<25>::Instance().HasTimer());
    EXPECT_FALSE(CentralTicker<40>::Instance().HasTimer());
}

TEST_F(Tickers, TheTimerLivesExactlyWhileSomebodySubscribes) {
    CentralTicker<10>& central = CentralTicker<10>::Instance();
    CountingTicker<10> first, second;
    central.Subscribe(&first);
    // Kept to show that the second subscriber joins the running timer: the same id afterwards
    // means that no new timer took its place.
    const uintptr_t timer = central.GetTimerId();
    EXPECT_NE(timer, 0u);
    central.Subscribe(&second);
    EXPECT_EQ(central.GetTimerId(), timer);
    central.Unsubscribe(&first);
    EXPECT_TRUE(central.HasTimer());
    central.Unsubscribe(&second);
    EXPECT_FALSE(central.HasTimer());
    // No engine exists in this test, so the loop must be without timers altogether.
    EXPECT_EQ(m_manual.Loop().TimerCount(), 0u);
    // Unsubscribing somebody unknown from an empty list changes nothing.
    central.Unsubscribe(&first);
    EXPECT_FALSE(central.HasTimer());
}

TEST_F(Tickers, ADoubleSubscriptionTicksTwiceAndOneUnsubscribeRemovesBoth) {
    CentralTicker<10>& central = CentralTicker<10>::Instance();
    CountingTicker<10> twice;
    central.Subscribe(&twice);
    central.Subscribe(&twice);
    m_manual.Advance(10);
    // Each of the two entries is called once in the pass, which makes two ticks in a single
    // period.
    EXPECT_EQ(twice.ticks, 2);
    central.Unsubscribe(&twice);
    EXPECT_EQ(central.SubscriberCount(), 0u);
    m_manual.Advance(10);
    EXPECT_EQ(twice.ticks, 2);
}

TEST_F(Tickers, ATimerMessageWithAnUnknownIdKillsThatTimer) {
    RunLoop& loop = m_manual.Loop();
    uintptr_t stray = 0;
    // The lambda hands the loop's id to the timer procedure as a timer message would. No central
    // ticker owns this id, so the procedure has to kill the timer, or it would go on firing.
    stray = loop.SetTimer(0, 10, [](uintptr_t id, uint32_t time) { WindowsTimerProc(nullptr, 0x113, id, time); });
    EXPECT_EQ(loop.TimerCount(), 1u);
    m_manual.Advance(10);
    EXPECT_EQ(loop.TimerCount(), 0u);
    // The id is gone already, so killing it once more answers false.
    EXPECT_FALSE(loop.KillTimer(stray));
}

TEST_F(Tickers, NoTickWhileASchematicLoadsOrTimersArePaused) {
    CountingTicker<10> ticker;
    CentralTicker<10>::Instance().Subscribe(&ticker);
    // The flags are raised one at a time, so each has to hold back the ticks alone. Without it,
    // 100 ms would give ten of them.
    for (std::atomic<uint8_t>* flag : {&g_loadInProgress, &g_timerPause}) {
        *flag = 1;
        m_manual.Advance(100);
        EXPECT_EQ(ticker.ticks, 0);
        *flag = 0;
    }
    // The periods that passed under a flag are dropped and not made up for: the next one gives a
    // single tick.
    m_manual.Advance(10);
    EXPECT_EQ(ticker.ticks, 1);
    CentralTicker<10>::Instance().Unsubscribe(&ticker);
}

TEST_F(Tickers, ASubscriberMayUnsubscribeItselfOrItsNeighbourInsideTick) {
    CentralTicker<10>& central = CentralTicker<10>::Instance();
    CountingTicker<10> first, second, third;
    central.Subscribe(&first);
    central.Subscribe(&second);
    central.Subscribe(&third);
    // The first subscriber is called ahead of the second in the same pass. The second was still
    // listed when the pass began and must be skipped nonetheless, so calling all entries of a copy
    // taken at the start would fail here.
    first.onTick = [&] { central.Unsubscribe(&second); };
    // Removes the very entry being called. Its tick still counts, and the next pass no longer
    // reaches it.
    third.onTick = [&] { central.Unsubscribe(&third); };
    m_manual.Advance(10);
    EXPECT_EQ(first.ticks, 1);
    EXPECT_EQ(second.ticks, 0);
    EXPECT_EQ(third.ticks, 1);
    EXPECT_EQ(central.SubscriberCount(), 1u);
    m_manual.Advance(10);
    EXPECT_EQ(first.ticks, 2);
    EXPECT_EQ(third.ticks, 1);
    // The last subscriber leaving inside its own tick stops the timer safely.
    first.onTick = [&] { central.Unsubscribe(&first); };
    m_manual.Advance(10);
    EXPECT_EQ(first.ticks, 3);
    EXPECT_FALSE(central.HasTimer());
}

TEST_F(Tickers, ASubscriberAddedInsideTickTicksFromTheNextPass) {
    CentralTicker<10>& central = CentralTicker<10>::Instance();
    CountingTicker<10> first, added;
    first.onTick = [&] {
        // Done on the first tick only; otherwise each pass would add one more entry, and the
        // newcomer would tick more than once per period.
        if (first.ticks == 1) central.Subscribe(&added);
    };
    central.Subscribe(&first);
    m_manual.Advance(10);
    EXPECT_EQ(added.ticks, 0);
    m_manual.Advance(10);
    EXPECT_EQ(added.ticks, 1);
    central.Unsubscribe(&first);
    central.Unsubscribe(&added);
}

TEST_F(Tickers, EachTickRunsUnderItsOwnEnginesGuiLock) {
    CSynth one, two;
    CountingTicker<10> a1(&one), a2(&one), b1(&two), none;
    std::vector<std::pair<bool, bool>> freeDuringTick;
    for (auto* ticker : {&a1, &b1, &a2, &none}) {
        // Asks in the middle of each tick which engine's GUI lock another thread could take. The
        // order a1, b1, a2, none changes the engine at each step, so a lock kept over from the
        // tick before would show.
        ticker->onTick = [&] { freeDuringTick.push_back({GuiLockFreeForOthers(&one), GuiLockFreeForOthers(&two)}); };
        CentralTicker<10>::Instance().Subscribe(ticker);
    }
    m_manual.Advance(10);
    // Each pair says whether lock one and lock two are free: a1 and a2 run under lock one, b1
    // under lock two, and the ticker without an engine under neither.
    const std::vector<std::pair<bool, bool>> expected{{false, true}, {true, false}, {false, true}, {true, true}};
    EXPECT_EQ(freeDuringTick, expected);
    EXPECT_TRUE(GuiLockFreeForOthers(&one));
    EXPECT_TRUE(GuiLockFreeForOthers(&two));
    for (auto* ticker : {&a1, &b1, &a2, &none}) CentralTicker<10>::Instance().Unsubscribe(ticker);
}

// Ticker components on a real engine.
class TickerComponents : public Tickers {
protected:
    // Being a member of the derived fixture, the engine is destroyed before the manual loop of the
    // base and can still stop its timers there.
    CSynth m_engine;
    CInstCustom* Module() { return m_engine.GetTopModule(); }
};

TEST_F(TickerComponents, TheFirstTickerStartsTheTimerAndTheLastOneStopsIt) {
    // The component subscribes in its constructor and leaves in its destructor, so the test has no
    // need to call the central ticker itself.
    auto first = std::make_unique<CInstTicker10>(460, &m_engine, Module(), 0, 0);
    EXPECT_TRUE(CentralTicker<10>::Instance().HasTimer());
    auto second = std::make_unique<CInstTicker10>(460, &m_engine, Module(), 0, 0);
    EXPECT_EQ(RunningWindowsTimerCount(), 1u);
    first.reset();
    EXPECT_TRUE(CentralTicker<10>::Instance().HasTimer());
    second.reset();
    EXPECT_FALSE(CentralTicker<10>::Instance().HasTimer());
}

TEST_F(TickerComponents, ATickerWithoutAnEngineNeverSubscribes) {
    CInstTicker25 loose(459, nullptr, nullptr, 0, 0);
    EXPECT_EQ(CentralTicker<25>::Instance().SubscriberCount(), 0u);
    EXPECT_EQ(loose.GetTickEngine(), nullptr);
}

TEST_F(TickerComponents, TicksSendFreshTriggerIdsAndStopWhenUnpluggedOrClosing) {
    CInstTicker40 ticker(181, &m_engine, Module(), 0, 0);
    ASSERT_EQ(ticker.GetOutputCount(), 1);
    // Each tick takes a new trigger id, so the growth of this counter is the number of ticks: 80
    // ms at one per 40 ms give 2. The subtraction is unsigned and would stay right even if the
    // counter wrapped.
    const uint32_t before = m_engine.m_triggerId;
    m_manual.Advance(80);
    EXPECT_EQ(m_engine.m_triggerId - before, 2u);

    ticker.Unplug();
    m_manual.Advance(80);
    EXPECT_EQ(m_engine.m_triggerId - before, 2u);
    ticker.Replug();
    // Exactly one entry, since the central ticker accepts duplicates and a second one would double
    // the ticks.
    EXPECT_EQ(CentralTicker<40>::Instance().SubscriberCount(), 1u);
    m_manual.Advance(40);
    EXPECT_EQ(m_engine.m_triggerId - before, 3u);

    // The component leaves its ticker at the notice of closing, not first at its destruction: the
    // timer is gone while the object still exists.
    ticker.OnAboutToClose();
    EXPECT_FALSE(ticker.IsStillClosing());
    EXPECT_FALSE(CentralTicker<40>::Instance().HasTimer());
}

TEST_F(TickerComponents, TheFactoryCreatesTickersByIdAndDaqPlaceholdersTickEveryTenMilliseconds) {
    RegisterAllCreators();
    struct Case {
        int id;
        const char* className;
        // One second divided by the period: 10 ms give 100, 25 ms give 40, 40 ms give 25.
        uint32_t triggersPerSecond;
    };
    const Case cases[] = {
        {460, "CInstTicker10", 100},
        {459, "CInstTicker25", 40},
        {181, "CInstTicker40", 25},
        {1025, "CInstMCDAQ1208FS", 100},
        {1031, "CInstMCDAQ1608FS", 100},
        {1073, "CInstMCDAQUSBTEMP", 100},
    };
    for (const Case& c : cases) {
        // The DAQ placeholders are the 64-bit build's; the 32-bit build has
        // the real board classes, which tick only with a board (test_daq_cycle).
        if (kBuildArchitecture != 2 && c.id >= 1025)
            continue;
        // Lives for one turn of the loop, so the trigger ids of the following second come from
        // this component and not from an earlier one.
        std::unique_ptr<CInst> component(CreateInstById(c.id, &m_engine, Module(), 0, 0));
        ASSERT_NE(component, nullptr) << c.id;
        EXPECT_EQ(component->GetRuntimeClassName(), c.className);
        const uint32_t before = m_engine.m_triggerId;
        m_manual.Advance(1000);
        EXPECT_EQ(m_engine.m_triggerId - before, c.triggersPerSecond) << c.id;
    }
    // Stands outside the loop and so is checked in either build. The base class alone is asked
    // for, and no ticks are counted.
    std::unique_ptr<CInst> zigbee(CreateInstById(1037, &m_engine, Module(), 0, 0));
    EXPECT_NE(dynamic_cast<CSyncInst*>(zigbee.get()), nullptr);
}

class RecordingRedraw : public CInstDrawRedraw {
public:
    using CInstDrawRedraw::CInstDrawRedraw;
    // Counts where the base would draw. Both the immediate and the deferred path end in this call.
    void RedrawNow() override { ++redraws; }
    int redraws = 0;
};

TEST_F(TickerComponents, ADeferredRedrawWaitsForTheNextTickAndOnlyWhileTheEditorIsOpenInAPlugin) {
    const int32_t savedRunMode = RunMode.load();
    RecordingRedraw view(460, &m_engine, Module(), 0, 0);
    view.RequestRedraw();
    EXPECT_EQ(view.redraws, 1);

    // While this flag is up, a request is merely noted. The first tick after the flag has gone
    // down carries it out and clears the note.
    g_deferRedraw = 1;
    view.RequestRedraw();
    EXPECT_EQ(view.redraws, 1);
    EXPECT_TRUE(view.IsRedrawPending());
    g_deferRedraw = 0;
    m_manual.Advance(10);
    EXPECT_EQ(view.redraws, 2);
    EXPECT_FALSE(view.IsRedrawPending());

    // The same steps in run mode 2 with the editor closed: after the tick there is no drawing, and
    // the request is not saved up for a later opening either.
    RunMode = 2;
    m_engine.m_editorOpen = 0;
    g_deferRedraw = 1;
    view.RequestRedraw();
    g_deferRedraw = 0;
    m_manual.Advance(10);
    EXPECT_EQ(view.redraws, 2);
    EXPECT_FALSE(view.IsRedrawPending());
    RunMode = savedRunMode;
}

TEST_F(TickerComponents, WithInitDepthAboveZeroARedrawNeitherDrawsNorStaysPending) {
    RecordingRedraw view(460, &m_engine, Module(), 0, 0);
    // A depth above zero blocks both paths: the deferred request is not noted, and the immediate
    // one does not draw.
    m_engine.m_initDepth = 1;
    g_deferRedraw = 1;
    view.RequestRedraw();
    EXPECT_FALSE(view.IsRedrawPending());
    g_deferRedraw = 0;
    view.RequestRedraw();
    EXPECT_EQ(view.redraws, 0);
    m_engine.m_initDepth = 0;
}

// At exit the rate's ticker is destroyed on the main thread while the GUI
// thread has yet to run the idle stop its last subscriber posted. The stop
// and the destruction must not both let go of the one timer: run the other
// way round, the posted stop freed the timer that the destructor's own stop
// was about to run on (a use after free under AddressSanitizer).
// A ticker whose constructor and destructor wait for the test while the GUI
// thread runs passes; it counts the ticks it gets while not whole.
class HalfBuiltTicker : public CInstTicker10 {
public:
    HalfBuiltTicker(short id, CSynth* engine, CInstCustom* parent, short x, short y)
        : CInstTicker10(id, engine, parent, x, y) {
        // The base constructor has finished by now while the object does not yet count as whole. A
        // tick that arrives during the wait already reaches the Tick of this class and would be
        // counted as partial.
        Pause();
        m_whole = true;
    }
    ~HalfBuiltTicker() override {
        // Lowered before the wait. In the body of the destructor virtual calls still reach this
        // class, so a tick during the pause would land among the partial ones.
        m_whole = false;
        Pause();
    }
    void Tick() override { ++(m_whole ? wholeTicks : partTicks); }

    // Static, because the counts are read after the component has been deleted.
    static inline std::atomic<int> wholeTicks{0};
    static inline std::atomic<int> partTicks{0};
    // Set by the test: the constructor and the destructor signal `paused` and
    // wait for `resume`.
    static inline std::promise<void>* paused = nullptr;
    // Static as well, since the component is built by a registered creator, which has no way to
    // pass it extra arguments.
    static inline std::shared_future<void> resume;

private:
    static void Pause() {
        // A promise can be fulfilled once, so construction and destruction each need a pair of
        // their own.
        paused->set_value();
        resume.wait();
    }
    // Written on the owner's thread and read by ticks on the GUI thread, hence atomic.
    std::atomic<bool> m_whole{false};
};

TEST_F(TickerComponents, AComponentMadeAndDisposedOffTheGuiThreadTicksOnlyWhileWhole) {
    RegisterAllCreators();
    // Exchanges the creator under the same class name, so that id 460 builds the test's class from
    // here on.
    UnregisterCreatorForTests("CInstTicker10");
    RegisterCreator("CInstTicker10", CreateInstOfClass<HalfBuiltTicker>);
    // Registers the real creator again on leaving the test, whichever way that happens, so that
    // later tests get the real ticker for this id.
    struct Restore {
        ~Restore() {
            UnregisterCreatorForTests("CInstTicker10");
            RegisterCreator("CInstTicker10", CreateInstOfClass<CInstTicker10>);
        }
    } restore;
    HalfBuiltTicker::wholeTicks = 0;
    HalfBuiltTicker::partTicks = 0;

    // Six one-time signals make the two threads take turns: half built, go on building, built,
    // dispose, half destroyed, go on destroying.
    std::promise<void> constructing, resumeConstruction, made, dispose, destroying, resumeDestruction;
    HalfBuiltTicker::paused = &constructing;
    HalfBuiltTicker::resume = resumeConstruction.get_future().share();
    std::thread owner([&] {
        CInst* component = CreateInstById(460, &m_engine, Module(), 0, 0);
        // Exchanged between the two pauses and before the test hears that the component is made,
        // so the destructor finds the second pair in place.
        HalfBuiltTicker::paused = &destroying;
        HalfBuiltTicker::resume = resumeDestruction.get_future().share();
        made.set_value();
        dispose.get_future().wait();
        ReleaseInst(component);
    });

    constructing.get_future().wait();
    // Three periods pass while the constructor waits. A component subscribed too early would
    // collect partial ticks here.
    m_manual.Advance(30);
    resumeConstruction.set_value();
    made.get_future().wait();
    m_manual.Advance(30);
    EXPECT_GT(HalfBuiltTicker::wholeTicks.load(), 0);

    dispose.set_value();
    destroying.get_future().wait();
    m_manual.Advance(30);
    resumeDestruction.set_value();
    owner.join();
    // One more pass after the component is gone: an entry left in the list would now be called on
    // a deleted object.
    m_manual.Advance(10);
    EXPECT_EQ(HalfBuiltTicker::partTicks.load(), 0);
}

TEST(TickerExit, TheLastSubscriberLeavingOffTheGuiThreadJustBeforeExit) {
    // In this style the child process runs the test binary anew. A plain fork would not carry the
    // GUI thread over, and the case depends on that thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Success is an exit code of 0, so a crash while statics are destroyed fails the test. The
    // ticker joins on the GUI thread, that thread is then kept busy for 500 ms, and the main
    // thread unsubscribes meanwhile, so the stop has to wait in the queue as the exit begins. No
    // other test here uses rate 7, which leaves this central ticker to the case alone.
    EXPECT_EXIT(
        {
            // Left for the process's end, as a host's would be.
            static CSynth* engine = new CSynth;
            static auto* ticker = new CountingTicker<7>(engine);
            GuiRunLoop().Invoke([] { CentralTicker<7>::Instance().Subscribe(ticker); });
            // Keeps the GUI thread busy past the destructor's start, so that the
            // idle stop runs after it.
            GuiRunLoop().Post([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
            CentralTicker<7>::Instance().Unsubscribe(ticker);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

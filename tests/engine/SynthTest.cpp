/*
 * Exercises the engine object on a manual run loop: its fresh state, its listener registries, its
 * host notifications and its GUI timers. The fixture installs the manual loop before it builds the
 * engine, so the engine's timers fire when a test advances the loop. The listener interfaces go
 * through one templated set of rules, and pointers that merely have to be stored and compared are
 * made from plain integers. The run mode is shared by the whole process, so the test that changes
 * it puts it back. The last test does without the fixture, because it needs an engine older than
 * the manual loop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "engine/AboutToClose.h"
#include "engine/EngineListeners.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"

namespace {

// The order of the members matters: the manual loop is there before the engine sets its timers,
// and it outlives the engine that stops them. Swapped, the engine would start its timers on the
// threaded loop, which is the situation the last test sets up on purpose.
class Engine : public ::testing::Test {
protected:
    ManualMode m_manual;
    CSynth m_engine;
};

TEST_F(Engine, ANewEngineIsEmptyWithItsDefaults) {
    EXPECT_EQ(m_engine.GetSampleRate(), 44100.0f);
    EXPECT_EQ(m_engine.m_triggerId, 0u);
    ASSERT_NE(m_engine.GetTopModule(), nullptr);
    EXPECT_EQ(m_engine.m_viewedModule, m_engine.GetTopModule());
    // One module plays all three parts in a new engine: top, viewed and root.
    EXPECT_EQ(m_engine.GetRootModule(), m_engine.GetTopModule());
    EXPECT_EQ(m_engine.GetTopModule()->GetSynth(), &m_engine);
    EXPECT_EQ(m_engine.m_vstOutput, nullptr);
    EXPECT_EQ(m_engine.GetActiveSoundProcess(), nullptr);
    EXPECT_EQ(m_engine.m_editorOpen, 1);
    EXPECT_EQ(m_engine.m_formatVersion, 156);
    EXPECT_TRUE(m_engine.m_ready);
    EXPECT_EQ(m_engine.GetCurrentTime(), 0.0);
    EXPECT_TRUE(m_engine.m_aboutToClose.empty());
    EXPECT_TRUE(m_engine.m_bufferedInputs.empty());
    EXPECT_TRUE(m_engine.m_presetManagers.empty());
    EXPECT_TRUE(m_engine.m_preCompileListeners.empty());
    // Run mode 0 without MIDI devices: only the computer keyboard.
    EXPECT_EQ(m_engine.m_midiInCount, 1);
    EXPECT_STREQ(m_engine.m_midiIn[0].name, "PC Keyboard");
    // Slot 100 lies far beyond the one device counted above, so this shows that unused slots keep
    // an empty name.
    EXPECT_TRUE(m_engine.m_midiIn[100].name.IsEmpty());
    EXPECT_NE(m_engine.GetServices(), nullptr);
    EXPECT_NE(m_engine.GetScheduler(), nullptr);
}

TEST_F(Engine, TheServicesResetClearsTheirStateAndTakesTheTriggerLimitAgain) {
    EngineServices& services = *m_engine.GetServices();
    services.SetTriggerLimitMode(1);
    EXPECT_EQ(services.GetTriggerLimitMode(), 1);
    // The flags are raised and the reset time is zeroed, so each of them starts from a value that
    // Reset has to change. A field left out of Reset would fail its check below.
    services.m_programChanging = 1;
    services.m_suspended = 1;
    services.m_audioResetDone = 1;
    services.m_playing = 1;
    services.m_resetTime = 0;
    services.Reset();
    // The limit is read from the preferences again and not set to a fixed default, so the expected
    // value has to come from there too.
    EXPECT_EQ(services.GetTriggerLimitMode(), GetPreferences().m_triggerLimit);
    EXPECT_EQ(services.m_programChanging, 0);
    EXPECT_EQ(services.m_suspended, 0);
    EXPECT_EQ(services.m_audioResetDone.load(), 0);
    EXPECT_EQ(services.m_playing, 0);
    EXPECT_GT(services.m_resetTime, 0);
}

TEST_F(Engine, TheLocksAreRecursive) {
    for (CMutex* lock : std::initializer_list<CMutex*>{&m_engine.m_changeLock, &m_engine.m_guiLock, &m_engine.m_valueLock,
                                                       &m_engine.m_listenerWalkLock}) {
        EXPECT_TRUE(lock->Lock());
        // The thread already holds the lock, and a wait of 0 gives it no time to become free: only
        // a recursive lock can answer true here. Two takes need two unlocks, or the thread would
        // go on holding it.
        EXPECT_TRUE(lock->Lock(0));
        EXPECT_TRUE(lock->Unlock());
        EXPECT_TRUE(lock->Unlock());
    }
}

// Turns a registry into a vector of untyped pointers, so that one comparison serves vectors and
// lists of different listener types alike.
template <typename Registry>
std::vector<void*> EntriesOf(const Registry& registry) {
    return std::vector<void*>(registry.begin(), registry.end());
}

// More specialised than the template above, so overload resolution picks it for a walk list, whose
// content is reached through Entries().
template <typename Listener>
std::vector<void*> EntriesOf(const ListenerWalkList<Listener>& registry) {
    // Kept in one local so that begin and end belong to the same vector, even if Entries() builds
    // a new one at each call.
    const std::vector<Listener*> entries = registry.Entries();
    return std::vector<void*>(entries.begin(), entries.end());
}

// Every listener interface: subscribing twice adds once, unsubscribing
// something unknown changes nothing, the order of the rest is kept, and
// without an engine nothing happens.
template <typename Listener, typename Registry>
void CheckSubscribeRules(CSynth& engine, Registry& registry) {
    // The stranger has an engine but does not subscribe; the loose one has no engine to subscribe
    // with.
    Listener first(&engine), second(&engine), third(&engine), stranger(&engine), loose(nullptr);
    first.Subscribe();
    first.Subscribe();
    second.Subscribe();
    third.Subscribe();
    // Four calls by three listeners give three entries, because the second call of the first
    // listener adds nothing.
    EXPECT_EQ(registry.size(), 3u);
    stranger.Unsubscribe();
    EXPECT_EQ(registry.size(), 3u);
    second.Unsubscribe();
    const std::vector<void*> left = EntriesOf(registry);
    EXPECT_EQ(left, (std::vector<void*>{static_cast<Listener*>(&first), static_cast<Listener*>(&third)}));
    loose.Subscribe();
    loose.Unsubscribe();
    EXPECT_EQ(registry.size(), 2u);
    // The listeners are locals of this function, so they leave the registry here, before their
    // addresses become invalid.
    first.Unsubscribe();
    third.Unsubscribe();
    EXPECT_TRUE(registry.empty());
}

TEST_F(Engine, ListenerInterfacesSubscribeOnceAndUnsubscribeTheFirstEqualEntry) {
    // Each line pairs an interface with the engine member that its Subscribe fills. The types of
    // these members differ, which is why the registry type is a template parameter deduced from
    // the argument.
    CheckSubscribeRules<IAfterLoadListener>(m_engine, m_engine.m_afterLoad);
    CheckSubscribeRules<ISampleRateListener>(m_engine, m_engine.m_sampleRateListeners);
    CheckSubscribeRules<IMidiInputListener>(m_engine, m_engine.m_midiInputListeners);
    CheckSubscribeRules<IMidiOutputListener>(m_engine, m_engine.m_midiOutputListeners);
    CheckSubscribeRules<IPreCompileListener>(m_engine, m_engine.m_preCompileListeners);
    CheckSubscribeRules<IStreamEndPoint>(m_engine, m_engine.m_streamEndPoints);
    CheckSubscribeRules<IPolyStreamStartPoint>(m_engine, m_engine.m_polyStartPoints);
    CheckSubscribeRules<IBufferedInput>(m_engine, m_engine.m_bufferedInputs);
    CheckSubscribeRules<IMainSoundProcessListener>(m_engine, m_engine.m_mainSoundProcessListeners);
    CheckSubscribeRules<IAboutToCloseListener>(m_engine, m_engine.m_aboutToClose);
    CheckSubscribeRules<IAudioDeviceListener>(m_engine, m_engine.m_audioDeviceListeners);
}

TEST_F(Engine, ThePreCompileSubscriptionAnswersItsListNode) {
    IPreCompileListener listener(&m_engine), loose(nullptr);
    auto node = listener.Subscribe();
    EXPECT_EQ(*node, &listener);
    // A repeated Subscribe answers the place of the entry that is already there. The caller can
    // therefore keep the result of either call, and the size stays 1.
    EXPECT_EQ(listener.Subscribe(), node);
    EXPECT_EQ(m_engine.m_preCompileListeners.size(), 1u);
    listener.Unsubscribe();
}

// Unsubscribe leaves the list as the engine's removal does.
TEST_F(Engine, AudioDeviceListenersLeaveThroughTheEngineOrUnsubscribe) {
    IAudioDeviceListener first(&m_engine), second(&m_engine), third(&m_engine);
    for (IAudioDeviceListener* listener : {&first, &second, &third}) listener->Subscribe();
    m_engine.RemoveAudioDeviceListener(&second);
    // A copy of what the engine's own removal leaves behind. The second listener then joins again
    // and goes out through Unsubscribe, and the list has to come out equal to this copy.
    const std::vector<IAudioDeviceListener*> byEngine = m_engine.m_audioDeviceListeners;
    second.Subscribe();
    second.Unsubscribe();
    EXPECT_EQ(m_engine.m_audioDeviceListeners, byEngine);
    EXPECT_EQ(byEngine, (std::vector<IAudioDeviceListener*>{&first, &third}));
    first.Unsubscribe();
    third.Unsubscribe();
    EXPECT_TRUE(m_engine.m_audioDeviceListeners.empty());
}

TEST_F(Engine, PresetManagersMayBeAddedTwiceAndAreRemovedTogetherButNullIsRefused) {
    // Made-up addresses with no object behind them: the test depends on the registry storing and
    // comparing them without following them.
    auto* manager = reinterpret_cast<IPresetManager*>(0x1000);
    auto* other = reinterpret_cast<IPresetManager*>(0x2000);
    EXPECT_TRUE(m_engine.AddPresetManager(manager));
    EXPECT_TRUE(m_engine.AddPresetManager(other));
    EXPECT_TRUE(m_engine.AddPresetManager(manager));
    // Unlike the listener interfaces, this registry keeps duplicates: manager, other, manager
    // makes three entries. The single removal below then takes out both entries of manager and
    // leaves other.
    EXPECT_EQ(m_engine.m_presetManagers.size(), 3u);
    EXPECT_FALSE(m_engine.AddPresetManager(nullptr));
    EXPECT_FALSE(m_engine.RemovePresetManager(nullptr));
    EXPECT_TRUE(m_engine.RemovePresetManager(manager));
    EXPECT_EQ(m_engine.m_presetManagers, std::list<IPresetManager*>{other});
}

TEST_F(Engine, ComponentRegistriesKeepOneEntryAndTheirOrder) {
    auto* a = reinterpret_cast<CInst*>(0x10);
    auto* b = reinterpret_cast<CInst*>(0x20);
    m_engine.AddKeyDownListener(a);
    m_engine.AddKeyDownListener(b);
    m_engine.AddKeyDownListener(a);
    // Goes to the key-up registry, where this component was not added. The key-down registry must
    // stay as it is, a before b.
    m_engine.RemoveKeyUpListener(a);
    EXPECT_EQ(m_engine.m_keyDownComponents, (std::vector<CInst*>{a, b}));
    m_engine.RemoveKeyDownListener(a);
    EXPECT_EQ(m_engine.m_keyDownComponents, std::vector<CInst*>{b});

    auto* process = reinterpret_cast<ISoundProcess*>(0x30);
    m_engine.AddSoundProcess(process);
    m_engine.AddSoundProcess(process);
    EXPECT_EQ(m_engine.m_soundProcesses.size(), 1u);
    m_engine.RemoveSoundProcess(process);
    EXPECT_TRUE(m_engine.m_soundProcesses.empty());

    IPolyStreamStartPoint start(&m_engine);
    EXPECT_FALSE(m_engine.HasPolyStartPoint(&start));
    start.Subscribe();
    EXPECT_TRUE(m_engine.HasPolyStartPoint(&start));
    start.Unsubscribe();
}

TEST_F(Engine, AfterLoadListenersAndPendingInitsRunInOrder) {
    // Writes its id into a shared log, so the order of the log is the order of the calls.
    struct Listener : IAfterLoadListener {
        Listener(CSynth* engine, std::vector<int>* log, int id) : IAfterLoadListener(engine), log(log), id(id) {}
        void OnAfterLoad() override { log->push_back(id); }
        std::vector<int>* log;
        int id;
    };
    std::vector<int> log;
    Listener one(&m_engine, &log, 1), two(&m_engine, &log, 2);
    // Subscribed against the order of ids and construction, so a log of 2, 1 can come only from
    // the order of subscription.
    two.Subscribe();
    one.Subscribe();
    m_engine.NotifyAfterLoad();
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
    two.Unsubscribe();
    one.Unsubscribe();
}

// One notification as a callback received it. The last field tells which of the two callbacks it
// was, and the defaulted comparison lets a test check a whole call at once.
struct HostCall {
    int code;
    intptr_t argument;
    bool hosted;
    bool operator==(const HostCall&) const = default;
};

// The context is the test's own vector of calls. The answers of the two recorders, 1 and 2, both
// differ from the 0 that NotifyHost gives when it has no context.
intptr_t RecordHostCall(void* context, int code, intptr_t argument) {
    static_cast<std::vector<HostCall>*>(context)->push_back({code, argument, false});
    return 1;
}

intptr_t RecordHostedCall(void* context, int code, intptr_t argument) {
    static_cast<std::vector<HostCall>*>(context)->push_back({code, argument, true});
    return 2;
}

TEST_F(Engine, HostNotificationsFollowTheRunModeRulesOfEachCode) {
    std::vector<HostCall> calls;
    m_engine.m_hostCallback = RecordHostCall;
    m_engine.m_hostContext = &calls;
    m_engine.m_hostedCallback = RecordHostedCall;
    m_engine.m_hostedContext = &calls;
    // Both callbacks stay set for all rows, so run mode and code alone decide what arrives. In the
    // rows, mode 2 delivers to the plain callback, mode 1 does so for codes 0, 5 and 6 but not for
    // 2 and 10, mode 0 delivers nothing, and modes 3 and 4 go to the hosted callback.
    struct Case {
        int runMode;
        int code;
        bool delivered;
        bool hosted;
    };
    const Case cases[] = {
        {2, 0, true, false},
        {2, 1, true, false},
        {2, 2, true, false},
        {2, 9, true, false},
        {2, 10, true, false},
        {1, 0, true, false},
        {1, 5, true, false},
        {1, 6, true, false},
        {1, 2, false, false},
        {1, 10, false, false},
        {0, 0, false, false},
        {0, 6, false, false},
        {3, 2, true, true},
        {4, 7, true, true},
        {3, 0, true, true},
    };
    const int32_t savedRunMode = RunMode.load();
    for (const Case& c : cases) {
        // Emptied for each row, so that a size of 1 below means this call and no earlier one.
        calls.clear();
        RunMode = c.runMode;
        m_engine.NotifyHost(c.code, 42);
        if (!c.delivered) {
            EXPECT_TRUE(calls.empty()) << "run mode " << c.runMode << " code " << c.code;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << "run mode " << c.runMode << " code " << c.code;
        EXPECT_EQ(calls[0], (HostCall{c.code, 42, c.hosted}));
    }
    RunMode = 2;
    // Mode 2 delivered code 0 in the table above. With the context gone, the same call must reach
    // no callback and answer 0, although the callback itself is still set.
    m_engine.m_hostContext = nullptr;
    calls.clear();
    EXPECT_EQ(m_engine.NotifyHost(0), 0);
    EXPECT_TRUE(calls.empty());
    RunMode = savedRunMode;
}

TEST_F(Engine, TheAboutToCloseListenerSubscribesWithItsEngineOnly) {
    IAboutToCloseListener listener(&m_engine);
    EXPECT_FALSE(listener.IsStillClosing());
    listener.Subscribe();
    listener.Subscribe();
    EXPECT_EQ(m_engine.m_aboutToClose, std::vector<IAboutToCloseListener*>{&listener});
    listener.Unsubscribe();
    EXPECT_TRUE(m_engine.m_aboutToClose.empty());
}

TEST_F(Engine, DestroyingTheEngineStopsItsGuiDrainTimer) {
    // The fixture's engine already has timers on this loop, so the count is compared with a
    // starting value: the second engine adds three and must take the same three away.
    const size_t before = m_manual.Loop().TimerCount();
    {
        CSynth second;
        EXPECT_EQ(m_manual.Loop().TimerCount(), before + 3);
    }
    EXPECT_EQ(m_manual.Loop().TimerCount(), before);
}

// An engine made before a manual loop keeps its drain timers on the threaded
// loop, whose thread loses the GUI role to the manual loop meanwhile: its ticks
// take no GUI lock there (debug builds stop such a take), and the engine
// stops them even when it goes before the manual loop does.
TEST(EngineBeforeManualMode, ItsTimersDoNoGuiWorkOffTheGuiThreadAndStopWithIt) {
    // The threaded loop runs on real time and cannot be advanced by hand, so the test sleeps for
    // six periods, enough for a running timer to tick several times.
    constexpr auto kSeveralTicks = std::chrono::milliseconds(6 * CSynth::kGuiDrainPeriod);
    // Covers both orders of teardown: with true the engine goes while the manual loop has the GUI
    // role, with false it lives on until the role has gone back.
    for (const bool destroyedDuringManualMode : {false, true}) {
        SCOPED_TRACE(destroyedDuringManualMode);
        auto engine = std::make_unique<CSynth>();
        {
            ManualMode manual;
            std::this_thread::sleep_for(kSeveralTicks);
            if (destroyedDuringManualMode)
                engine.reset();
        }
        // The threaded loop has the role again: a timer left behind would now reach a freed engine.
        std::this_thread::sleep_for(kSeveralTicks);
        // Does nothing in the pass that destroyed the engine above. In the other pass the engine
        // goes here, after its timers have run on the threaded loop with the role restored.
        engine.reset();
    }
}

}  // namespace

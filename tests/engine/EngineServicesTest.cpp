/*
 * Tests the services around the engine: re-entry thresholds, playing state sent out as timed
 * events, timer callbacks, and loading and unloading user libraries. Some tests build an
 * EngineServices alone, while those that need a scheduler or a module tree use the one that
 * belongs to a CSynth. Library tests look both at the engine's own map and at the process's memory
 * map, because the return value of an unload says nothing about its effect.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/ConnectorOut.h"
#include "core/GraphState.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "engine/EngineServices.h"
#include "engine/StreamInterfaces.h"
#include "engine/Synth.h"
#include "engine/TimedEventValue.h"
#include "engine/UserLibraries.h"
#include "platform/win/RunLoop.h"
#include "support/ProcessState.h"

namespace {

class Services : public ::testing::Test {
protected:
    // Runs after each test because preferences and the run mode, which tests here write, are
    // global.
    void TearDown() override { ResetProcessState(); }
    ManualMode m_manual;
};

TEST_F(Services, TriggerLimitModeSetsTheThresholds) {
    struct Case {
        int mode;
        int limit;
        int grace;
    };
    // The mode is a selector and not the limit itself: 1 gives 1000 and 10, while 1000 gives the
    // same 20 and 1 as 0.
    for (const Case& c : {Case{1, 1000, 10}, Case{1000, 20, 1}, Case{0, 20, 1}}) {
        SCOPED_TRACE(c.mode);
        // Has to be set before the services are constructed, as nothing afterwards tells them to
        // read it again.
        GetPreferences().m_triggerLimit = c.mode;
        EngineServices services;
        EXPECT_EQ(services.GetTriggerLimitMode(), c.mode);
        EXPECT_EQ(GetReentryLimit(), c.limit);
        EXPECT_EQ(GetReentryGrace(), c.grace);
    }
}

class PlayingComponent : public CInst, public IPlayingStateComponent {
public:
    explicit PlayingComponent(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        // Two pins, so the test can tell that the playing event goes to the second one.
        for (int index = 0; index < 2; ++index) m_outputs.push_back(std::make_unique<CConnectorOut>(this, index, 0, 0));
    }
    void SetPlayingPending() override { ++pending; }
    void ResetPlayingState() override { ++resets; }
    int pending = 0;
    int resets = 0;
};

TEST_F(Services, PlayingChangesQueueOnceAndReArmTheReset) {
    CSynth engine;
    EngineServices& services = *engine.GetServices();
    PlayingComponent component(engine.GetTopModule());
    // Entered in the list by hand, so it also has to be taken out by hand at the end.
    services.m_playingComponents.push_back(&component);
    // Starts at 1 so that the drop to 0, which re-arms the reset, can be seen.
    services.m_audioResetDone = 1;
    services.SetPlaying(1);
    // Repeating the current state queues nothing: one pending call and one timed event remain.
    services.SetPlaying(1);
    EXPECT_EQ(component.pending, 1);
    EXPECT_EQ(engine.GetScheduler()->TimedCount(), 1u);
    EXPECT_EQ(services.m_audioResetDone.load(), 0);
    // Popping takes the event out of the scheduler, and the test then deletes it itself.
    auto* event = static_cast<CTimedEventValue*>(engine.GetScheduler()->PopDue(1.0));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetKind(), CTimedEventBase::kKindScriptValue);
    // Playing is sent as 2, not as the 1 passed in; stopping is sent as 0.
    EXPECT_EQ(event->m_value.AsInteger(), 2);
    EXPECT_EQ(event->m_targetPin, component.m_outputs[1].get());
    EXPECT_EQ(event->m_target, nullptr);
    delete event;
    services.SetPlaying(0);
    event = static_cast<CTimedEventValue*>(engine.GetScheduler()->PopDue(1.0));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->m_value.AsInteger(), 0);
    delete event;
    services.ResetPlayingComponents();
    EXPECT_EQ(component.resets, 1);
    // The component is destroyed before the engine, as it was declared later, so its pointer must
    // not stay in the list.
    services.m_playingComponents.clear();
}

class Callback : public ITimerCallback {
public:
    Callback(std::vector<int>& calls, int id, int finishAfter) : m_calls(calls), m_id(id), m_finishAfter(finishAfter) {}
    uint8_t OnTimerCallback() override {
        m_calls.push_back(m_id);
        // A nonzero result asks for removal. With finishAfter 1 that comes on the first call, with
        // 3 on the third.
        return --m_finishAfter == 0 ? 1 : 0;
    }

private:
    std::vector<int>& m_calls;
    int m_id;
    int m_finishAfter;
};

TEST_F(Services, TimerCallbacksThatFinishAreRemoved) {
    EngineServices services(1000);
    std::vector<int> calls;
    Callback a(calls, 1, 1), b(calls, 2, 3), c(calls, 3, 2);
    EXPECT_FALSE(services.AddTimerCallback(nullptr));
    EXPECT_FALSE(services.RemoveTimerCallback(nullptr));
    for (ITimerCallback* callback : {static_cast<ITimerCallback*>(&a), static_cast<ITimerCallback*>(&b),
                                     static_cast<ITimerCallback*>(&c)})
        EXPECT_TRUE(services.AddTimerCallback(callback));
    services.RunTimerCallbacks();
    services.RunTimerCallbacks();
    services.RunTimerCallbacks();
    // The three rounds call 1 2 3, then 2 3, then 2. Callback 1 leaves during the first round, and
    // 2 and 3 must still get their turn in it.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 2, 3, 2}));
    EXPECT_TRUE(services.m_timerCallbacks.empty());
    services.AddTimerCallback(&a);
    services.AddTimerCallback(&b);
    // Added a second time on purpose: a single removal must leave no entry for it.
    services.AddTimerCallback(&a);
    EXPECT_TRUE(services.RemoveTimerCallback(&a));
    EXPECT_EQ(services.m_timerCallbacks, std::list<ITimerCallback*>{&b});
}

std::string UserLibraryPath() {
    const char* binary = std::getenv("TESSARK_BINARY_DIR");
    return std::string(binary != nullptr ? binary : ".") + "/tests/engine/libtessark_user_library.so";
}

// Whether the engine's library map holds a loaded library of that path.
bool HoldsLoadedLibrary(EngineServices& services, const std::string& path) {
    // The map is read under the services' own library lock, taken at construction by TRUE and
    // released on return.
    CSingleLock lock(&services.m_libraryLock, TRUE);
    const auto found = services.m_libraries.find(path.c_str());
    return found != services.m_libraries.end() && found->second.IsLoaded();
}

// Asks the system which files are mapped into the process, so the answer does not depend on the
// engine's bookkeeping.
bool IsMapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(path) != std::string::npos;
}

TEST_F(Services, LibraryFunctionsAreFoundAndKeptLoaded) {
    const std::string path = UserLibraryPath();
    EngineServices services(1000);
    // If the library were mapped already, the later checks for loading and unloading would prove
    // nothing.
    ASSERT_FALSE(IsMapped(path));
    EXPECT_TRUE(UserLibraryHasFunction(services, path.c_str(), "tessark_user_answer", CString()));
    EXPECT_FALSE(UserLibraryHasFunction(services, path.c_str(), "no_such_function", CString()));
    EXPECT_FALSE(UserLibraryHasFunction(services, "/no/such/library.so", "tessark_user_answer", CString()));
    // Asking whether a function exists leaves nothing mapped, unlike fetching its address below.
    EXPECT_FALSE(IsMapped(path));
    EXPECT_TRUE(UserLibraryFileExists(path.c_str(), CString()));
    EXPECT_FALSE(UserLibraryFileExists("/no/such/library.so", CString()));

    uint8_t loaded = 0;
    // The result is a plain address, so the type in the cast has to match the library's function.
    auto* answer = reinterpret_cast<int (*)()>(GetUserLibraryFunction(services, path.c_str(), "tessark_user_answer", &loaded, CString()));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(HoldsLoadedLibrary(services, path));
    EXPECT_EQ(GetUserLibraryFunction(services, path.c_str(), "no_such_function", &loaded, CString()), nullptr);
    // The flag is about the library and not the function: a missing name in a loaded library gives
    // null with 1, a missing file gives null with 0.
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(GetUserLibraryFunction(services, "/no/such/library.so", "f", &loaded, CString()), nullptr);
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(IsMapped(path));

    // Authoring run modes may unload; the result is always false.
    EXPECT_FALSE(services.UnloadLibrary(path.c_str(), nullptr));
    // Since the result is false either way, the unload is proved by the entry in the map and by
    // the mapping itself.
    EXPECT_FALSE(HoldsLoadedLibrary(services, path));
    EXPECT_FALSE(IsMapped(path));
}

class LibraryUser : public CInst, public IExternalLibraryUser {
public:
    LibraryUser(CInstCustom* parent, const char* name)
        : CInst(EngineServices::kExternalDllPrimitiveId, nullptr, parent, 0, 0), m_name(name) {}
    CString GetLibraryName() override { return m_name; }
    void UnbindLibrary() override { ++unbound; }
    // Only the pointer is kept, so the text must outlive the component; the test declares its path
    // before the engine for that reason.
    const char* m_name;
    int unbound = 0;
};

TEST_F(Services, UnloadingTellsTheComponentsOfThatLibrary) {
    const std::string path = UserLibraryPath();
    CSynth engine;
    EngineServices& services = *engine.GetServices();
    auto* inner = new CInstCustom(1, &engine, engine.GetTopModule(), 0, 0);
    engine.GetTopModule()->GetContents().AddInst(inner);
    // Placed in a nested module, so the engine has to search below the top module to find it.
    auto* same = new LibraryUser(inner, path.c_str());
    auto* other = new LibraryUser(engine.GetTopModule(), "other.so");
    inner->GetContents().AddInst(same);
    engine.GetTopModule()->GetContents().AddInst(other);
    uint8_t loaded = 0;
    ASSERT_NE(GetUserLibraryFunction(services, path.c_str(), "tessark_user_answer", &loaded, CString()), nullptr);
    EXPECT_FALSE(services.UnloadLibrary(path.c_str(), &engine));
    EXPECT_EQ(same->unbound, 1);
    EXPECT_EQ(other->unbound, 0);
    // In the exported run modes it does nothing.
    RunMode.store(2);
    // Loaded again because the first unload removed it; otherwise the check at the end would have
    // nothing to find.
    ASSERT_NE(GetUserLibraryFunction(services, path.c_str(), "tessark_user_answer", &loaded, CString()), nullptr);
    services.UnloadLibrary(path.c_str(), &engine);
    EXPECT_EQ(same->unbound, 1);
    EXPECT_TRUE(HoldsLoadedLibrary(services, path));
}

}  // namespace

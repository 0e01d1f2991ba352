// The engine's lock order (GUI, change, stream, listener walk), the checker
// that enforces it in debug builds, and the redraw that a change under the
// stream lock queues instead of taking the GUI lock.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/ForbiddenLocks.h"
#include "base/LockOrder.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "support/ProcessState.h"

namespace {

intptr_t RecordCode(void* context, int code, intptr_t) {
    static_cast<std::vector<int>*>(context)->push_back(code);
    return 0;
}

class LockOrder : public ::testing::Test {
public:
    void SetUp() override {
        SetWindowBackend(&m_backend);
        m_window = std::make_unique<CSchematicWnd>();
        const NativeWindowId host = m_backend.CreateChild(0, WindowBounds{0, 0, 40, 30}, true, 0);
        ASSERT_TRUE(m_window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 40, 30, host));
        ASSERT_TRUE(m_window->Window().IsVisible());
        RunMode.store(2);
        m_engine = std::make_unique<CSynth>();
        m_engine->m_schematicWindow = m_window.get();
        m_window->BindEngine(m_engine.get());
        m_engine->m_hostCallback = RecordCode;
        m_engine->m_hostContext = &m_codes;
    }
    void TearDown() override {
        m_engine->m_schematicWindow = nullptr;
        m_window.reset();
        m_engine.reset();
        m_window.reset();
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    // A changed bracket that asks for a redraw, as a preset change does.
    void ChangeWithRedraw() {
        m_engine->BeginChange(true, true, false);
        m_engine->EndChange(true, true, false);
    }
    bool Painted() const { return m_window->DrawingPasses() > m_passes; }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    std::unique_ptr<CSchematicWnd> m_window;
    std::unique_ptr<CSynth> m_engine;
    std::vector<int> m_codes;
    int m_passes = 0;
};

// Where a redraw is asked for decides whether it paints at once or waits for
// the engine's GUI drain; the brackets' notifications go out either way.
TEST_F(LockOrder, ARedrawAskedUnderALaterLockOrOffTheGuiThreadWaitsForTheGuiDrain) {
    struct Case {
        const char* name;
        std::function<void(LockOrder&)> ask;
        bool paintedAtOnce;
    };
    const Case cases[] = {
        {"on the GUI thread, no lock held", [](LockOrder& t) { t.ChangeWithRedraw(); }, true},
        {"under the stream lock (a host's setChunk)",
         [](LockOrder& t) {
             StreamLockGuard streamLock;
             t.ChangeWithRedraw();
         },
         false},
        {"under the change lock",
         [](LockOrder& t) {
             CSingleLock changeLock(&t.m_engine->m_changeLock, TRUE);
             t.ChangeWithRedraw();
         },
         false},
        {"on another thread", [](LockOrder& t) { std::thread([&t] { t.ChangeWithRedraw(); }).join(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_codes.clear();
        m_passes = m_window->DrawingPasses();
        c.ask(*this);
        EXPECT_EQ(Painted(), c.paintedAtOnce);
        EXPECT_EQ(m_engine->IsSchematicRedrawQueued(), !c.paintedAtOnce);
        EXPECT_EQ(m_codes, (std::vector<int>{5, 0, 6}));
        m_manual.Advance(CSynth::kGuiDrainPeriod);
        EXPECT_TRUE(Painted());
        EXPECT_FALSE(m_engine->IsSchematicRedrawQueued());
    }
}

// What each thread holds is known to it, and waiting against the order stops
// a debug build at once with the two locks named.
TEST_F(LockOrder, TheCheckerKnowsWhatTheThreadHoldsAndStopsAWaitAgainstTheOrder) {
    EXPECT_FALSE(HoldsStreamLock());
    {
        CSingleLock guiLock(&m_engine->m_guiLock, TRUE);
        CSingleLock changeLock(&m_engine->m_changeLock, TRUE);
        StreamLockGuard streamLock;
        CSingleLock walkLock(&m_engine->m_listenerWalkLock, TRUE);
        EXPECT_TRUE(HoldsLockOfRank(LockRank::Gui));
        EXPECT_TRUE(HoldsStreamLock());
        EXPECT_TRUE(HoldsLockAfter(LockRank::Stream));
        // Re-entering a held lock never waits, whatever is held after it.
        CSingleLock guiAgain(&m_engine->m_guiLock, TRUE);
        StreamLockGuard streamAgain;
    }
    EXPECT_FALSE(HoldsLockAfter(LockRank::Gui));
#ifndef NDEBUG
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(CSynth&)> wait;
        const char* message;
    };
    const Case cases[] = {
        {"the GUI lock under the stream lock",
         [](CSynth& engine) {
             StreamLockGuard streamLock;
             engine.m_guiLock.Lock();
         },
         "lock order: waiting for the GUI lock while holding the stream lock"},
        {"the change lock under the stream lock",
         [](CSynth& engine) {
             StreamLockGuard streamLock;
             engine.m_changeLock.Lock();
         },
         "lock order: waiting for the change lock while holding the stream lock"},
        {"the GUI lock under the change lock",
         [](CSynth& engine) {
             CSingleLock changeLock(&engine.m_changeLock, TRUE);
             engine.m_guiLock.Lock();
         },
         "lock order: waiting for the GUI lock while holding the change lock"},
        {"the stream lock in a block listener's call",
         [](CSynth& engine) {
             CSingleLock walkLock(&engine.m_listenerWalkLock, TRUE);
             LockStreamMutex();
         },
         "lock order: waiting for the stream lock while holding the listener walk lock"},
        // The script thread takes no engine lock, not even a free one.
        {"the stream lock on the script thread",
         [](CSynth&) {
             ForbidEngineLocksOnThisThread();
             StreamLockGuard streamLock;
         },
         "lock order: the stream lock taken on a thread that may take no engine lock"},
        {"the change lock on the script thread",
         [](CSynth& engine) {
             ForbidEngineLocksOnThisThread();
             engine.m_changeLock.Lock(0);
         },
         "lock order: the change lock taken on a thread that may take no engine lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSynth& engine = *m_engine;
        EXPECT_DEATH(c.wait(engine), c.message);
    }
#endif
}

}  // namespace

// The engine's redraw requests on a window that records what it is asked to
// repaint: queued from any thread, coalesced, and painted by the GUI drain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/InstHandle.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "support/ProcessState.h"

namespace {

using Gdiplus::RectF;

// One repaint call as the window received it. The component stays null for a whole-window repaint,
// and the area is filled in only for "area" entries.
struct Repainted {
    std::string what;
    CInst* component = nullptr;
    RECT area{};
};

// Stands in for the real painting: each override only notes its call, so the log shows what was
// asked for and in which order.
class RecordingWindow : public CSchematicWnd {
public:
    void Repaint() override { log.push_back({"window", nullptr, {}}); }
    void RepaintComponent(const CInstHandle& component) override { log.push_back({"component", component.Get(), {}}); }
    void RepaintComponentArea(const CInstHandle& component, RECT& area) override {
        // The rectangle comes in by reference, so its values at the time of the call are copied.
        log.push_back({"area", component.Get(), area});
    }
    void RepaintPinStrips(const CInstHandle& component, bool) override { log.push_back({"strips", component.Get(), {}}); }

    std::vector<Repainted> log;
};

// Host callback of the fixture: the context is the vector to append to, and only the code is kept.
intptr_t RecordCode(void* context, int code, intptr_t) {
    static_cast<std::vector<int>*>(context)->push_back(code);
    return 0;
}

// Builds an engine with one component under the top module and a recording window joined to it.
// Requests made by a test reach the window's log either at once or through Drain.
class RedrawRequests : public ::testing::Test {
public:
    void SetUp() override {
        // Has to come first: the child window and the schematic window below are both created on
        // this backend.
        SetWindowBackend(&m_backend);
        RunMode.store(2);
        m_engine = std::make_unique<CSynth>();
        CInstCustom* top = m_engine->GetTopModule();
        // One grid unit is one pixel and the view starts at the sheet's corner.
        top->m_zoom = 1.0f;
        m_view = new CInstCustom(1, m_engine.get(), top, 0, 0);
        top->GetContents().AddInst(m_view);
        // The 200 x 100 size is the client area that pixel rectangles are later limited to.
        const NativeWindowId host = m_backend.CreateChild(0, WindowBounds{0, 0, 200, 100}, true, 0);
        ASSERT_TRUE(m_window.CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 200, 100, host));
        m_window.BindEngine(m_engine.get());
        m_engine->m_schematicWindow = &m_window;
        m_engine->m_hostCallback = RecordCode;
        m_engine->m_hostContext = &m_codes;
    }
    void TearDown() override {
        // The engine drops its pointer before the window is destroyed, so nothing it does
        // afterwards can paint there.
        m_engine->m_schematicWindow = nullptr;
        m_window.DestroyWindow();
        // The window outlives the engine here: it must not reach it once gone.
        m_window.BindEngine(nullptr);
        m_engine.reset();
        // The backend is a fixture member that dies with the test; the global pointer to it is
        // cleared once the window no longer needs it.
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    // Runs one GUI drain by moving the manual clock one period on. The log is emptied first, so
    // the result, a copy, holds only what this pass painted.
    std::vector<Repainted> Drain() {
        m_window.log.clear();
        m_manual.Advance(CSynth::kGuiDrainPeriod);
        return m_window.log;
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    std::unique_ptr<CSynth> m_engine;
    RecordingWindow m_window;
    CInstCustom* m_view = nullptr;
    std::vector<int> m_codes;
};

// Takes edges, not sizes: at zoom 1 with no scroll, RectF{5, 5, 10, 10} is expected as 5, 5, 15,
// 15.
void ExpectArea(const Repainted& r, LONG left, LONG top, LONG right, LONG bottom) {
    EXPECT_EQ(r.what, "area");
    EXPECT_EQ(r.area.left, left);
    EXPECT_EQ(r.area.top, top);
    EXPECT_EQ(r.area.right, right);
    EXPECT_EQ(r.area.bottom, bottom);
}

TEST_F(RedrawRequests, AnEmptyRectangleQueuedTwiceRedrawsTheViewOnce) {
    // A width of 0 is enough to make a rectangle empty, whatever its height, and an empty one
    // stands for the whole view. The second request coalesces with it even though its merge flag
    // is false.
    m_engine->AddRedrawArea(m_view, RectF{5, 5, 0, 10}, true);
    m_engine->AddRedrawArea(m_view, RectF{}, false);
    const std::vector<Repainted> log = Drain();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].what, "component");
    EXPECT_EQ(log[0].component, m_view);
    EXPECT_TRUE(Drain().empty()) << "nothing left for the next pass";
}

TEST_F(RedrawRequests, OverlappingRectanglesMergeOnlyWhenAsked) {
    m_engine->AddRedrawArea(m_view, RectF{0, 0, 10, 10}, true);
    m_engine->AddRedrawArea(m_view, RectF{5, 5, 10, 10}, true);
    // 0..10 and 5..15 join into their bounding box 0..15 on both axes, which also covers corners
    // that neither request named.
    std::vector<Repainted> log = Drain();
    ASSERT_EQ(log.size(), 1u);
    ExpectArea(log[0], 0, 0, 15, 15);

    // Without the flag an overlap is left alone: two entries, painted in the order they were
    // queued.
    m_engine->AddRedrawArea(m_view, RectF{0, 0, 10, 10}, false);
    m_engine->AddRedrawArea(m_view, RectF{5, 5, 10, 10}, false);
    log = Drain();
    ASSERT_EQ(log.size(), 2u);
    ExpectArea(log[0], 0, 0, 10, 10);
    ExpectArea(log[1], 5, 5, 15, 15);
}

TEST_F(RedrawRequests, ARectangleOverlappingTwoQueuedOnesMergesIntoBoth) {
    m_engine->AddRedrawArea(m_view, RectF{0, 0, 10, 10}, false);
    m_engine->AddRedrawArea(m_view, RectF{20, 0, 10, 10}, false);
    // Spans x 8 to 22 and so touches both queued rectangles. Each grows separately, to 0..22 and
    // 8..30; the new one gets no entry of its own, and the two results stay apart although they
    // now overlap.
    m_engine->AddRedrawArea(m_view, RectF{8, 2, 14, 4}, true);
    const std::vector<Repainted> log = Drain();
    ASSERT_EQ(log.size(), 2u);
    ExpectArea(log[0], 0, 0, 22, 10);
    ExpectArea(log[1], 8, 0, 30, 10);
}

TEST_F(RedrawRequests, RequestsAreDroppedWhileLoadingAndForgottenWithTheComponent) {
    m_engine->GetServices()->m_suspended = 1;
    m_engine->AddRedrawArea(m_view, RectF{}, true);
    m_engine->AddRedrawArea(m_view, RectF{0, 0, 4, 4}, true);
    // Lifted before the drain, which shows that the requests were refused when made and not merely
    // held back.
    m_engine->GetServices()->m_suspended = 0;
    EXPECT_TRUE(Drain().empty());

    m_engine->AddRedrawArea(m_view, RectF{}, true);
    m_engine->AddRedrawArea(m_view, RectF{0, 0, 4, 4}, true);
    // Has to forget both forms of request, the whole view and the rectangle; either one left
    // behind would refer to a component the engine no longer knows.
    m_engine->UnregisterComponent(m_view);
    EXPECT_TRUE(Drain().empty());
}

// A component destroyed between its request and the drain is never reached
// (the sanitizer would see a use after free).
TEST_F(RedrawRequests, AComponentDestroyedBeforeTheDrainIsNotRepainted) {
    CInstCustom* doomed = new CInstCustom(1, m_engine.get(), m_engine->GetTopModule(), 40, 0);
    m_engine->GetTopModule()->GetContents().AddInst(doomed);
    m_engine->AddRedrawArea(doomed, RectF{}, true);
    m_engine->AddRedrawArea(doomed, RectF{1, 1, 2, 2}, true);
    // A request for a living component shows that the pass did run and that only the entries of
    // the deleted one went away.
    m_engine->AddRedrawArea(m_view, RectF{}, true);
    CInstHandle(doomed).Delete();
    const std::vector<Repainted> log = Drain();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].component, m_view);
}

TEST_F(RedrawRequests, WithTheInitDepthAboveZeroFlushedRequestsAreLost) {
    m_engine->AddRedrawArea(m_view, RectF{}, true);
    // Raised only after the request is queued, so it acts on the drain: the pass empties the queue
    // without painting. Lowering it again brings nothing back, in contrast to a pass that finds
    // the stream lock taken.
    m_engine->m_initDepth = 1;
    EXPECT_TRUE(Drain().empty());
    m_engine->m_initDepth = 0;
    EXPECT_TRUE(Drain().empty());
}

// The drain never waits for the stream lock: its holder may be waiting for the
// GUI thread. The requests stay queued for the first pass after it is free.
TEST_F(RedrawRequests, ADrainWhileAnotherThreadHoldsTheStreamLockKeepsTheRequests) {
    m_engine->AddRedrawArea(m_view, RectF{}, true);
    // Two signals fix the order: the drain starts only once the thread really owns the lock, and
    // the thread keeps it until that drain has returned.
    std::promise<void> held, release;
    std::thread holder([&] {
        StreamLockGuard streamLock;
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    const std::vector<Repainted> whileHeld = Drain();
    // Released and joined before anything is checked: the next drain needs the lock free, and
    // destroying a thread that is still joinable would end the process.
    release.set_value();
    holder.join();
    EXPECT_TRUE(whileHeld.empty());
    const std::vector<Repainted> log = Drain();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].what, "component");
    EXPECT_EQ(log[0].component, m_view);
}

TEST_F(RedrawRequests, RectanglesThatAreNotFiniteRedrawTheWholeView) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    m_engine->AddRedrawArea(m_view, RectF{0, 0, 10, 10}, true);
    // Each of these has no usable pixel area and turns into a request for the whole view; the four
    // coalesce into one.
    for (const RectF& odd : {RectF{nan, 0, 10, 10}, RectF{0, 0, nan, nan}, RectF{0, inf, 10, 10}, RectF{0, 0, inf, 5}})
        m_engine->AddRedrawArea(m_view, odd, true);
    const std::vector<Repainted> log = Drain();
    // The whole view is painted first although its request came later, and the finite rectangle
    // queued before it survives unchanged, neither widened by a NaN nor dropped.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].what, "component");
    ExpectArea(log[1], 0, 0, 10, 10);
}

TEST_F(RedrawRequests, PixelAreasFollowZoomAndScrollAndStayInsideTheClient) {
    CInstCustom* top = m_engine->GetTopModule();
    // Grid to pixel is (rectangle + component position) x zoom - scroll, with the component at (1,
    // 2). Right is (0.5 + 1 + 1) x 8 - 4 = 16 and bottom (0.25 + 2 + 2) x 8 - 2 = 32.
    top->m_zoom = 8.0f;
    top->m_viewX = 4.0f;
    top->m_viewY = 2.0f;
    m_view->m_x = 1;
    m_view->m_y = 2;
    m_engine->AddRedrawArea(m_view, RectF{0.5f, 0.25f, 1.0f, 2.0f}, true);
    // Edges this large do not fit a LONG, so they have to be limited before the conversion. They
    // end one pixel outside the 200 x 100 client, at -1, 201 and 101, while the top, (0 + 2) x 8 -
    // 2 = 14, is kept.
    m_engine->AddRedrawArea(m_view, RectF{-1e30f, 0, 2e30f, 1e30f}, false);
    const std::vector<Repainted> log = Drain();
    ASSERT_EQ(log.size(), 2u);
    // left = (0.5 + 1) x 8 - 4, top = (0.25 + 2) x 8 - 2, right and bottom rounded up.
    ExpectArea(log[0], 8, 16, 16, 32);
    ExpectArea(log[1], -1, 14, 201, 101);
}

TEST_F(RedrawRequests, SchematicRedrawsOffTheGuiThreadOrUnderTheStreamLockAreQueued) {
    struct Case {
        const char* name;
        std::function<void(RedrawRequests&)> ask;
    };
    // Each entry asks for a redraw from a place where painting at once is not allowed. The locks
    // are released when the lambda returns, so the drain that follows can take them.
    const Case cases[] = {
        {"another thread",
         [](RedrawRequests& t) {
             // Joined at once, so the request is queued before the log is checked.
             std::thread([&t] { t.m_engine->RedrawSchematic(nullptr, false, nullptr, false, false); }).join();
         }},
        {"under the stream lock",
         [](RedrawRequests& t) {
             StreamLockGuard streamLock;
             t.m_engine->RedrawSchematic(nullptr, false, nullptr, false, false);
         }},
        {"a component under the stream lock",
         [](RedrawRequests& t) {
             StreamLockGuard streamLock;
             t.m_engine->RedrawSchematic(t.m_view, false, nullptr, false, false);
         }},
        {"its pin strips under the change lock",
         [](RedrawRequests& t) {
             // The change lock defers painting just as the stream lock does, even on the GUI
             // thread.
             CSingleLock changeLock(&t.m_engine->m_changeLock, TRUE);
             t.m_engine->RedrawComponentArea(t.m_view, true, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.log.clear();
        c.ask(*this);
        EXPECT_TRUE(m_window.log.empty()) << "nothing painted at once";
        const std::vector<Repainted> log = Drain();
        // Exactly one entry per case: the request was neither lost nor queued twice.
        ASSERT_EQ(log.size(), 1u);
    }
    m_window.log.clear();
    // The counterpart to the cases above: on the GUI thread with no lock held, the log fills
    // without a drain.
    m_engine->RedrawSchematic(nullptr, false, nullptr, false, false);
    ASSERT_EQ(m_window.log.size(), 1u) << "on the GUI thread it paints at once";
    EXPECT_EQ(m_window.log[0].what, "window");
    m_engine->RedrawComponentArea(m_view, true, false);
    EXPECT_EQ(m_window.log.back().what, "strips");
}

TEST_F(RedrawRequests, PanelResizesReachTheHostOnlyInThePluginForDirectChildrenOfTheTop) {
    CInstCustom* top = m_engine->GetTopModule();
    // Gives a second level of nesting: a panel in m_view lies one module below the top, a panel in
    // inner two.
    CInstCustom* inner = new CInstCustom(1, m_engine.get(), m_view, 0, 0);
    m_view->GetContents().AddInst(inner);
    auto* childPanel = new CInstModuleGui(2, m_engine.get(), m_view, 0, 0, true);
    auto* deepPanel = new CInstModuleGui(2, m_engine.get(), inner, 0, 0, true);
    auto* topPanel = new CInstModuleGui(2, m_engine.get(), top, 0, 0, true);
    m_view->GetContents().AddInst(childPanel);
    inner->GetContents().AddInst(deepPanel);
    top->GetContents().AddInst(topPanel);
    struct Case {
        CInstModuleGui* panel;
        int runMode;
        bool tells;
    };
    // Only the panel inside m_view in run mode 2 tells the host. The same panel fails in modes 0
    // and 1, and in mode 2 the panels one level deeper and directly in the top stay silent too.
    const Case cases[] = {{childPanel, 2, true}, {childPanel, 0, false}, {childPanel, 1, false}, {deepPanel, 2, false}, {topPanel, 2, false}};
    float width = 40.0f;
    for (const Case& c : cases) {
        m_codes.clear();
        RunMode.store(c.runMode);
        // Resized as a component or a script resizes it.
        PanelRect rect;
        // Grows with each case, so the panel used three times never gets a size it already has.
        rect.width = ++width;
        rect.height = 30.0f;
        c.panel->SetGuiRect(false, rect);
        // Counts code 10 alone; other codes sent to the host during a resize do not affect the
        // result.
        EXPECT_EQ(std::count(m_codes.begin(), m_codes.end(), 10), c.tells ? 1 : 0) << c.runMode;
    }
}

#ifndef NDEBUG
TEST(GuiLockGuardDeath, TakingTheGuiLockUnderTheStreamLockStops) {
    // This style runs the test program anew for each death statement instead of continuing in a
    // bare fork, which matters because the second statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ManualMode manual;
    CSynth engine;
    // Even Try, which need not wait, is refused here: the order is GUI lock first, stream lock
    // after. The statement runs in a child process, so the parent never holds the stream lock.
    EXPECT_DEATH(
        {
            StreamLockGuard streamLock;
            GuiLockGuard guiLock(&engine, GuiLockGuard::Try);
        },
        "GUI lock: taken while holding the change or the stream lock");
    // No other lock is involved this time; being on the wrong thread is enough, and the message
    // differs so that the two checks cannot be confused.
    EXPECT_DEATH(
        {
            std::thread([&engine] { GuiLockGuard guiLock(&engine, GuiLockGuard::Try); }).join();
        },
        "GUI lock: tried off the GUI thread");
}
#endif

}  // namespace

// The view window on the headless backend: showing and sizing from the pins,
// the close box, mouse records into the chain, redraws, the view and window
// areas, and drawing at 8 pixels per grid unit.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstViewWindow.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/graphics/ControlsDoubles.h"
#include "tests/components/graphics/ViewWindowDoubles.h"
#include "tests/support/PixelProbe.h"

namespace {

// Every test gets its own bench with one view window: five inputs fed by sources, a sink on its
// View output and a recorder on its visible output. Tests change the sources' plain values first
// and then fire the show source alone, so the trigger on input 0 is what makes the window read the
// rest.
class ViewWindow : public ::testing::Test {
protected:
    ViewWindow() {
        window = bench.Create<CInstViewWindow>(CInstViewWindow::kId);
        show = bench.Feed(window, 0, ConnectorType::Boolean);
        width = bench.Feed(window, 1, ConnectorType::Int);
        height = bench.Feed(window, 2, ConnectorType::Int);
        application = bench.Feed(window, 3, ConnectorType::Boolean);
        title = bench.Feed(window, 4, ConnectorType::String);
        // The sink adds itself to the root's contents in its constructor. The fixture keeps a
        // plain pointer for looking at its records and never deletes it.
        sink = new ViewWindowSink(&bench.Root());
        bench.Join(window, 0, sink, 0);
        // A trigger from output 1 is recorded as 0, so the lists the tests expect count triggers
        // and do not name the window's pins.
        visible = bench.Watch(window, {1});
    }

    // Shows the window at the size and runs what it posted (its first paint).
    void Show(int32_t w, int32_t h) {
        show->boolValue = true;
        width->intValue = w;
        height->intValue = h;
        // The values must be in place before this, since firing show is what makes the window take
        // the new size.
        show->Fire();
        // The first paint is posted, not done inside the trigger. Without running the queue the
        // sink would have no draw yet and the surface no picture.
        GuiRunLoop().RunPendingTasks();
    }

    // Looks the window up anew through its present handle. A window the backend does not know
    // fails the test here, but the caller still gets a default state and runs on.
    HeadlessWindowState State() {
        HeadlessWindowState state;
        EXPECT_TRUE(backend.Find(window->GetWnd(), state));
        return state;
    }

    // The order of these members matters: the backend is built and installed before the bench
    // makes components, and destruction runs in reverse, so the components go while the backend is
    // still there.
    HeadlessWindowBackend backend;
    InstalledBackend installed{backend};
    ComponentBench bench;
    CInstViewWindow* window = nullptr;
    BenchSource* show = nullptr;
    BenchSource* width = nullptr;
    BenchSource* height = nullptr;
    BenchSource* application = nullptr;
    BenchSource* title = nullptr;
    ViewWindowSink* sink = nullptr;
    TriggerRecorder* visible = nullptr;
};

TEST_F(ViewWindow, ShowsCentredWithTheClientSizeAsked) {
    // The height -2147483647 - 1 spells the smallest int32_t, because 2147483648 does not fit an
    // int before the minus is applied.
    struct Case {
        int32_t width, height;
        int clientWidth, clientHeight;
    };
    // The client gets the size itself (no frame taken off it); negatives
    // count as 0, and sizes stay within what a window surface may be.
    const Case cases[] = {
        {400, 300, 400, 300},
        {-5, 120, 0, 120},
        {1, -2147483647 - 1, 1, 0},
        {100000, 5, 16384, 5},
        {20000, 20000, 16384, 4096},
    };
    for (const Case& c : cases) {
        Show(c.width, c.height);
        const HeadlessWindowState state = State();
        // The place is worked out from the size after limiting, not the size asked. The halves are
        // integer divisions, so an odd difference is cut towards zero, and the test must divide in
        // the same way.
        const WindowBounds work = backend.workArea;
        EXPECT_EQ(state.bounds.width, c.clientWidth) << c.width;
        EXPECT_EQ(state.bounds.height, c.clientHeight) << c.height;
        EXPECT_EQ(state.bounds.x, work.x + (work.width - c.clientWidth) / 2) << c.width;
        EXPECT_EQ(state.bounds.y, work.y + (work.height - c.clientHeight) / 2) << c.height;
        EXPECT_TRUE(state.visible);
        EXPECT_TRUE(state.topLevel);
    }
    // Centring is not held to the screen: (1920 - 16384) / 2 is -7232, so an oversized window
    // starts left of the work area.
    EXPECT_EQ(State().bounds.x, (1920 - 16384) / 2);
    // Visible turned true once, with a trigger.
    EXPECT_EQ(visible->Pins(), std::vector<int>{0});
    EXPECT_TRUE(bench.PullBoolean(window, 1));
}

TEST_F(ViewWindow, TitleAndWindowKind) {
    // The last character is one byte above 0x7F, and the backend must hand back that same byte.
    title->stringValue = "Scope \xE9";
    Show(200, 100);
    EXPECT_EQ(State().title, "Scope \xE9");
    EXPECT_TRUE(State().options.utility);
    // An application window is a normal window of the taskbar; the switch
    // leaves it shown, and visible sends nothing more.
    application->boolValue = true;
    // State() asks for the handle on each call, so the checks below hold whether or not the change
    // of kind gives the window a new native one.
    Show(200, 100);
    EXPECT_FALSE(State().options.utility);
    EXPECT_EQ(State().title, "Scope \xE9");
    EXPECT_TRUE(State().visible);
    EXPECT_EQ(visible->Pins(), std::vector<int>{0});
    // Linking an input sends no trigger.
    EXPECT_FALSE(window->TriggerOnLink(0));
}

// Each real change of visibility adds one 0 to the recorder, whichever way it came about. Three
// shows and three hides (the show input, Escape, the close box) make the six at the end.
TEST_F(ViewWindow, ShowFalseAndTheCloseBoxHide) {
    Show(400, 300);
    show->boolValue = false;
    show->Fire();
    EXPECT_FALSE(State().visible);
    EXPECT_FALSE(bench.PullBoolean(window, 1));
    EXPECT_EQ(visible->Pins(), (std::vector<int>{0, 0}));
    // Hiding again changes nothing and sends nothing.
    show->Fire();
    // The second false finds the window already hidden, so the count stays at two.
    EXPECT_EQ(visible->Pins(), (std::vector<int>{0, 0}));
    Show(400, 300);
    // Escape in the window does what the close box does.
    backend.Stroke(window->GetWnd(), 0x1B);
    EXPECT_FALSE(State().visible);
    EXPECT_EQ(visible->Pins(), (std::vector<int>{0, 0, 0, 0}));
    Show(400, 300);
    // Asserted, so that a close request the backend did not deliver is not mistaken for a window
    // that refused to hide.
    ASSERT_TRUE(backend.Close(window->GetWnd()));
    EXPECT_FALSE(State().visible);
    EXPECT_FALSE(bench.PullBoolean(window, 1));
    EXPECT_EQ(visible->Pins(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
}

// Positions are pixels divided by 8: a press at 80, 40 arrives as 10, 5. The wheel counts notches
// of 120, so -240 arrives as -2.
TEST_F(ViewWindow, MouseReachesTheChainInGridUnits) {
    Show(400, 300);
    const NativeWindowId handle = window->GetWnd();
    backend.Press(handle, 1, 80, 40);
    backend.Release(handle, 1, 80, 40);
    backend.Move(handle, 16, 24);
    backend.Wheel(handle, -240, 16, 24);
    backend.Press(handle, 3, 8, 8);
    backend.Release(handle, 3, 8, 8);
    backend.Inject(handle, WindowInput{WindowInput::Kind::Leave});
    struct Expected {
        int kind;
        float x, y, wheel;
    };
    // The left release comes as the captured kind because the sink takes the capture on a left
    // press. It takes none on a right press, so that release stays a plain kRightUp.
    const Expected expected[] = {
        {GuiMouseEvent::kLeftDown, 10, 5, 0},
        {GuiMouseEvent::kLeftUpCaptured, 10, 5, 0},
        {GuiMouseEvent::kMove, 2, 3, 0},
        {GuiMouseEvent::kWheel, 2, 3, -2},
        {GuiMouseEvent::kRightDown, 1, 1, 0},
        {GuiMouseEvent::kRightUp, 1, 1, 0},
    };
    // The two extra records are the moves that the Leave input produces. Asserted because the
    // fixed indexes 6 and 7 below would otherwise run past the end.
    ASSERT_EQ(sink->seen.size(), std::size(expected) + 2);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const GuiMouseEvent& got = sink->seen[i];
        EXPECT_EQ(got.kind, expected[i].kind) << i;
        EXPECT_FLOAT_EQ(got.x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(got.y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(got.wheel, expected[i].wheel) << i;
        EXPECT_FLOAT_EQ(got.zoom, 8.0f) << i;
    }
    // Leaving: a move at the pointer's present place, then one far outside.
    EXPECT_EQ(sink->seen[6].kind, GuiMouseEvent::kMove);
    EXPECT_EQ(sink->seen[7].kind, GuiMouseEvent::kMove);
    // The far place is -999 pixels on both axes: -999 / 8 = -124.875.
    EXPECT_FLOAT_EQ(sink->seen[7].x, -124.875f);
    EXPECT_FLOAT_EQ(sink->seen[7].y, -124.875f);
    // Leaving does not clear the engine's current panel; it still names this window.
    EXPECT_EQ(bench.Engine().m_currentPanel, window);
    // No capture is left behind.
    EXPECT_EQ(backend.GrabWindow(), 0u);
}

// Hiding keeps the native window, so the backend can still be given input for its handle. The
// sink's list covers the whole test, which means showing and hiding must add no mouse records
// either.
TEST_F(ViewWindow, NoMouseWhileHidden) {
    Show(400, 300);
    show->boolValue = false;
    show->Fire();
    const NativeWindowId handle = window->GetWnd();
    backend.Press(handle, 1, 80, 40);
    backend.Release(handle, 1, 80, 40);
    EXPECT_TRUE(sink->seen.empty());
}

TEST_F(ViewWindow, CursorComesFromTheChain) {
    Show(400, 300);
    struct Case {
        int code;
        int resource;
    };
    // No answer or code 0 is the arrow.
    const Case cases[] = {{-1, 0}, {0, GetCursorResourceId(0)}, {1, GetCursorResourceId(1)}, {5, GetCursorResourceId(5)}};
    for (const Case& c : cases) {
        sink->cursorCode = c.code;
        // Adding the code to x gives 39, 40, 41 and 45, so no move repeats the place before it and
        // each one has reason to ask the chain again.
        backend.Move(window->GetWnd(), 40 + c.code, 40);
        EXPECT_EQ(State().cursor, c.resource) << c.code;
    }
}

TEST_F(ViewWindow, RedrawsRepaintTheWholeWindowUnlessTheAreaIsEmpty) {
    Show(400, 300);
    // The paint from Show is the starting point. A second one still waiting in the queue would be
    // counted against the first case.
    ASSERT_EQ(sink->draws.size(), 1u);
    struct Case {
        Gdiplus::RectF area;
        bool repaints;
    };
    // Only the size of the area decides. A zero side, a NaN side or sides as small as 1e-8 count
    // as empty, while an area at -50, -50 lies outside the client and still repaints.
    const Case cases[] = {
        {{0, 0, 0, 5}, false},
        {{3, 3, 5, 0}, false},
        {{0, 0, 1e-8f, 1e-8f}, false},
        {{0, 0, std::nanf(""), 2}, false},
        {{1, 1, 1, 1}, true},
        {{-50, -50, 0.5f, 0.5f}, true},
    };
    for (const Case& c : cases) {
        const size_t before = sink->draws.size();
        sink->RedrawArea(c.area);
        GuiRunLoop().RunPendingTasks();
        EXPECT_EQ(sink->draws.size() - before, c.repaints ? 1u : 0u) << c.area.Width << " x " << c.area.Height;
    }
    // Several requests before the paint give one paint; the whole client.
    const size_t before = sink->draws.size();
    // Neither call paints by itself. Both leave their request to the run loop, where they end up
    // as one paint.
    sink->Redraw();
    sink->Redraw();
    GuiRunLoop().RunPendingTasks();
    // Asserted because back() below needs a draw to look at.
    ASSERT_EQ(sink->draws.size(), before + 1);
    const ViewWindowSink::Draw& last = sink->draws.back();
    EXPECT_EQ(last.zoom, 8.0f);
    EXPECT_EQ(last.x, 0.0f);
    EXPECT_EQ(last.y, 0.0f);
    // The update area is in pixels, the whole 400 by 300 client, unlike the view area, which is in
    // grid units.
    EXPECT_EQ(last.update.Width, 400.0f);
    EXPECT_EQ(last.update.Height, 300.0f);
    // Hidden, nothing repaints.
    show->boolValue = false;
    show->Fire();
    sink->Redraw();
    GuiRunLoop().RunPendingTasks();
    // The count is the same as after the joint paint above, so the request made while hidden added
    // nothing.
    EXPECT_EQ(sink->draws.size(), before + 1);
}

TEST_F(ViewWindow, ViewAndWindowAreas) {
    Show(400, 300);
    const Gdiplus::RectF* area = sink->ViewArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->X, 0.0f);
    EXPECT_EQ(area->Y, 0.0f);
    // The view area is the client in grid units: 400 / 8 = 50 and 300 / 8 = 37.5, with no rounding
    // to whole units.
    EXPECT_EQ(area->Width, 50.0f);
    EXPECT_EQ(area->Height, 37.5f);
    // Showing and resizing tell the chain its area changed.
    const int changes = sink->areaChanges;
    Show(160, 80);
    // One Show of an already visible window with a new size counts twice, once for showing and
    // once for resizing.
    EXPECT_EQ(sink->areaChanges, changes + 2);
    EXPECT_EQ(sink->ViewArea()->Width, 20.0f);
    // The user sizing the window: the surface, the area and a repaint follow.
    const size_t draws = sink->draws.size();
    backend.Resize(window->GetWnd(), 240, 120);
    // The surface and the area are checked after the queue has run, since the repaint that follows
    // a resize is posted.
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(sink->areaChanges, changes + 3);
    // 240 / 8 = 30, and 120 / 8 = 15 for the height.
    EXPECT_EQ(sink->ViewArea()->Width, 30.0f);
    EXPECT_EQ(sink->ViewArea()->Height, 15.0f);
    ASSERT_NE(window->Window().Surface(), nullptr);
    EXPECT_EQ(window->Window().Surface()->GetWidth(), 240u);
    EXPECT_EQ(sink->draws.size(), draws + 1);
    // The same size again is no change.
    backend.Resize(window->GetWnd(), 240, 120);
    EXPECT_EQ(sink->areaChanges, changes + 3);
    // The rectangle is scaled by the window's own 8 pixels a unit, so 1, 2, 3, 4 becomes 8, 16,
    // 24, 32. The 6.0 passed along does not scale it; it is only handed on as the control area's
    // zoom.
    CSchematicControlArea* controls = sink->WndArea(Gdiplus::RectF{1, 2, 3, 4}, 6.0f);
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(controls->GetRect().X, 8.0f);
    EXPECT_EQ(controls->GetRect().Y, 16.0f);
    EXPECT_EQ(controls->GetRect().Width, 24.0f);
    EXPECT_EQ(controls->GetRect().Height, 32.0f);
    EXPECT_EQ(controls->GetZoom(), 6.0f);
    ASSERT_NE(controls->GetParent(), nullptr);
    EXPECT_EQ(controls->GetParent()->GetWnd(), window->GetWnd());
}

TEST_F(ViewWindow, DrawsTheChainAtEightPixelsAGridUnit) {
    CInst* fill = bench.Create(218);
    // The View output now feeds both the sink and this component. It has to be linked and fed
    // before Show, because the paint that the probe reads happens there.
    bench.Join(window, 0, fill, 0);
    bench.Feed(fill, 1, ConnectorType::Area)->area = Gdiplus::RectF{1, 1, 2, 2};
    bench.Feed(fill, 2, ConnectorType::Colour)->colour = 0xFFFF0000;
    Show(40, 40);
    ASSERT_NE(window->Window().Surface(), nullptr);
    const PixelProbe probe(*window->Window().Surface());
    // The area from 1, 1 with size 2, 2 covers pixels 8 up to but not including 24, since (1 + 2)
    // * 8 = 24. No pixel in that square may differ from the opaque red.
    EXPECT_EQ(probe.CountOther(0xFFFF0000, 8, 8, 24, 24), 0);
    // Pixel 7 is the last one before the fill and 24 the first one after it, so a fill that is one
    // pixel off or has soft edges fails here. 0 and 39 are the corners of the 40 pixel client.
    for (const auto& [x, y] : {std::pair{7, 7}, {24, 24}, {7, 16}, {16, 24}, {0, 0}, {39, 39}})
        EXPECT_EQ(probe.At(x, y), 0xFFFFFFFFu) << x << ", " << y;
}

TEST_F(ViewWindow, PopupMenuCommandsReachTheReceiverOnce) {
    struct Receiver : ITrackPopupMenu {
        std::vector<int> seen;
        void OnMenuCommand(int index) override { seen.push_back(index); }
    };
    Show(400, 300);
    CSchematicControlArea* controls = sink->WndArea(Gdiplus::RectF{0, 0, 4, 4}, 8.0f);
    ASSERT_NE(controls, nullptr);
    HMENU menu = CreatePopupMenu();
    // The receiver gets the item's id less 64000, not its place in the menu: the second item has
    // id 64003 and arrives as 3.
    AppendMenuA(menu, MF_STRING, 64000, "first");
    AppendMenuA(menu, MF_STRING, 64003, "second");
    Receiver receiver;
    // Queued before the menu exists, so that the click runs from the run loop once the menu is up.
    GuiRunLoop().Post([&] { ClickMenuItem(backend, 0, 1); });
    EXPECT_TRUE(controls->GetParent()->ShowPopupMenu(&receiver, POINT{20, 20}, menu));
    // Runs whatever is still queued, so a command delivered twice would show as a second entry in
    // the list.
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(receiver.seen, std::vector<int>{3});
    // A receiver gone before its command arrives is not called.
    {
        // This receiver lives just as long as the block. Its command may still be queued when the
        // block ends, and running the queue afterwards must not reach the dead object.
        Receiver gone;
        GuiRunLoop().Post([&] { ClickMenuItem(backend, 0, 0); });
        controls->GetParent()->ShowPopupMenu(&gone, POINT{20, 20}, menu);
    }
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(receiver.seen, std::vector<int>{3});
    // The menu belongs to the test and serves both popups, so it is destroyed after the last
    // command has been handled.
    DestroyMenu(menu);
}

}  // namespace

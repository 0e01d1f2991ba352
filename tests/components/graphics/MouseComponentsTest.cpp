// Mouse components fed through a panel stand-in: buttons, moves, hover, the
// wheel, capture, the drags (with the screen cursor of the headless window
// backend) and file drops.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstMouse.h"
#include "components/graphics/InstMouseDrag.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/CursorServices.h"
#include "platform/win/WindowBackend.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/graphics/MouseDoubles.h"

namespace {

using namespace ConnectorType;
using Kind = GuiMouseEvent::Kind;

class MouseComponents : public ::testing::Test {
protected:
    void SetUp() override {
        SetWindowBackend(&headless);
        // The count is process-wide state, so the starting value is remembered instead of assuming
        // zero.
        displayCount = CursorDisplayCount();
    }
    void TearDown() override {
        EXPECT_EQ(CursorDisplayCount(), displayCount) << "a drag left the cursor hidden";
        // TearDown runs before the fixture's members are destroyed, so the global pointer does not
        // outlive the backend it points to.
        SetWindowBackend(nullptr);
    }

    PanelDouble* Panel() { return new PanelDouble(&bench.Engine(), &bench.Root()); }
    // The component under a panel of its own, as a front panel feeds it.
    PanelDouble* Under(CInst* component) {
        PanelDouble* panel = Panel();
        bench.Join(panel, 0, component, 0);
        return panel;
    }
    // Moving the pointer this way is itself recorded as a warp, which the tests that count warps
    // have to allow for.
    void PointerAt(int x, int y) { headless.WarpPointer(x, y); }

    // Declared before the bench and therefore destroyed after it.
    HeadlessWindowBackend headless;
    ComponentBench bench;
    int displayCount = 0;
};

// ---------------------------------------------------------------------------
// Buttons, moves, hover, wheel.

TEST_F(MouseComponents, EachButtonAnswersOnlyItsOwnKind) {
    const struct {
        int id;
        int kind;
    } buttons[] = {{89, Kind::kLeftDown}, {213, Kind::kLeftUp}, {209, Kind::kRightDown}, {333, Kind::kRightUp}, {334, Kind::kLeftDoubleClick}, {335, Kind::kRightDoubleClick}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.id);
        CInst* button = bench.Create(b.id);
        ASSERT_NE(button, nullptr);
        PanelDouble* panel = Under(button);
        TriggerRecorder* watch = bench.Watch(button, {0, 1, 2});
        // The walk relies on the kinds being consecutive numbers from kLeftDown to kFileDrop. The
        // two captured kinds are left out here and sent by the capture and drag tests.
        for (int kind = Kind::kLeftDown; kind <= Kind::kFileDrop; ++kind) {
            if (kind == Kind::kLeftUpCaptured || kind == Kind::kMoveCaptured || kind == b.kind)
                continue;
            EXPECT_FALSE(panel->Send(kind, 1, 2).handled) << kind;
        }
        EXPECT_TRUE(watch->arrivals.empty());
        // A fraction and a negative value show that the position reaches the outputs neither
        // rounded nor clamped. The x and y triggers come before the button's own trigger on output
        // 2.
        EXPECT_TRUE(panel->Send(b.kind, 3.5f, -2).handled);
        EXPECT_EQ(watch->Pins(), (std::vector<int>{0, 1, 2}));
        EXPECT_FLOAT_EQ(bench.PullFloat(button, 0), 3.5f);
        EXPECT_FLOAT_EQ(bench.PullFloat(button, 1), -2.0f);
    }
}

TEST_F(MouseComponents, ADoubleClickGivesTheDownComponentItsTriggerFirst) {
    CInst* down = bench.Create(89);
    CInst* doubleClick = bench.Create(334);
    PanelDouble* panel = Panel();
    bench.Join(panel, 0, down, 0);
    // Linked last, the double-click component is offered the press first and has to let it pass,
    // or the down component would get nothing.
    bench.Join(panel, 0, doubleClick, 0);
    std::vector<std::string> order;
    TriggerRecorder* downWatch = bench.Watch(down, {2});
    TriggerRecorder* doubleWatch = bench.Watch(doubleClick, {2});
    downWatch->onArrival = [&](uint32_t, int) { order.push_back("down"); };
    doubleWatch->onArrival = [&](uint32_t, int) { order.push_back("double"); };
    panel->Send(Kind::kLeftDown, 1, 1);
    panel->Send(Kind::kLeftDoubleClick, 1, 1);
    // Exactly two entries: the double click does not fire the down component a second time.
    EXPECT_EQ(order, (std::vector<std::string>{"down", "double"}));
}

TEST_F(MouseComponents, MoveFollowsBothMoveKindsAndLeavesThemUnhandled) {
    CInst* move = bench.Create(222);
    MouseSink* after = new MouseSink(&bench.Root());
    PanelDouble* panel = Panel();
    bench.Join(panel, 0, after, 0);  // links are offered last first
    bench.Join(panel, 0, move, 0);
    TriggerRecorder* watch = bench.Watch(move, {0, 1});
    // Inputs are whole numbers cut toward zero: 2.75 gives 2 and -3.5 gives -3, where rounding
    // down would give -4. The record stays unhandled, so the sink linked before the move component
    // still receives it.
    EXPECT_FALSE(panel->Send(Kind::kMove, 2.75f, -3.5f).handled);
    EXPECT_EQ(watch->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(bench.PullInt(move, 0), 2);
    EXPECT_EQ(bench.PullInt(move, 1), -3);
    EXPECT_EQ(after->seen.size(), 1u);
    panel->Send(Kind::kLeftDown, 9, 9);
    EXPECT_EQ(watch->arrivals.size(), 2u);
}

TEST_F(MouseComponents, HoverSwitchesOnInsideAndOffWhenThePointerLeavesTheWindow) {
    for (int id : {225, 499}) {
        SCOPED_TRACE(id);
        CInst* over = bench.Create(id);
        PanelDouble* panel = Under(over);
        TriggerRecorder* watch = bench.Watch(over, {0});
        panel->Send(Kind::kMove, 5, 5);
        EXPECT_TRUE(watch->arrivals.empty()) << "no area: no change";
        // From here on the 10 x 10 area exists, so the same move to 5, 5 that changed nothing
        // before now switches the flag on.
        bench.Feed(over, 1, Area)->area = Gdiplus::RectF{0, 0, 10, 10};
        panel->Send(Kind::kMove, 5, 5);
        EXPECT_TRUE(bench.PullBoolean(over, 0));
        panel->Send(Kind::kMove, 6, 6);
        // A second move inside sends no new trigger; the output fires on a change of the flag, not
        // on each move.
        EXPECT_EQ(watch->arrivals.size(), 1u);
        panel->Send(Kind::kLeftDown, 50, 50);
        EXPECT_TRUE(bench.PullBoolean(over, 0)) << "only moves change the flag";
        // Both coordinates are -124.875, well outside the area, so the flag falls and the second
        // trigger arrives.
        panel->Send(Kind::kMove, -999.0f / 8, -999.0f / 8);
        EXPECT_FALSE(bench.PullBoolean(over, 0));
        EXPECT_EQ(watch->arrivals.size(), 2u);
    }
}

TEST_F(MouseComponents, OneWheelNotchIsOneAndHandled) {
    CInst* wheel = bench.Create(1111);
    PanelDouble* panel = Under(wheel);
    // The record carries notches (the window's delta / 120).
    EXPECT_TRUE(panel->Send(Kind::kWheel, 0, 0, 1.0f).handled);
    EXPECT_FLOAT_EQ(bench.PullFloat(wheel, 0), 1.0f);
    EXPECT_TRUE(panel->Send(Kind::kWheelCaptured, 0, 0, -3.0f).handled);
    EXPECT_EQ(bench.PullInt(wheel, 0), -3);
    EXPECT_TRUE(panel->Send(Kind::kWheel, 0, 0, -2.5f).handled);
    EXPECT_FLOAT_EQ(bench.PullFloat(wheel, 0), -2.5f);
    // The same wheel value read as an integer is cut toward zero, so -2.5 becomes -2 and not -3.
    EXPECT_EQ(bench.PullInt(wheel, 0), -2);
    // The kind decides, not the amount: a move that carries a wheel value of 1 is ignored.
    EXPECT_FALSE(panel->Send(Kind::kMove, 0, 0, 1.0f).handled);
}

// ---------------------------------------------------------------------------
// Capture.

TEST_F(MouseComponents, CaptureActsOnTheFirstInputAnIdReachesAndRewritesPressedKinds) {
    auto* capture = bench.Create<CInstMouseCapture>(426);
    PanelDouble* panel = Under(capture);
    CInst* up = bench.Create(213);
    bench.Join(capture, 0, up, 0);
    TriggerRecorder* upWatch = bench.Watch(up, {2});
    BenchSource* trigger = bench.AddSource(Trigger);
    // One source feeds both the capture input (1) and the release input (2), so a single Fire
    // brings the same id to both.
    bench.Join(trigger, 0, capture, 1);
    bench.Join(trigger, 0, capture, 2);

    // One id reaching both inputs acts on the first only.
    trigger->Fire();
    EXPECT_EQ(panel->captures + panel->releases, 1);
    // Which input the id reached first depends on the link order. If it was the capture input, a
    // release with a fresh id brings the component back to the free state the next steps start
    // from.
    if (capture->IsCaptured())
        capture->L2R_TriggerId(bench.NewTriggerId(), 2);

    const uint32_t id = bench.NewTriggerId();
    capture->L2R_TriggerId(id, 1);
    // This release carries the id already used for the capture and is ignored, so the capture
    // holds.
    capture->L2R_TriggerId(id, 2);
    EXPECT_TRUE(capture->IsCaptured());
    EXPECT_EQ(bench.Engine().m_mouseCaptureInst, capture);

    // The link up is flagged now: a release outside every area arrives as a
    // plain release behind the capture.
    GuiMouseEvent release = panel->Send(Kind::kLeftUpCaptured, -50, -50);
    // The returned record shows the rewriting: a captured kind goes in and the plain kind comes
    // out. That is why the ordinary button-up component below the capture can answer it.
    EXPECT_EQ(release.kind, Kind::kLeftUp);
    EXPECT_EQ(upWatch->arrivals.size(), 1u);
    EXPECT_EQ(panel->Send(Kind::kMoveCaptured, 1, 1).kind, Kind::kMove);

    // A fresh id is needed for the release to count. Afterwards the engine must hold neither the
    // capture pointer nor a waiter.
    capture->L2R_TriggerId(bench.NewTriggerId(), 2);
    EXPECT_FALSE(capture->IsCaptured());
    EXPECT_EQ(bench.Engine().m_mouseCaptureInst, nullptr);
    EXPECT_TRUE(bench.Engine().m_mouseUpWaiters.empty());
}

TEST_F(MouseComponents, ACaptureDeletedWhileHeldLeavesTheEngine) {
    auto* capture = bench.Create<CInstMouseCapture>(426);
    Under(capture);
    capture->L2R_TriggerId(bench.NewTriggerId(), 1);
    // The engine refers to the holder by pointer, so deletion has to clear both the capture and
    // the waiter list.
    bench.Delete(capture);
    EXPECT_EQ(bench.Engine().m_mouseCaptureInst, nullptr);
    EXPECT_TRUE(bench.Engine().m_mouseUpWaiters.empty());
}

// ---------------------------------------------------------------------------
// Drags.

struct AcuRig {
    CInst* drag;
    PanelDouble* panel;
    // Sources for inputs 1 to 5 in this order. They are kept so that a test can change a value
    // while a drag is running.
    BenchSource *minimum, *maximum, *scale, *set, *mode;
};

// Wires the value drags 110 (x) and 108 (y), which share one input layout: minimum, maximum,
// scale, set value and cursor mode. Output 0 is the value and output 4 tells whether a drag is
// running.
class AcuDrags : public MouseComponents {
protected:
    AcuRig Acu(int id, float minimum, float maximum, float scale, int mode = 0) {
        AcuRig rig;
        rig.drag = bench.Create(id);
        rig.panel = Under(rig.drag);
        rig.minimum = bench.Feed(rig.drag, 1, Float);
        rig.maximum = bench.Feed(rig.drag, 2, Float);
        rig.scale = bench.Feed(rig.drag, 3, Float);
        rig.set = bench.Feed(rig.drag, 4, Float);
        rig.mode = bench.Feed(rig.drag, 5, Int);
        rig.minimum->floatValue = minimum;
        rig.maximum->floatValue = maximum;
        rig.scale->floatValue = scale;
        rig.mode->intValue = mode;
        return rig;
    }
    float Value(const AcuRig& rig) { return bench.PullFloat(rig.drag, 0); }
    void Set(AcuRig& rig, float value) {
        // The source must hold the value before the trigger on input 4 makes the component take
        // it. Each call uses a new id, so repeated sets are not taken for the same trigger.
        rig.set->floatValue = value;
        rig.drag->L2R_TriggerId(bench.NewTriggerId(), 4);
    }
};

TEST_F(AcuDrags, EachStepRecomputesFromTheStartPoint) {
    // x for AcuX, y for AcuY: the same walk on either axis.
    for (int id : {110, 108}) {
        SCOPED_TRACE(id);
        AcuRig rig = Acu(id, 0, 1, 0.01f);
        Set(rig, 0.2f);
        // Puts the distance on the axis the component follows and leaves the other at zero.
        const auto at = [&](float units) { return id == 110 ? std::pair{units, 0.0f} : std::pair{0.0f, units}; };
        const auto send = [&](int kind, float units) {
            const auto [x, y] = at(units);
            return rig.panel->Send(kind, x, y);
        };
        EXPECT_TRUE(send(Kind::kLeftDown, 0).handled);
        EXPECT_TRUE(bench.PullBoolean(rig.drag, 4));
        EXPECT_EQ(rig.panel->captures, 1);
        // The value is the start value plus distance times scale: 0.2 + 50 * 0.01 = 0.7.
        send(Kind::kMoveCaptured, 50);
        EXPECT_NEAR(Value(rig), 0.7f, 1e-6);
        send(Kind::kMoveCaptured, 150);
        EXPECT_FLOAT_EQ(Value(rig), 1.0f);
        // At 150 the sum was 1.7, clamped to 1. Going back to 120 gives 1.4, still clamped. Had
        // the steps been added to the clamped value, this would show 1 - 0.3 = 0.7.
        send(Kind::kMoveCaptured, 120);
        EXPECT_FLOAT_EQ(Value(rig), 1.0f);
        send(Kind::kMoveCaptured, 80);
        EXPECT_FLOAT_EQ(Value(rig), 1.0f);
        // At 80 the sum is exactly 1.0, so 79 is the first position to fall below the maximum,
        // with 0.99.
        send(Kind::kMoveCaptured, 79);
        EXPECT_LT(Value(rig), 1.0f);
        EXPECT_TRUE(send(Kind::kLeftUpCaptured, 79).handled);
        EXPECT_FALSE(bench.PullBoolean(rig.drag, 4));
        EXPECT_EQ(rig.panel->releases, 1);
        EXPECT_TRUE(bench.Engine().m_mouseUpWaiters.empty());
    }
}

TEST_F(AcuDrags, TriggersComeInTheirOrderAndTheDraggingOutputUsesTheEventId) {
    AcuRig rig = Acu(110, 0, 1, 0.01f);
    TriggerRecorder* watch = bench.Watch(rig.drag, {0, 1, 2, 3, 4});
    rig.panel->Send(Kind::kLeftDown, 0, 0);
    EXPECT_EQ(watch->Pins(), (std::vector<int>{4}));
    watch->Clear();
    // Each recording is cleared so that the next one shows a single event: the press raises just
    // the dragging output 4, and a move fires 1, 0 and 2.
    rig.panel->Send(Kind::kMoveCaptured, 10, 0);
    EXPECT_EQ(watch->Pins(), (std::vector<int>{1, 0, 2}));
    watch->Clear();
    rig.panel->Send(Kind::kLeftUpCaptured, 10, 0);
    // The release first makes a last step like a move, then fires output 3, and lowers the
    // dragging flag last.
    EXPECT_EQ(watch->Pins(), (std::vector<int>{1, 0, 2, 3, 4}));
}

TEST_F(AcuDrags, ScaleChangesLimitsAndSetsDuringADrag) {
    {
        SCOPED_TRACE("scale changed mid-drag continues from the value");
        AcuRig rig = Acu(110, -100, 100, 0.1f);
        rig.panel->Send(Kind::kLeftDown, 0, 0);
        rig.panel->Send(Kind::kMoveCaptured, 10, 0);
        EXPECT_FLOAT_EQ(Value(rig), 1.0f);
        rig.scale->floatValue = 1.0f;
        // The changed scale makes the current value 1.0 the new base, but the distance is still
        // counted from the start point: 1 + 11 * 1 = 12, not 1 + 1 = 2.
        rig.panel->Send(Kind::kMoveCaptured, 11, 0);
        EXPECT_FLOAT_EQ(Value(rig), 1.0f + 11.0f);
        rig.panel->Send(Kind::kLeftUpCaptured, 11, 0);
    }
    {
        SCOPED_TRACE("minimum above maximum");
        AcuRig rig = Acu(110, 5, 2, 1.0f);
        rig.panel->Send(Kind::kLeftDown, 0, 0);
        // With crossed limits the minimum wins at every position, as if the maximum were applied
        // first: 3 is cut to 2 and then raised to 5.
        for (float x : {-10.0f, 0.0f, 3.0f, 50.0f}) {
            rig.panel->Send(Kind::kMoveCaptured, x, 0);
            EXPECT_FLOAT_EQ(Value(rig), 5.0f);
        }
        rig.panel->Send(Kind::kLeftUpCaptured, 0, 0);
    }
    {
        SCOPED_TRACE("a set during a drag shows at once; the drag keeps its base");
        AcuRig rig = Acu(110, 0, 10, 1.0f);
        rig.panel->Send(Kind::kLeftDown, 0, 0);
        rig.panel->Send(Kind::kMoveCaptured, 2, 0);
        Set(rig, 7.0f);
        EXPECT_FLOAT_EQ(Value(rig), 7.0f);
        // The base is still 0, so position 3 gives 3; continuing from the set value 7 would give
        // 8.
        rig.panel->Send(Kind::kMoveCaptured, 3, 0);
        EXPECT_FLOAT_EQ(Value(rig), 3.0f);
        rig.panel->Send(Kind::kLeftUpCaptured, 3, 0);
        Set(rig, 40.0f);
        EXPECT_FLOAT_EQ(Value(rig), 10.0f) << "a set is clamped";
    }
}

TEST_F(AcuDrags, CursorModeOneSnapsBackAtTheWorkAreaEdgesWithoutAJump) {
    headless.workArea = WindowBounds{0, 0, 800, 600};
    const struct {
        const char* name;
        int id;
        // In the "-5" rows the pointer stops at 796 of 800 and 596 of 600, a few pixels short of
        // the edge, and must snap all the same.
        int x, y;  // where the pointer reaches
    } edges[] = {{"x left", 110, 0, 300}, {"x right-5", 110, 796, 300}, {"y top", 108, 400, 0}, {"y bottom-5", 108, 400, 596}, {"xy left", 111, -20, 300}, {"xy bottom", 111, 400, 900}};
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.name);
        CInst* drag = bench.Create(edge.id);
        PanelDouble* panel = Under(drag);
        // The two-axis drag has the four values twice, on inputs 1 to 4 and 5 to 8, which moves
        // its mode to input 9.
        const int modeInput = edge.id == 111 ? 9 : 5;
        // The remainder by 4 picks the role on either axis: 2 is a maximum (1000), 3 is a scale
        // (1), and minimum and set value stay 0.
        for (int input = 1; input < modeInput; ++input)
            bench.Feed(drag, input, Float)->floatValue = (input % 4 == 2) ? 1000.0f : (input % 4 == 3 ? 1.0f : 0.0f);
        bench.Feed(drag, modeInput, Int)->intValue = 1;
        PointerAt(400, 300);
        const size_t warpsBefore = headless.Warps().size();
        panel->Send(Kind::kLeftDown, 0, 0);
        EXPECT_TRUE(headless.CursorHidden());
        PointerAt(410, 310);
        panel->Send(Kind::kMoveCaptured, 10, 10);
        // The one extra warp is the test's own PointerAt call, so the drag itself has added none.
        EXPECT_EQ(headless.Warps().size(), warpsBefore + 1) << "no snap away from the edges";
        PointerAt(edge.x, edge.y);
        panel->Send(Kind::kMoveCaptured, 20, 20);
        // At an edge the pointer goes back to where the press found it.
        EXPECT_EQ(headless.Warps().back(), (std::pair<int, int>{400, 300}));
        const float atSnap = bench.PullFloat(drag, 0);
        // The step that triggers the snap still counts: 20 units at scale 1 give 20.
        EXPECT_FLOAT_EQ(atSnap, 20.0f);
        // The next record reports the start point again: the value stays.
        panel->Send(Kind::kMoveCaptured, 0, 0);
        // The drag has to take 20 as its new base at the snap, otherwise a record at distance 0
        // would throw the value back to 0.
        EXPECT_FLOAT_EQ(bench.PullFloat(drag, 0), atSnap);
        panel->Send(Kind::kLeftUpCaptured, 0, 0);
        EXPECT_FALSE(headless.CursorHidden());
        EXPECT_EQ(headless.Warps().back(), (std::pair<int, int>{400, 300}));
    }
}

TEST_F(AcuDrags, CursorModeTwoHidesWithoutSnapping) {
    headless.workArea = WindowBounds{0, 0, 800, 600};
    AcuRig rig = Acu(110, 0, 100, 1.0f, 2);
    PointerAt(400, 300);
    rig.panel->Send(Kind::kLeftDown, 0, 0);
    EXPECT_EQ(CursorDisplayCount(), displayCount - 1);
    // The pointer stands on the left edge, where mode 1 would snap.
    PointerAt(0, 300);
    rig.panel->Send(Kind::kMoveCaptured, 30, 0);
    PointerAt(200, 200);
    // Counted after the test's last own pointer move, so any further warp would come from the
    // release.
    const size_t warps = headless.Warps().size();
    rig.panel->Send(Kind::kLeftUpCaptured, 30, 0);
    EXPECT_EQ(headless.Warps().size(), warps) << "shown where the user left it";
    EXPECT_FALSE(headless.CursorHidden());
    EXPECT_EQ(CursorDisplayCount(), displayCount);
}

// A drag cut short must give the cursor back and leave the engine's list.
TEST_F(AcuDrags, ADragDeletedUnpluggedOrClosedMidDragShowsTheCursorAgain) {
    for (const char* how : {"deleted", "unplugged", "closing"}) {
        SCOPED_TRACE(how);
        // Mode 1 is used because it hides the cursor, so there is something to give back.
        AcuRig rig = Acu(110, 0, 1, 0.01f, 1);
        rig.panel->Send(Kind::kLeftDown, 0, 0);
        ASSERT_TRUE(headless.CursorHidden());
        ASSERT_EQ(bench.Engine().m_mouseUpWaiters.size(), 1u);
        if (std::string(how) == "deleted") {
            bench.Delete(rig.drag);
        } else if (std::string(how) == "unplugged") {
            rig.drag->Unplug();
        } else {
            dynamic_cast<IAboutToCloseListener*>(rig.drag)->OnAboutToClose();
        }
        EXPECT_FALSE(headless.CursorHidden());
        EXPECT_EQ(CursorDisplayCount(), displayCount);
        // The waiter must be gone in each of the three cases; after a deletion the entry would
        // point to freed memory.
        EXPECT_TRUE(bench.Engine().m_mouseUpWaiters.empty());
        EXPECT_EQ(bench.Engine().m_mouseCaptureInst, nullptr);
        if (std::string(how) == "unplugged")
            rig.drag->Replug();
        // With the list already empty this must find no waiter to call, not even the drag deleted
        // above.
        bench.Engine().ReleaseMouseWaiters();
    }
}

TEST_F(AcuDrags, TheValuesAreStoredAndTheXYSetInputsKeepTheirOwnIds) {
    AcuRig rig = Acu(110, 0, 1, 0.01f);
    Set(rig, 0.25f);
    // The copy has no sources linked, so 0.25 can only come from the stored data.
    auto* copy = bench.RoundTrip(rig.drag, 0);
    EXPECT_FLOAT_EQ(bench.PullFloat(copy, 0), 0.25f);

    CInst* xy = bench.Create(111);
    for (int input = 1; input <= 8; ++input)
        bench.Feed(xy, input, Float)->floatValue = input % 4 == 2 ? 10.0f : 3.0f;
    TriggerRecorder* watch = bench.Watch(xy, {0, 1, 3});
    const uint32_t id = bench.NewTriggerId();
    // One id reaches both set inputs and each acts on it, because each remembers its own last id.
    // The repeat on input 8 is ignored, which leaves four arrivals, not six.
    xy->L2R_TriggerId(id, 4);
    xy->L2R_TriggerId(id, 8);
    xy->L2R_TriggerId(id, 8);
    // The recorder numbers arrivals by their place in the watched list, so 2 here stands for
    // output 3.
    EXPECT_EQ(watch->Pins(), (std::vector<int>{0, 2, 1, 2})) << "x, after, y, after";
    auto* xyCopy = bench.RoundTrip(xy, 0);
    EXPECT_FLOAT_EQ(bench.PullFloat(xyCopy, 1), 3.0f);
}

TEST_F(MouseComponents, ThePositionDragCapturesAndTheAbsoluteOneOnlyFollows) {
    auto* drag = bench.Create<CInstMouseDrag>(55);
    PanelDouble* panel = Under(drag);
    TriggerRecorder* watch = bench.Watch(drag, {0, 1, 2, 3});
    EXPECT_TRUE(panel->Send(Kind::kLeftDown, 1, 2).handled);
    // A press reports the position, the dragging flag on output 2 and then output 3. The moves
    // below leave output 2 out, since the flag does not change.
    EXPECT_EQ(watch->Pins(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(bench.PullBoolean(drag, 2));
    watch->Clear();
    panel->Send(Kind::kMoveCaptured, 4, 5);
    EXPECT_EQ(watch->Pins(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(bench.PullInt(drag, 1), 5);
    panel->Send(Kind::kLeftUpCaptured, 4, 5);
    EXPECT_FALSE(bench.PullBoolean(drag, 2));
    EXPECT_EQ(panel->releases, 1);

    CInst* absolute = bench.Create(102);
    PanelDouble* absPanel = Under(absolute);
    // The absolute drag does not handle the press and asks for no capture, so the captured move
    // that follows does not get through to it.
    EXPECT_FALSE(absPanel->Send(Kind::kLeftDown, 0, 0).handled);
    EXPECT_EQ(absPanel->captures, 0);
    absPanel->Send(Kind::kMoveCaptured, 3, 3);
    EXPECT_FLOAT_EQ(bench.PullFloat(absolute, 0), 0.0f) << "an unflagged link holds back pressed moves";
}

// ---------------------------------------------------------------------------
// File drops.

class FileDrops : public MouseComponents {
protected:
    CInst* Drop(const char* filter, int limit) {
        CInst* drop = bench.Create(662);
        // The member follows the latest drop, so Send in the tests reaches the component created
        // last.
        panel = Under(drop);
        bench.Feed(drop, 1, Area)->area = Gdiplus::RectF{0, 0, 10, 10};
        bench.Feed(drop, 2, String)->stringValue = filter;
        bench.Feed(drop, 3, Int)->intValue = limit;
        return drop;
    }
    std::vector<std::string> Files(CInst* drop) {
        std::vector<std::string> files;
        // A null list counts as no files.
        if (std::vector<CString>* list = bench.PullStringArray(drop, 0))
            for (const CString& file : *list)
                files.push_back(file.GetString());
        return files;
    }
    PanelDouble* panel = nullptr;
};

TEST_F(FileDrops, TheFilterAndTheLimitChooseTheFiles) {
    // The capital extension checks that case is ignored, and the last name has no extension to
    // match.
    const std::vector<std::string> dropped{"/d/A.WAV", "/d/b.txt", "/d/c.aif", "/d/noext"};
    const struct {
        const char* filter;
        int limit;
        std::vector<std::string> expected;
    } cases[] = {
        {"wav, aif", 0, {"/d/A.WAV"}},
        {"wav, aif", 5, {"/d/A.WAV", "/d/c.aif"}},
        {" *.WAV ;\r\n<aif>", 5, {"/d/A.WAV", "/d/c.aif"}},
        {"", 9, {"/d/A.WAV", "/d/b.txt", "/d/c.aif", "/d/noext"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        CInst* drop = Drop(c.filter, c.limit);
        EXPECT_TRUE(panel->Send(Kind::kFileDragOver, 5, 5, 0, dropped).handled);
        EXPECT_TRUE(bench.PullBoolean(drop, 3));
        // The list can already be read while the files hover, before the drop.
        EXPECT_EQ(Files(drop), c.expected);
        TriggerRecorder* dropped_ = bench.Watch(drop, {4});
        EXPECT_TRUE(panel->Send(Kind::kFileDrop, 6, 7, 0, dropped).handled);
        EXPECT_EQ(dropped_->arrivals.size(), 1u);
        EXPECT_FALSE(bench.PullBoolean(drop, 3));
        // Output 2 is the y of the drop point, 7, and no longer that of the hover at 5.
        EXPECT_FLOAT_EQ(bench.PullFloat(drop, 2), 7.0f);
    }
}

TEST_F(FileDrops, RejectedFilesLeaveTheDropUnofferedAndLeaveCountsAsOutside) {
    CInst* drop = Drop("wav", 1);
    TriggerRecorder* hover = bench.Watch(drop, {3});
    // An unhandled hover leaves the flag untouched and sends no trigger.
    EXPECT_FALSE(panel->Send(Kind::kFileDragOver, 5, 5, 0, {"/x/a.txt"}).handled);
    EXPECT_FALSE(bench.PullBoolean(drop, 3));
    EXPECT_TRUE(hover->arrivals.empty());

    EXPECT_TRUE(panel->Send(Kind::kFileDragOver, 5, 5, 0, {"/x/a.wav"}).handled);
    EXPECT_TRUE(bench.PullBoolean(drop, 3));
    // The leave record still carries a point inside the area, yet the flag must fall: the kind
    // outweighs the position.
    EXPECT_TRUE(panel->Send(Kind::kFileDragLeave, 5, 5).handled);
    EXPECT_FALSE(bench.PullBoolean(drop, 3));
    // One trigger for switching on and one for switching off.
    EXPECT_EQ(hover->arrivals.size(), 2u);
    EXPECT_FALSE(panel->Send(Kind::kFileDragOver, 50, 5, 0, {"/x/a.wav"}).handled) << "outside the area";
}

}  // namespace

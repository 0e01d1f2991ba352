// Mouse gestures in the authoring view, driven by injected events on the
// headless backend with the manual clock: each finished gesture is one
// recorded edit whose undo gives the loaded bytes back and whose redo gives
// the edited bytes; a gesture cut off by focus loss leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/SchematicIO.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/Action.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "support/ProcessState.h"

namespace {

using Bytes = std::vector<uint8_t>;

class GesturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        RunMode.store(0);
        GetPreferences().m_enableAutoLink = false;
        SetWindowBackend(&m_backend);
        Bytes bytes;
        {
            CInstCustom built(0, &synth, synth.GetTopModule(), 0, 0);
            built.SetLabel("root");
            a = Add(built, 11, 10, 10, "a");
            b = Add(built, 11, 40, 10, "b");
            c = Add(built, 99, 40, 40, "c");
            Add(built, 134, 70, 40, "m");
            d = Add(built, 11, 10, 40, "d");
            built.LinkInsts(a, b, 0, 0);
            built.LinkInsts(d, b, 0, 0);
            bytes = SaveSchematicBytes(built);
        }
        root = LoadRootModuleFromBytes(bytes, &synth).release();
        synth.GetTopModule()->GetContents().AddInst(root);
        synth.m_rootModule = root;
        synth.m_viewedModule = root;
        a = Find("a");
        b = Find("b");
        c = Find("c");
        d = Find("d");
        m = Find("m");
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&synth);
        synth.m_schematicWindow = window.get();
        ASSERT_TRUE(window->CreateEx(0, "gestures", CSchematicWnd::kChildVisibleStyle, 0, 0, 640, 480, 0x7e570004));
        loaded = Save();
    }
    void TearDown() override {
        window.reset();
        synth.m_schematicWindow = nullptr;
        SetWindowBackend(nullptr);
        GetPreferences() = Preferences();
        ResetProcessState();
    }

    static CInst* Add(CInstCustom& module, short id, short x, short y, const char* label) {
        CInst* component = CreateInstById(id, module.GetSynth(), &module, x, y);
        EXPECT_NE(component, nullptr) << id;
        component->SetLabel(label);
        module.GetContents().AddInst(component);
        return component;
    }
    CInst* Find(const char* label) {
        for (CInst* component : root->GetContents().m_insts)
            if (component->GetLabel() == CString(label))
                return component;
        ADD_FAILURE() << label;
        return nullptr;
    }

    Bytes Save() { return SaveSchematicBytes(*root); }
    float Zoom() { return window->GetModifier().GetZoom(); }
    // Client points: the middle of a component's body, and of a pin.
    POINT Body(CInst* component) {
        const Gdiplus::RectF r = CInstHandle(component).GetScaledGridRect(Zoom());
        return Client(Gdiplus::PointF{r.X + r.Width / 2, r.Y + r.Height / 2});
    }
    POINT Pin(CInst* component, int pin) {
        const Gdiplus::RectF r = CInstHandle(component).GetPinRect(pin, Zoom());
        return Client(Gdiplus::PointF{r.X + r.Width / 2, r.Y + r.Height / 2});
    }
    POINT Client(const Gdiplus::PointF& sheet) {
        const Gdiplus::PointF origin = window->GetModifier().GetViewOrigin();
        return POINT{static_cast<LONG>(std::lround(sheet.X - origin.X)),
                     static_cast<LONG>(std::lround(sheet.Y - origin.Y))};
    }
    static int Output(CInst* component) { return component->GetInputCount(); }
    // Where "c" is dragged to face "d": its input 0 level with d's output,
    // three grid steps right of d.
    POINT FacingD(POINT from) {
        const Gdiplus::RectF rd = CInstHandle(d).GetScaledGridRect(Zoom());
        const Gdiplus::RectF rc = CInstHandle(c).GetScaledGridRect(Zoom());
        const float out = CInstHandle(d).GetPinRect(Output(d), Zoom()).Y;
        const float in = CInstHandle(c).GetPinRect(0, Zoom()).Y;
        return POINT{from.x + static_cast<LONG>(rd.X + rd.Width + 3 * Zoom() - rc.X),
                     from.y + static_cast<LONG>(out - in)};
    }

    void Press(POINT p, unsigned flags = 0) { window->OnLButtonDown(MK_LBUTTON | flags, p.x, p.y); }
    void MoveTo(POINT p, unsigned flags = 0) { window->OnMouseMove(MK_LBUTTON | flags, p.x, p.y); }
    void Release(POINT p, unsigned flags = 0) { window->OnLButtonUp(flags, p.x, p.y); }
    // A drag in a few steps, as a hand makes it.
    void Drag(POINT from, POINT to, unsigned flags = 0) {
        Press(from, flags);
        for (int i = 1; i <= 4; ++i)
            MoveTo(POINT{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}, flags);
        Release(to, flags);
    }
    void Tick(uint32_t milliseconds) {
        m_manual.Advance(milliseconds);
        m_manual.Loop().RunPendingTasks();
    }
    // Back to the loaded schematic with an empty stack, nothing selected.
    void Reset() {
        while (window->CanUndo())
            window->UndoLast();
        ASSERT_EQ(Save(), loaded);
        window->GetUndoStack().Clear();
        window->GetModifier().ClearSelection(false);
    }
    size_t Done() { return window->GetUndoStack().DoneActions().size(); }
    // One recorded step: undo gives the loaded bytes, redo the edited ones.
    void ExpectOneStep(const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(window->m_dragMode, 0);
        ASSERT_EQ(Done(), 1u);
        const Bytes edited = Save();
        EXPECT_NE(edited, loaded);
        window->UndoLast();
        EXPECT_EQ(Save(), loaded);
        window->RedoLast();
        EXPECT_EQ(Save(), edited);
    }
    void ExpectNothingRecorded(const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(window->m_dragMode, 0);
        EXPECT_EQ(Done(), 0u);
        EXPECT_EQ(Save(), loaded);
    }
    static std::vector<CInst*> Sources(CInst* component, int input) {
        std::vector<CInst*> sources;
        for (CLink* link : component->m_inputs[static_cast<size_t>(input)]->m_links)
            sources.push_back(link->m_source->GetOwner());
        return sources;
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    CSynth synth;
    std::unique_ptr<CSchematicWnd> window;
    CInstCustom* root = nullptr;
    CInst* a = nullptr;
    CInst* b = nullptr;
    CInst* c = nullptr;
    CInst* d = nullptr;
    CInst* m = nullptr;
    Bytes loaded;
};

TEST_F(GesturesTest, MovingTheSelection) {
    struct Case {
        const char* name;
        int dx;
        int dy;
        // Expected grid position of "c"; -1: at the sheet's edge.
        int x;
        int y;
        bool recorded;
    };
    const Case cases[] = {
        {"AtThePressPoint", 0, 0, 40, 40, false},
        {"LessThanAGridStep", 5, -3, 40, 40, false},
        {"ThreeAndTwoSteps", 24, 16, 43, 42, true},
        {"FarLeftAndUp", -5000, -5000, -1, -1, true},
        {"FarRightAndDown", 9000, 9000, -2, -2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        const POINT from = Body(c);
        Drag(from, POINT{from.x + k.dx, from.y + k.dy});
        const float z = Zoom();
        const Gdiplus::RectF bounds = window->GetModifier().GetBounds({CInstHandle(c)}, false, true, false);
        if (k.x >= 0) {
            EXPECT_EQ(c->m_x, k.x);
            EXPECT_EQ(c->m_y, k.y);
        } else if (k.x == -1) {
            EXPECT_GE(bounds.X, 0.0f);
            EXPECT_LT(bounds.X, z);
            EXPECT_GE(bounds.Y, 0.0f);
            EXPECT_LT(bounds.Y, z);
        } else {
            EXPECT_LE(bounds.X + bounds.Width, 1024 * z);
            EXPECT_GT(bounds.X + bounds.Width, 1023 * z);
            EXPECT_LE(bounds.Y + bounds.Height, 1024 * z);
            EXPECT_GT(bounds.Y + bounds.Height, 1023 * z);
        }
        if (k.recorded)
            ExpectOneStep(k.name);
        else
            ExpectNothingRecorded(k.name);
    }
}

TEST_F(GesturesTest, DraggingFromAnOutputLinksOrPlaces) {
    // Onto a free input: a new link.
    Drag(Pin(a, Output(a)), Pin(c, 0));
    EXPECT_EQ(Sources(c, 0), std::vector<CInst*>{a});
    ExpectOneStep("link");
}

TEST_F(GesturesTest, ReleasesThatMakeNothing) {
    const POINT empty{static_cast<LONG>(300), static_cast<LONG>(300)};
    struct Case {
        const char* name;
        POINT to;
        unsigned flags;
    };
    // Onto empty sheet without Ctrl, onto an output, onto the same output.
    const Case cases[] = {
        {"EmptySheet", empty, 0u},
        {"AnOutput", Pin(d, Output(d)), 0u},
        {"ItsOwnOutput", Pin(a, Output(a)), 0u},
    };
    for (const Case& k : cases) {
        Reset();
        Drag(Pin(a, Output(a)), k.to, k.flags);
        ExpectNothingRecorded(k.name);
    }
}

TEST_F(GesturesTest, CtrlDropFromAnOutputPlacesALinkedReadout) {
    const size_t before = root->GetContents().m_insts.size();
    const POINT drop{300, 300};
    Drag(Pin(c, Output(c)), drop, MK_CONTROL);
    ASSERT_EQ(root->GetContents().m_insts.size(), before + 1);
    CInst* made = root->GetContents().m_insts.back();
    EXPECT_EQ(Sources(made, 0), std::vector<CInst*>{c});
    // Above the release point.
    EXPECT_LT(made->m_y * Zoom(), 300.0f);
    const Bytes edited = Save();
    window->UndoLast();
    window->UndoLast();
    EXPECT_EQ(Save(), loaded);
    window->RedoLast();
    window->RedoLast();
    EXPECT_EQ(Save(), edited);
}

TEST_F(GesturesTest, CtrlShiftDropAtTheRootPlacesNothing) {
    WindowInput shift;
    shift.kind = WindowInput::Kind::KeyDown;
    shift.virtualKey = VK_SHIFT;
    UpdateKeyState(shift);
    Drag(Pin(c, Output(c)), POINT{300, 300}, MK_CONTROL | MK_SHIFT);
    ResetKeyState();
    ExpectNothingRecorded("port at the root");
}

TEST_F(GesturesTest, PullingTheTopLinkOffAnInput) {
    ASSERT_EQ(Sources(b, 0), (std::vector<CInst*>{a, d}));
    // Into empty sheet: the top link goes.
    Drag(Pin(b, 0), POINT{300, 300});
    EXPECT_EQ(Sources(b, 0), std::vector<CInst*>{a});
    ExpectOneStep("deleted");
    // Back onto the same input: it becomes the first link.
    Reset();
    Drag(Pin(b, 0), POINT{Pin(b, 0).x, Pin(b, 0).y});
    EXPECT_EQ(Sources(b, 0), (std::vector<CInst*>{d, a}));
    ExpectOneStep("first");
}

// A link drag whose pressed component is taken out of the module meanwhile
// (by an edit elsewhere) ends at the next move as a release would, linking
// nothing.
TEST_F(GesturesTest, ALinkDragEndsWhenThePressedComponentGoesAway) {
    const Bytes before = Save();
    Press(Pin(a, Output(a)));
    MoveTo(POINT{Pin(a, Output(a)).x + 20, Pin(a, Output(a)).y});
    ASSERT_EQ(window->m_dragMode, 3);
    root->GetContents().RemoveInst(a);
    MoveTo(Pin(c, 0));
    EXPECT_EQ(window->m_dragMode, 0) << "ended without a release";
    root->GetContents().ReinsertInst(a);
    Release(Pin(c, 0));
    ExpectNothingRecorded("a drag from a component that went away");
    EXPECT_EQ(Save(), before);
}

TEST_F(GesturesTest, RubberBands) {
    const Gdiplus::RectF ra = CInstHandle(a).GetScaledGridRect(Zoom());
    const Gdiplus::RectF rd = CInstHandle(d).GetScaledGridRect(Zoom());
    // A band over the left column, cutting "d" in half.
    const POINT topLeft = Client({ra.X - 2 * Zoom(), ra.Y - 4 * Zoom()});
    const POINT cut = Client({ra.X + ra.Width + 2 * Zoom(), rd.Y + rd.Height / 2});
    Drag(topLeft, cut);
    EXPECT_EQ(window->GetModifier().GetSelection(), std::vector<CInstHandle>{CInstHandle(a)});
    Drag(cut, topLeft);
    EXPECT_EQ(window->GetModifier().GetSelection(), (std::vector<CInstHandle>{CInstHandle(a), CInstHandle(d)}));
    ExpectNothingRecorded("bands");
}

// Only the left Alt pans; the side's key state lasts from the key's press
// to the pointer's.
TEST_F(GesturesTest, ALeftAltPressPans) {
    const Gdiplus::RectF ra = CInstHandle(a).GetScaledGridRect(Zoom());
    const POINT empty = Client({ra.X - 2 * Zoom(), ra.Y - 4 * Zoom()});
    for (const unsigned side : {VK_LMENU, VK_RMENU}) {
        SCOPED_TRACE(side);
        WindowInput alt;
        alt.kind = WindowInput::Kind::KeyDown;
        alt.virtualKey = VK_MENU;
        alt.sidedKey = side;
        UpdateKeyState(alt);
        WindowInput press;
        press.kind = WindowInput::Kind::ButtonDown;
        press.button = 1;
        press.modifiers = kInputAlt;
        UpdateKeyState(press);
        Press(empty);
        EXPECT_EQ(window->m_dragMode == 1, side == VK_LMENU);
        Release(empty);
        ResetKeyState();
    }
    ExpectNothingRecorded("panning");
}

TEST_F(GesturesTest, ResizingStopsAtTwoByTwo) {
    Press(Body(m));
    Release(Body(m));
    ASSERT_TRUE(CInstHandle(m).IsResizable());
    const Gdiplus::RectF r = CInstHandle(m).GetScaledGridRect(Zoom());
    const POINT grip = Client({r.X + r.Width - Zoom() / 2, r.Y + r.Height - Zoom() / 2});
    Drag(grip, POINT{grip.x - 400, grip.y - 400});
    // The component may refuse sizes of its own; never below 2 x 2.
    EXPECT_GE(CInstHandle(m).GetGridRect().width, 2);
    EXPECT_GE(CInstHandle(m).GetGridRect().height, 2);
    EXPECT_EQ(Done(), Save() == loaded ? 0u : 1u);
    Reset();
    Press(Body(m));
    Release(Body(m));
    const GridRect before = CInstHandle(m).GetGridRect();
    Drag(grip, POINT{grip.x + 24, grip.y + 16});
    EXPECT_EQ(CInstHandle(m).GetGridRect().width, before.width + 3);
    ExpectOneStep("grow");
}

// A value box's grip is its bottom-right grid square, inside what a press hits.
TEST_F(GesturesTest, AValueBoxResizesByItsGrip) {
    Press(Body(a));
    Release(Body(a));
    const GridRect before = CInstHandle(a).GetGridRect();
    const Gdiplus::RectF r = CInstHandle(a).GetScaledGridRect(Zoom());
    const POINT grip = Client({r.X + r.Width - Zoom() / 2, r.Y + r.Height - Zoom() / 2});
    Press(grip);
    EXPECT_EQ(window->m_dragMode, 6);
    MoveTo(POINT{grip.x + 24, grip.y});
    Release(POINT{grip.x + 24, grip.y});
    EXPECT_EQ(CInstHandle(a).GetGridRect().width, before.width + 3);
    EXPECT_EQ(CInstHandle(a).GetGridRect().x, before.x);
    ExpectOneStep("value box wider");
}

// While a link drag runs, paints are skipped, unless the press brought the
// focus or the focus was lost: then the next paint runs and clears the mark.
TEST_F(GesturesTest, GainingOrLosingTheFocusLetsTheNextPaintRun) {
    for (const bool focused : {true, false}) {
        SCOPED_TRACE(focused ? "focused" : "not focused");
        m_backend.SetInputFocus(focused ? window->GetSafeHwnd() : NativeWindowId{0});
        window->OnPaint();
        ASSERT_EQ(window->m_forcePaint, 0);
        Press(Pin(a, Output(a)));
        ASSERT_EQ(window->m_dragMode, 3);
        EXPECT_EQ(window->m_forcePaint, focused ? 0 : 1);
        window->MarkBackBufferStale();
        window->OnPaint();
        EXPECT_EQ(window->IsBackBufferStale(), focused);
        EXPECT_EQ(window->m_forcePaint, 0);
        window->MarkBackBufferStale();
        window->OnPaint();
        EXPECT_TRUE(window->IsBackBufferStale()) << "a second paint in the drag is skipped";
        Release(Pin(a, Output(a)));
        ExpectNothingRecorded("a link drag back onto its pin");
    }
    window->OnKillFocus();
    EXPECT_EQ(window->m_forcePaint, 1);
    window->OnPaint();
    EXPECT_EQ(window->m_forcePaint, 0);
}

// A left press takes the keyboard focus when the window lacks it and makes
// this the active schematic window. While an export runs the focus stays
// put; the plug-in leaves it with the host and rebuilds its back buffer.
TEST_F(GesturesTest, APressTakesTheFocusTheWindowLacks) {
    constexpr NativeWindowId kOther = 0x55;
    const NativeWindowId self = window->GetSafeHwnd();
    struct Case {
        const char* name;
        int runMode;
        NativeWindowId before;
        bool exporting;
        NativeWindowId after;
        uint8_t forcePaint;
    };
    const Case cases[] = {
        {"from another window", 0, kOther, false, self, 1},
        {"from no window", 0, 0, false, self, 1},
        {"already focused", 0, self, false, self, 0},
        {"during an export", 0, kOther, true, kOther, 1},
        {"in the plug-in", 2, kOther, false, kOther, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunMode.store(c.runMode);
        synth.GetServices()->m_exportInProgress = c.exporting ? 1 : 0;
        m_backend.SetInputFocus(c.before);
        window->OnPaint();
        ASSERT_EQ(window->m_forcePaint, 0);
        ASSERT_FALSE(window->IsBackBufferStale());
        const POINT empty{600, 440};
        Press(empty);
        EXPECT_EQ(m_backend.FocusWindow(), c.after);
        EXPECT_EQ(window->m_forcePaint, c.forcePaint);
        if (c.after == self) {
            EXPECT_EQ(CSchematicWnd::GetActiveSchematicWnd(), window.get());
        }
        EXPECT_EQ(window->IsBackBufferStale(), c.runMode == 2) << "the plug-in rebuilds when it hands the focus back";
        Release(empty);
        ExpectNothingRecorded("a click on empty sheet");
    }
    synth.GetServices()->m_exportInProgress = 0;
    RunMode.store(0);
}

TEST_F(GesturesTest, BendingAndStraighteningALink) {
    CLinkHandle link(b->m_inputs[0]->m_links[0]);
    // The middle of a's link to b, found along its curve.
    const Gdiplus::PointF from = CInstHandle(a).GetPinPosition(Output(a), Zoom());
    const Gdiplus::PointF to = CInstHandle(b).GetPinPosition(0, Zoom());
    const POINT middle = Client({(from.X + to.X) / 2, (from.Y + to.Y) / 2});
    ASSERT_TRUE(link.HitTest({(from.X + to.X) / 2, (from.Y + to.Y) / 2}, Zoom()));
    Drag(middle, POINT{middle.x, middle.y + 80});
    ASSERT_TRUE(link.HasBendPoints());
    ExpectOneStep("bend");
    const Bytes bent = Save();
    // Shift-click on the bent link takes its points away as one more step.
    const std::vector<Gdiplus::PointF> points = link.GetBendPoints(Zoom());
    const POINT onPoint = Client(points[0]);
    Press(onPoint, MK_SHIFT);
    Release(onPoint, MK_SHIFT);
    EXPECT_FALSE(link.HasBendPoints());
    EXPECT_EQ(Done(), 2u);
    window->UndoLast();
    EXPECT_EQ(Save(), bent);
}

TEST_F(GesturesTest, FocusLossCancelsEveryGestureExactly) {
    struct Case {
        const char* name;
        int mode;
    };
    const Case cases[] = {{"Move", 2}, {"LinkDrag", 3}, {"Bend", 4}, {"Band", 5}, {"Resize", 6}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        const Gdiplus::PointF from = CInstHandle(a).GetPinPosition(Output(a), Zoom());
        const Gdiplus::PointF to = CInstHandle(b).GetPinPosition(0, Zoom());
        const Gdiplus::RectF rm = CInstHandle(m).GetScaledGridRect(Zoom());
        POINT start{0, 0};
        switch (k.mode) {
            case 2:
                start = Body(c);
                break;
            case 3:
                start = Pin(a, Output(a));
                break;
            case 4:
                start = Client({(from.X + to.X) / 2, (from.Y + to.Y) / 2});
                break;
            case 5:
                start = POINT{300, 300};
                break;
            case 6:
                Press(Body(m));
                Release(Body(m));
                start = Client({rm.X + rm.Width - Zoom() / 2, rm.Y + rm.Height - Zoom() / 2});
                break;
        }
        Press(start);
        MoveTo(POINT{start.x + 40, start.y + 40});
        MoveTo(POINT{start.x + 80, start.y + 64});
        ASSERT_EQ(window->m_dragMode, k.mode);
        window->OnKillFocus();
        window->OnLButtonUp(0, start.x + 80, start.y + 64);
        if (k.mode == 6) {
            // The selecting press records nothing either.
            EXPECT_EQ(Done(), 0u);
        }
        ExpectNothingRecorded(k.name);
    }
}

TEST_F(GesturesTest, AutoLinkingWhileMoving) {
    GetPreferences().m_enableAutoLink = true;
    GetPreferences().m_autoComplete = true;
    GetPreferences().m_completeDelay = 350;
    // "c" (an int box) moved right of "d": its input faces d's free output.
    const POINT from = Body(c);
    const POINT to = FacingD(from);
    Press(from);
    MoveTo(POINT{(from.x + to.x) / 2, from.y});
    MoveTo(to);
    ASSERT_FALSE(window->GetShownProposals().empty());
    Tick(350);
    Tick(100);
    for (int i = 0; i < 6; ++i)
        Tick(50);
    EXPECT_EQ(Sources(c, 0), std::vector<CInst*>{d});
    EXPECT_EQ(Done(), 0u);
    Release(to);
    const auto& done = window->GetUndoStack().DoneActions();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_FALSE(done[0]->JoinedFlag());
    EXPECT_FALSE(done[1]->JoinedFlag());
    const Bytes edited = Save();
    window->UndoLast();
    window->UndoLast();
    EXPECT_EQ(Save(), loaded);
    window->RedoLast();
    window->RedoLast();
    EXPECT_EQ(Save(), edited);
}

TEST_F(GesturesTest, RightClickWhileMovingLinksAtOnce) {
    GetPreferences().m_enableAutoLink = true;
    GetPreferences().m_autoComplete = false;
    const POINT from = Body(c);
    const POINT to = FacingD(from);
    Press(from);
    MoveTo(POINT{(from.x + to.x) / 2, from.y});
    MoveTo(to);
    ASSERT_FALSE(window->GetShownProposals().empty());
    window->OnRButtonDown(MK_LBUTTON | MK_RBUTTON, to.x, to.y);
    window->OnRButtonUp(MK_LBUTTON, to.x, to.y);
    EXPECT_EQ(Sources(c, 0), std::vector<CInst*>{d});
    Release(to);
    EXPECT_EQ(Done(), 2u);
    window->UndoLast();
    window->UndoLast();
    EXPECT_EQ(Save(), loaded);
}

TEST_F(GesturesTest, FocusLossWhileMovingUndoesTheLinksMade) {
    GetPreferences().m_enableAutoLink = true;
    GetPreferences().m_autoComplete = false;
    const POINT from = Body(c);
    const POINT to = FacingD(from);
    Press(from);
    MoveTo(POINT{(from.x + to.x) / 2, from.y});
    MoveTo(to);
    window->OnRButtonDown(MK_LBUTTON | MK_RBUTTON, to.x, to.y);
    ASSERT_EQ(Sources(c, 0), std::vector<CInst*>{d});
    window->OnKillFocus();
    EXPECT_TRUE(Sources(c, 0).empty());
    ExpectNothingRecorded("links made while moving");
}

// A label is marked while the pointer is over it and left when it leaves;
// a press on it opens the rename box without touching the selection.
TEST_F(GesturesTest, LabelsAreMarkedOnHoverAndRenamedOnAPress) {
    const Gdiplus::RectF label = CInstHandle(a).GetLabelRect(Zoom());
    const POINT onLabel = Client({label.X + label.Width / 2, label.Y + label.Height / 2});
    window->OnMouseMove(0, onLabel.x, onLabel.y);
    EXPECT_EQ(window->GetRenameTarget(), CInstHandle(a));
    EXPECT_EQ(window->GetRenameConnector(), -1);
    EXPECT_TRUE(window->IsRenameBoxShown());
    EXPECT_FALSE(window->GetLabelEdit().IsCreated());
    window->OnMouseMove(0, 300, 300);
    EXPECT_TRUE(window->GetRenameTarget().IsEmpty());
    EXPECT_FALSE(window->IsRenameBoxShown());
    Press(onLabel);
    Release(onLabel);
    EXPECT_TRUE(window->GetLabelEdit().IsCreated());
    EXPECT_EQ(window->GetRenameTarget(), CInstHandle(a));
    EXPECT_TRUE(window->GetModifier().GetSelection().empty());
    ExpectNothingRecorded("a press on a label");
}

// Closing the window while a label is being renamed hands it the focus back
// from the closing edit box: it must not stay the active window once gone
// (the next window's first press would reach the old one).
TEST_F(GesturesTest, AWindowClosedWhileRenamingLeavesNoActiveWindowBehind) {
    const Gdiplus::RectF label = CInstHandle(a).GetLabelRect(Zoom());
    const POINT onLabel = Client({label.X + label.Width / 2, label.Y + label.Height / 2});
    Press(onLabel);
    Release(onLabel);
    ASSERT_TRUE(window->GetLabelEdit().IsCreated());
    window.reset();
    window = std::make_unique<CSchematicWnd>();
    window->BindEngine(&synth);
    synth.m_schematicWindow = window.get();
    ASSERT_TRUE(window->CreateEx(0, "gestures", CSchematicWnd::kChildVisibleStyle, 0, 0, 640, 480, 0x7e570004));
    Press(POINT{300, 300});
    Release(POINT{300, 300});
    EXPECT_TRUE(window->GetModifier().GetSelection().empty());
}

// With Ctrl held off any pin, a link drag from an output shows the readout a
// Ctrl-drop would make; on a pin or without Ctrl it is kept but hidden, and
// it goes with the drag, leaving the schematic as it was.
TEST_F(GesturesTest, ACtrlLinkDragPreviewsTheReadout) {
    const auto hold = [](bool down) {
        WindowInput ctrl;
        ctrl.kind = down ? WindowInput::Kind::KeyDown : WindowInput::Kind::KeyUp;
        ctrl.virtualKey = VK_CONTROL;
        UpdateKeyState(ctrl);
    };
    const size_t count = root->GetContents().m_insts.size();
    hold(true);
    Press(Pin(c, Output(c)), MK_CONTROL);
    MoveTo(POINT{300, 296}, MK_CONTROL);
    ASSERT_EQ(window->m_dragMode, 3);
    EXPECT_TRUE(window->IsLinkPreviewShown());
    const Gdiplus::Bitmap* preview = window->GetLinkPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_GT(preview->GetWidth(), 0u);
    MoveTo(Pin(b, 0), MK_CONTROL);
    EXPECT_FALSE(window->IsLinkPreviewShown()) << "on a pin";
    EXPECT_EQ(window->GetLinkPreview(), preview) << "kept";
    hold(false);
    MoveTo(POINT{300, 310});
    EXPECT_FALSE(window->IsLinkPreviewShown()) << "Ctrl up";
    Release(POINT{300, 310});
    ResetKeyState();
    EXPECT_EQ(window->GetLinkPreview(), nullptr);
    EXPECT_EQ(root->GetContents().m_insts.size(), count);
    ExpectNothingRecorded("a previewed drag released without Ctrl");
}

// Focus loss outside a gesture still ends the authoring state: shown
// proposals go (unless a button shows them), readouts end, the button is up.
TEST_F(GesturesTest, FocusLossEndsProposalsAndReadouts) {
    LinkProposal proposal;
    proposal.source = d;
    proposal.sourcePin = Output(d);
    proposal.target = c;
    proposal.targetPin = 0;
    window->ShowLinkProposals({proposal});
    window->OnMouseMove(0, Pin(a, Output(a)).x, Pin(a, Output(a)).y);
    ASSERT_TRUE(window->GetConnectorReadout().active);
    window->OnKillFocus();
    EXPECT_TRUE(window->GetShownProposals().empty());
    EXPECT_FALSE(window->GetConnectorReadout().active);
    EXPECT_FALSE(window->GetLinkReadout().active);
    ExpectNothingRecorded("focus loss");
}

// The window's overlays alone, over a transparent picture of the client:
// the pixels of one line or rectangle edge, by their colour.
class OverlaysTest : public GesturesTest {
protected:
    std::vector<Gdiplus::ARGB> Overlays(POINT from, POINT to) {
        Gdiplus::Bitmap picture(640, 480, Gdiplus::PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(picture);
            window->DrawOverlays(graphics);
        }
        std::vector<Gdiplus::ARGB> pixels;
        const int steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
        for (int i = 0; i <= steps; ++i) {
            Gdiplus::ARGB pixel = 0;
            picture.GetPixel(from.x + (to.x - from.x) * i / std::max(steps, 1),
                             from.y + (to.y - from.y) * i / std::max(steps, 1), &pixel);
            pixels.push_back(pixel);
        }
        return pixels;
    }
    // Pixels of the colour, but for the rounding of blending half-transparent ink.
    static size_t Count(const std::vector<Gdiplus::ARGB>& pixels, Gdiplus::ARGB colour) {
        return static_cast<size_t>(std::count_if(pixels.begin(), pixels.end(), [colour](Gdiplus::ARGB pixel) {
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) > 4)
                    return false;
            return true;
        }));
    }
};

TEST_F(OverlaysTest, ABandShowsWhichWayItWasDragged) {
    struct Case {
        const char* what;
        POINT from;
        POINT to;
        Gdiplus::ARGB ink;
    };
    // Empty sheet below the components; dashes of half-transparent ink.
    const Case cases[] = {
        {"to the right, enclosing", {100, 400}, {300, 440}, 0x64000000},
        {"to the left, touching", {300, 400}, {100, 440}, 0x64003200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Press(c.from);
        MoveTo(POINT{(c.from.x + c.to.x) / 2, c.to.y});
        MoveTo(c.to);
        ASSERT_EQ(window->m_dragMode, 5);
        const std::vector<Gdiplus::ARGB> top = Overlays(POINT{110, 400}, POINT{290, 400});
        EXPECT_GT(Count(top, c.ink), 10u);
        EXPECT_GT(Count(top, 0), 10u) << "dashed";
        Release(c.to);
    }
}

TEST_F(OverlaysTest, ProposalsBlinkBetweenThePinColourAndDashes) {
    LinkProposal proposal;
    proposal.source = d;
    proposal.sourcePin = Output(d);
    proposal.target = c;
    proposal.targetPin = 0;
    window->ShowLinkProposals({proposal});
    const POINT from = Pin(d, Output(d));
    const POINT to = Pin(c, 0);
    const Gdiplus::ARGB colour = CInstHandle(d).GetOutputColour(Output(d), 0.0f);
    // Between the two pins, clear of both.
    const POINT a{from.x + (to.x - from.x) / 4, from.y + (to.y - from.y) / 4};
    const POINT b{from.x + 3 * (to.x - from.x) / 4, from.y + 3 * (to.y - from.y) / 4};
    ASSERT_EQ(window->GetBlinkCount() % 2, 0);
    std::vector<Gdiplus::ARGB> line = Overlays(a, b);
    EXPECT_EQ(Count(line, colour), 0u);
    EXPECT_GT(Count(line, 0x64000000), 0u);
    EXPECT_GT(Count(line, 0), 0u) << "dashed";
    Tick(50);
    ASSERT_EQ(window->GetBlinkCount() % 2, 1);
    line = Overlays(a, b);
    EXPECT_EQ(Count(line, colour), line.size()) << "solid";
}

}  // namespace

// Front-panel editing gestures (drag modes 7 to 12) and the synchronise
// painter (mode 13), driven by injected events on the headless backend: each
// gesture ends as the one front-panel edit it stands for, whose undo gives the
// loaded bytes back; a gesture cut off by focus loss or the wheel leaves the
// panel exactly as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ActionRoundTrips.h"
#include "FrontPanelEditFixture.h"
#include "base/Preferences.h"
#include "drawing/DrawingHelpers.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "editor/undo/FrontPanelActions.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "support/ProcessState.h"

namespace {

using Bytes = std::vector<uint8_t>;

class PanelGesturesTest : public ::testing::Test {
public:
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        RunMode.store(0);
        StartGdiPlus();
        SetWindowBackend(&m_backend);
        f = std::make_unique<FrontPanelEditFixture>();
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&f->synth);
        f->synth.m_schematicWindow = window.get();
        ASSERT_TRUE(window->CreateEx(0, "panels", CSchematicWnd::kChildVisibleStyle, 0, 0, 800, 600, 0x7e570005));
        f->panel->m_panelEditMode = true;
        window->SetSelection({CInstHandle(f->panel)});
        Overlay().SetShownModule(f->panel);
        loaded = f->Bytes();
    }
    void TearDown() override {
        window.reset();
        f->synth.m_schematicWindow = nullptr;
        f.reset();
        SetWindowBackend(nullptr);
        GetPreferences() = Preferences();
        ResetProcessState();
    }

    CFrontPanelEditOverlay& Overlay() { return window->GetFrontPanelOverlay(); }
    float Zoom() { return window->GetModifier().GetZoom(); }
    // A client point at panel coordinates (grid squares) of the edited panel.
    POINT At(float x, float y) {
        const float z = Zoom();
        const Gdiplus::PointF origin = Overlay().GetPanelOrigin(z);
        const Gdiplus::PointF view = window->GetModifier().GetViewOrigin();
        return POINT{static_cast<LONG>(std::lround(origin.X + x * z - view.X)),
                     static_cast<LONG>(std::lround(origin.Y + y * z - view.Y))};
    }
    POINT Body(CInst* component) {
        const Gdiplus::RectF r = CInstHandle(component).GetScaledGridRect(Zoom());
        const Gdiplus::PointF view = window->GetModifier().GetViewOrigin();
        return POINT{static_cast<LONG>(std::lround(r.X + r.Width / 2 - view.X)),
                     static_cast<LONG>(std::lround(r.Y + r.Height / 2 - view.Y))};
    }
    void Press(POINT p, unsigned flags = 0) { window->OnLButtonDown(MK_LBUTTON | flags, p.x, p.y); }
    void MoveTo(POINT p, unsigned flags = 0) { window->OnMouseMove(MK_LBUTTON | flags, p.x, p.y); }
    void Release(POINT p, unsigned flags = 0) { window->OnLButtonUp(flags, p.x, p.y); }
    void Drag(POINT from, POINT to, unsigned flags = 0) {
        Press(from, flags);
        for (int i = 1; i <= 4; ++i)
            MoveTo(POINT{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}, flags);
        Release(to, flags);
    }
    // "three" (5, 3, 8 x 6) alone in the item selection, by a click on it.
    void SelectThree() {
        Press(At(12, 8));
        Release(At(12, 8));
        ASSERT_EQ(SelectedModules(), std::vector<CInstCustom*>{f->subs[2]});
    }
    size_t Done() { return window->GetUndoStack().DoneActions().size(); }
    // The window's overlay: the item of a sub-module's panel, the modules of the selected items.
    GuiItemRef ItemOf(CInstCustom* module) {
        for (const GuiItemRef& item : Overlay().GetItems()) {
            if (item.m_panel == FrontPanelEditFixture::GuiOf(module))
                return item;
        }
        ADD_FAILURE() << "no item of " << module->GetLabel().GetString();
        return {};
    }
    std::vector<CInstCustom*> SelectedModules() {
        std::vector<CInstCustom*> modules;
        for (const GuiItemRef& item : Overlay().GetSelection())
            modules.push_back(item.m_panel ? item.m_panel->GetParent() : nullptr);
        return modules;
    }
    PanelRect AreaOf(int sub) { return gui_item::GetArea(ItemOf(f->subs[static_cast<size_t>(sub)])); }
    // The panel's area and its items' areas, as a person sees them.
    std::vector<float> PanelState() {
        const PanelRect panel = f->panel->GetGuiArea();
        std::vector<float> state{panel.x, panel.y, panel.width, panel.height};
        for (int sub = 0; sub < 3; ++sub) {
            const PanelRect area = AreaOf(sub);
            state.insert(state.end(), {area.x, area.y, area.width, area.height});
        }
        return state;
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    std::unique_ptr<FrontPanelEditFixture> f;
    std::unique_ptr<CSchematicWnd> window;
    Bytes loaded;
};

// One gesture from a fresh start: the mode it runs in, whether it records one
// edit, and what the panel shows afterwards.
struct GestureCase {
    const char* name;
    bool selectFirst;
    POINT from;
    POINT to;
    int mode;
    bool recorded;
    std::function<void(PanelGesturesTest&)> check;
};

void RunGestures(PanelGesturesTest& t, const std::vector<GestureCase>& cases) {
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.name);
        t.TearDown();
        t.SetUp();
        GetPreferences().m_showMeasurementsInPixels = true;
        if (c.selectFirst)
            t.SelectThree();
        ASSERT_EQ(t.Done(), 0u);
        t.Press(c.from);
        t.MoveTo(POINT{(c.from.x + c.to.x) / 2, (c.from.y + c.to.y) / 2});
        t.MoveTo(c.to);
        EXPECT_EQ(t.window->m_dragMode, c.mode);
        const std::vector<float> live = t.PanelState();
        t.Release(c.to);
        EXPECT_EQ(t.window->m_dragMode, 0);
        // The recorded edit is what the gesture showed.
        EXPECT_EQ(t.PanelState(), live);
        c.check(t);
        if (!c.recorded) {
            EXPECT_EQ(t.Done(), 0u);
            EXPECT_EQ(t.f->Bytes(), t.loaded);
            continue;
        }
        ASSERT_EQ(t.Done(), 1u);
        const Bytes edited = t.f->Bytes();
        EXPECT_NE(edited, t.loaded);
        t.window->UndoLast();
        EXPECT_EQ(FirstDifference(t.f->Bytes(), t.loaded), -1);
        t.window->RedoLast();
        EXPECT_EQ(FirstDifference(t.f->Bytes(), edited), -1);
    }
}

TEST_F(PanelGesturesTest, BandsAndTheLabelRecordNothing) {
    RunGestures(*this, {
                           {"band rightwards encloses", false, At(0.5f, 0.5f), At(14, 10), 7, false,
                            [](PanelGesturesTest& t) { EXPECT_EQ(t.Overlay().GetSelection().size(), 3u); }},
                           {"band leftwards touches", false, At(20, 15), At(12, 8.5f), 7, false,
                            [](PanelGesturesTest& t) {
                                EXPECT_EQ(t.SelectedModules(), std::vector<CInstCustom*>{t.f->subs[2]});
                            }},
                           {"measurement label", true, At(5.5f, 1.8f), At(9, 1.8f), 9, false,
                            [](PanelGesturesTest&) { EXPECT_FALSE(GetPreferences().m_showMeasurementsInPixels); }},
                       });
}

TEST_F(PanelGesturesTest, AnEdgeAndAToggleRecordOneEdit) {
    RunGestures(*this, {
                           {"left panel edge", false, At(0, 10), At(2, 10), 8, true,
                            [](PanelGesturesTest& t) { EXPECT_LT(t.f->panel->GetGuiArea().width, 30.0f); }},
                           {"right alignment toggle", true, At(13, 6), At(13, 6), 10, true,
                            [](PanelGesturesTest& t) { EXPECT_TRUE(gui_item::HasEdgeFlag(t.ItemOf(t.f->subs[2]), 4)); }},
                       });
}

TEST_F(PanelGesturesTest, HandlesAndMovesRecordOneEdit) {
    RunGestures(*this, {
                           // The panel fits what it is given to its module: only the direction is sure.
                           {"bottom-right handle", true, At(13, 9), At(15, 10), 11, true,
                            [](PanelGesturesTest& t) {
                                const PanelRect area = t.AreaOf(2);
                                EXPECT_GT(area.width, 8.0f);
                                EXPECT_GE(area.height, 6.0f);
                                EXPECT_FLOAT_EQ(area.x, 5.0f);
                            }},
                           {"top-left handle keeps a unit", true, At(5, 3), At(40, 40), 11, true,
                            [](PanelGesturesTest& t) {
                                const PanelRect area = t.AreaOf(2);
                                EXPECT_GE(area.width, 1.0f);
                                EXPECT_GE(area.height, 1.0f);
                                EXPECT_LT(area.width, 8.0f);
                                EXPECT_GT(area.x, 5.0f);
                            }},
                           {"selected item moved", true, At(12, 8), At(15, 10), 12, true,
                            [](PanelGesturesTest& t) {
                                EXPECT_FLOAT_EQ(t.AreaOf(2).x, 8.0f);
                                EXPECT_FLOAT_EQ(t.AreaOf(2).y, 5.0f);
                            }},
                       });
}

// Moving items: whole units, eighths with Ctrl, whole-unit corners with Shift.
TEST_F(PanelGesturesTest, MovingItemsStepsByTheKeysHeld) {
    struct Case {
        const char* name;
        unsigned flags;
        float dx;
        float dy;
        float x;
        float y;
    };
    const Case cases[] = {
        {"half a unit rounds up", 0, 1.5f, 0.4f, 7.0f, 3.0f},
        {"Ctrl in eighths", MK_CONTROL, 1.3f, 0.0f, 6.25f, 3.0f},
        {"Shift to whole units", MK_SHIFT, 2.2f, 1.7f, 7.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SelectThree();
        // Shift on the press would toggle the item: the keys come with the moves.
        const POINT from = At(12, 8);
        const POINT to = At(12 + c.dx, 8 + c.dy);
        Press(from);
        MoveTo(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2}, c.flags);
        MoveTo(to, c.flags);
        Release(to, c.flags);
        EXPECT_NEAR(AreaOf(2).x, c.x, 1e-4f);
        EXPECT_NEAR(AreaOf(2).y, c.y, 1e-4f);
        ASSERT_EQ(Done(), 1u);
        window->UndoLast();
        EXPECT_EQ(FirstDifference(f->Bytes(), loaded), -1);
    }
}

// Focus loss in the middle of a gesture takes the live change back exactly
// and records nothing; the wheel does not zoom under a running gesture.
struct CutOffCase {
    const char* name;
    POINT from;
    POINT to;
    int mode;
};

void RunCutOff(PanelGesturesTest& t, const std::vector<CutOffCase>& cases) {
    for (const CutOffCase& c : cases) {
        SCOPED_TRACE(c.name);
        t.TearDown();
        t.SetUp();
        t.SelectThree();
        const std::vector<CInstCustom*> selected = t.SelectedModules();
        const float zoom = t.Zoom();
        t.Press(c.from);
        t.MoveTo(POINT{(c.from.x + c.to.x) / 2, (c.from.y + c.to.y) / 2});
        t.MoveTo(c.to);
        ASSERT_EQ(t.window->m_dragMode, c.mode);
        EXPECT_FALSE(t.window->OnMouseWheel(MK_CONTROL, 120, c.to.x, c.to.y));
        EXPECT_EQ(t.Zoom(), zoom);
        if (c.mode != 7) {
            EXPECT_NE(t.f->Bytes(), t.loaded) << "a live change";
        }
        t.window->OnKillFocus();
        t.window->OnLButtonUp(0, c.to.x, c.to.y);
        EXPECT_EQ(t.window->m_dragMode, 0);
        EXPECT_EQ(t.Done(), 0u);
        EXPECT_EQ(FirstDifference(t.f->Bytes(), t.loaded), -1);
        // A band's press cleared the item selection; the others kept it.
        EXPECT_EQ(t.SelectedModules(), c.mode == 7 ? std::vector<CInstCustom*>{} : selected);
    }
}

TEST_F(PanelGesturesTest, FocusLossAndTheWheelLeaveAnEdgeOrAHandleUnrecorded) {
    RunCutOff(*this, {
                         {"edge", At(0, 10), At(4, 12), 8},
                         {"handle", At(13, 9), At(17, 12), 11},
                     });
}

TEST_F(PanelGesturesTest, FocusLossAndTheWheelLeaveAMoveOrABandUnrecorded) {
    RunCutOff(*this, {
                         {"move", At(12, 8), At(15.3f, 9.6f), 12},
                         {"band", At(20, 15), At(12, 8.5f), 7},
                     });
}

// The painter: a click on a module of the source's structure joins it to
// the source's group (the source getting its id in the same step), a second
// click takes it out, a module of another structure and a Ctrl-click change
// nothing; the mode stays until Escape, and undoing everything gives the
// loaded schematic back.
TEST_F(PanelGesturesTest, SyncPainterJoinsAndLeavesTheSourceGroup) {
    CSchematicModifier& modifier = window->GetModifier();
    ASSERT_TRUE(modifier.EnterModule(CInstHandle(f->panel)));
    CInstCustom* one = f->subs[0];
    CInstCustom* two = f->subs[1];
    CInstCustom* three = f->subs[2];
    const Bytes entered = f->Bytes();
    window->SetSelection({CInstHandle(one)});
    ASSERT_TRUE(window->StartSyncPainter());
    EXPECT_EQ(window->m_dragMode, 13);
    struct Step {
        const char* name;
        CInst* clicked;
        unsigned flags;
        size_t done;
        bool oneTwoSynced;
        bool threeSynced;
    };
    const Step steps[] = {
        {"two joins", two, 0, 1, true, false},
        {"three joins", three, 0, 2, true, true},
        {"Ctrl-click", two, MK_CONTROL, 2, true, true},
        {"two leaves", two, 0, 3, false, true},
        {"the source itself", one, 0, 3, false, true},
        {"the panel", f->panel->FindFirstFrontPanel(), 0, 3, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Press(Body(s.clicked), s.flags);
        Release(Body(s.clicked), s.flags);
        EXPECT_EQ(window->m_dragMode, 13);
        EXPECT_EQ(Done(), s.done);
        EXPECT_EQ(CInstHandle(two).SameSyncGroup(CInstHandle(one)), s.oneTwoSynced);
        EXPECT_EQ(CInstHandle(three).SameSyncGroup(CInstHandle(one)), s.threeSynced);
    }
    window->OnKeyDown(0x1B, 1, 0);
    EXPECT_EQ(window->m_dragMode, 0);
    while (window->CanUndo())
        window->UndoLast();
    EXPECT_EQ(FirstDifference(f->Bytes(), entered), -1);
}

TEST_F(PanelGesturesTest, ThePainterNeedsOneSelectedModule) {
    window->SetSelection({});
    EXPECT_FALSE(window->StartSyncPainter());
    window->SetSelection({CInstHandle(f->panel), CInstHandle(f->grouped)});
    EXPECT_FALSE(window->StartSyncPainter());
    EXPECT_EQ(window->m_dragMode, 0);
    window->SetSelection({CInstHandle(f->panel)});
    ASSERT_TRUE(window->StartSyncPainter());
    // Another structure: nothing joins.
    Press(Body(f->grouped));
    Release(Body(f->grouped));
    EXPECT_EQ(Done(), 0u);
    EXPECT_EQ(f->Bytes(), loaded);
}

// Double clicks on the panel being edited: into the panel of the module
// that holds the item, back out from elsewhere on the panel, and with Shift
// to the holder's module with the holder selected.
TEST_F(PanelGesturesTest, DoubleClicksOnThePanelEnterAndLeaveItsItems) {
    const auto doubleClick = [&](POINT p, unsigned flags = 0) {
        window->OnLButtonDown(MK_LBUTTON | flags, p.x, p.y);
        window->OnLButtonUp(flags, p.x, p.y);
        window->OnLButtonDblClk(MK_LBUTTON | flags, p.x, p.y);
        window->OnLButtonUp(flags, p.x, p.y);
    };
    CFrontPanelEditOverlay& overlay = Overlay();
    doubleClick(At(12, 8));
    EXPECT_EQ(overlay.GetPanelModule(), CInstHandle(f->subs[2]));
    EXPECT_EQ(overlay.GetHistory().size(), 1u);
    // On the entered panel's empty part: back to the panel edited before.
    doubleClick(At(0.5f, 0.5f));
    EXPECT_EQ(overlay.GetPanelModule(), CInstHandle(f->panel));
    EXPECT_EQ(window->GetModifier().GetShownModule(), f->root);
    // With Shift: the view goes into the module above the holder, which is selected.
    doubleClick(At(12, 8), MK_SHIFT);
    EXPECT_EQ(window->GetModifier().GetShownModule(), f->panel);
    EXPECT_EQ(window->GetModifier().GetSelection(), std::vector<CInstHandle>{CInstHandle(f->subs[2])});
    EXPECT_EQ(Done(), 0u);
    EXPECT_EQ(f->Bytes(), loaded);
}

// A press on a module's properties toggle switches the selected modules'
// panels, with Ctrl pins them open; neither is an undo step.
TEST_F(PanelGesturesTest, ThePropertiesToggleSwitchesAndPinsWithoutAnUndoStep) {
    CInstCustom* grouped = f->grouped;
    ActionsFixture::Add(*grouped, CInstModuleGui::kPropertiesPanelId, 0, 0, "");
    ASSERT_TRUE(grouped->HasPropertiesPanel());
    window->SetSelection({CInstHandle(grouped)});
    const float z = Zoom();
    const auto toggle = [&] {
        const Gdiplus::RectF r = CInstHandle(grouped).GetScaledGridRect(z);
        const Gdiplus::PointF view = window->GetModifier().GetViewOrigin();
        return POINT{static_cast<LONG>(std::lround(r.X + r.Width - 2.0f * z - view.X)),
                     static_cast<LONG>(std::lround(r.Y + r.Height - 1.0f * z - view.Y))};
    };
    struct Step {
        const char* name;
        unsigned flags;
        bool properties;
        bool pinned;
    };
    const Step steps[] = {
        {"shown", 0, true, false},
        {"pinned", MK_CONTROL, true, true},
        {"unpinned", MK_CONTROL, true, false},
        {"front panel again", 0, false, false},
        {"Ctrl shows and pins", MK_CONTROL, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const POINT p = toggle();
        const Gdiplus::PointF view = window->GetModifier().GetViewOrigin();
        ASSERT_TRUE(CInstHandle(grouped).IsOnPanelToggle({view.X + static_cast<float>(p.x), view.Y + static_cast<float>(p.y)}, z));
        Press(p, s.flags);
        Release(p, s.flags);
        EXPECT_EQ(grouped->ShowsPropertiesPanel(), s.properties);
        EXPECT_EQ(grouped->m_pinned, s.pinned);
        EXPECT_EQ(window->m_dragMode, 0);
        EXPECT_EQ(Done(), 0u);
    }
}

// Modules moved over the toolbox's item list go back to their press place
// and show their picture there; released over the list they are added to
// the toolbox and no move is recorded.
TEST_F(PanelGesturesTest, ModulesDroppedOnTheToolboxArePutBackAndAdded) {
    char folder[] = "/tmp/tessark-panel-gestures-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("XDG_DATA_HOME", folder, 1);
    CToolboxWnd toolbox;
    window->SetToolbox(&toolbox);
    window->SetToolboxItemScreenRect(RECT{1000, 0, 1200, 600});
    ASSERT_TRUE(window->IsOverToolboxItems(1100, 100));
    ASSERT_FALSE(window->IsOverToolboxItems(700, 100));
    CInstCustom* grouped = f->grouped;
    const float z = Zoom();
    const Gdiplus::RectF r = CInstHandle(grouped).GetScaledGridRect(z);
    const POINT grip{static_cast<LONG>(std::lround(r.X + z)), static_cast<LONG>(std::lround(r.Y + r.Height / 2))};
    const size_t items = toolbox.GetFullList().size();
    const short x0 = grouped->m_x;
    Press(grip);
    MoveTo(POINT{grip.x + 40, grip.y});
    EXPECT_EQ(grouped->m_x, x0 + 5);
    MoveTo(POINT{1100, grip.y});
    EXPECT_EQ(grouped->m_x, x0) << "put back";
    EXPECT_TRUE(window->IsDragImageShown());
    // Out again, the move goes on; back over the list and released there.
    MoveTo(POINT{grip.x + 16, grip.y});
    EXPECT_EQ(grouped->m_x, x0 + 2);
    EXPECT_FALSE(window->IsDragImageShown());
    MoveTo(POINT{1100, grip.y + 8});
    Release(POINT{1100, grip.y + 8});
    EXPECT_EQ(grouped->m_x, x0);
    EXPECT_FALSE(window->IsDragImageShown());
    EXPECT_EQ(window->m_dragMode, 0);
    EXPECT_EQ(Done(), 0u);
    EXPECT_EQ(f->Bytes(), loaded);
    EXPECT_EQ(toolbox.GetFullList().size(), items + 1);
    window->SetToolbox(nullptr);
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder);
}

}  // namespace

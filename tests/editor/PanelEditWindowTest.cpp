// The window's side of front-panel editing: front-panel edits repeated in the
// synchronised copies of the module whose panel is edited, the overlay
// forgetting its panel when the selection changes, and modules that may not
// be opened keeping their automatic panels.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ActionRoundTrips.h"
#include "FrontPanelEditFixture.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/FrontPanelActions.h"
#include "editor/undo/SchematicActions.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "support/ProcessState.h"

namespace {

// These tests drive a schematic window bound to the engine of a small fixture patch and check what
// its actions do to the patch. Most follow one path: set the overlay's shown module, run an action
// through the window's PerformAction, look at the undo stack or the panel, then undo and compare
// with the earlier state. Byte snapshots of the patch serve as the proof that an undo is exact.
// Window and engine point at each other, so both are built and dropped together through Start and
// Stop.
class PanelEditWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        SetWindowBackend(&m_backend);
        Start();
    }
    void TearDown() override {
        // Runs while the backend is still installed, so the window never outlives it. The backend
        // is a member of the test, so its registered pointer has to be cleared before the test
        // object goes.
        Stop();
        SetWindowBackend(nullptr);
        ResetProcessState();
    }
    // The fixture comes first because the window binds to its synth. The synth gets only a raw
    // pointer back and doesn't own the window.
    void Start() {
        f = std::make_unique<FrontPanelEditFixture>();
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&f->synth);
        f->synth.m_schematicWindow = window.get();
    }
    // Reverse of Start: the window goes while the synth it is bound to still exists, then the
    // synth's stale pointer is cleared before the fixture is freed. It dereferences f, so it needs
    // a preceding Start.
    void Stop() {
        window.reset();
        f->synth.m_schematicWindow = nullptr;
        f.reset();
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    // Declared before the window, so that default destruction also takes the window first.
    std::unique_ptr<FrontPanelEditFixture> f;
    std::unique_ptr<CSchematicWnd> window;
};

TEST_F(PanelEditWindowTest, APanelEditIsRepeatedInTheSynchronisedCopiesOfTheEditedModule) {
    std::vector<CInstCustom*> modules{f->panel};
    for (int i = 0; i < 2; ++i)
        modules.push_back(static_cast<CInstCustom*>(CInstHandle(f->panel).Duplicate().Get()));
    // The shared id makes the original and its two duplicates one synchronised group.
    for (CInstCustom* module : modules)
        module->m_syncId = 7;
    CFrontPanelEditOverlay& overlay = window->GetFrontPanelOverlay();
    overlay.SetShownModule(f->panel);
    // The fixture has an overlay of its own, separate from the window's, so both are pointed at
    // the panel.
    f->overlay.SetShownModule(f->panel);
    const GuiItemRef item = f->ItemOf(f->subs[0]);
    const std::vector<uint8_t> before = f->Bytes();
    window->PerformAction(new CActionToggleGuiItemEdgeAlignement(&window->GetModifier(), item, 4, true));
    const std::vector<CAction*> done = window->GetUndoStack().DoneActions();
    // One action for the edited module plus one for each of the two copies. Only the first is
    // unjoined, which lets a single UndoLast below take back all three.
    ASSERT_EQ(done.size(), 3u);
    EXPECT_FALSE(done[0]->JoinedFlag());
    EXPECT_TRUE(done[1]->JoinedFlag());
    EXPECT_TRUE(done[2]->JoinedFlag());
    for (CInstCustom* module : modules) {
        GuiItemRef copied;
        // Each copy has its own panel objects, so the item is found again by its module's name
        // instead of reusing the original reference.
        copied.m_panel = FrontPanelEditFixture::GuiOf(FrontPanelEditFixture::Module(*module, "one"));
        EXPECT_TRUE(gui_item::HasEdgeFlag(copied, 4));
    }
    window->UndoLast();
    EXPECT_EQ(f->Bytes(), before);
}

// Each front-panel edit performed, undone and redone through the window in a
// module with two synchronised copies: the stored bytes come back exactly and
// the three stay alike.
TEST_F(PanelEditWindowTest, UndoAndRedoOfEachPanelEditGiveTheBytesBackInAllCopies) {
    for (const PanelRoundTrip& c : PanelRoundTrips()) {
        SCOPED_TRACE(c.name);
        // SetUp has already started a fixture, and every case needs a fresh patch and an empty
        // undo stack.
        Stop();
        Start();
        f->overlay.SetShownModule(f->panel);
        CAction* action = c.build(*f);
        // Read back from the overlay after the build, since a case may show a module other than
        // f->panel.
        CInstCustom* edited = static_cast<CInstCustom*>(f->overlay.GetShownModule().Get());
        std::vector<CInstCustom*> modules{edited};
        for (int i = 0; i < 2; ++i)
            modules.push_back(static_cast<CInstCustom*>(CInstHandle(edited).Duplicate().Get()));
        for (CInstCustom* module : modules)
            module->m_syncId = 7;
        window->GetFrontPanelOverlay().SetShownModule(edited);
        // Taken after duplicating and setting the ids, so the comparison covers the action alone.
        const std::vector<uint8_t> before = f->Bytes();
        const auto alike = [&](const char* when) {
            for (CInstCustom* module : modules)
                EXPECT_TRUE(CInstHandle(edited).CompareStructure(module)) << when;
        };
        window->PerformAction(action);
        const std::vector<uint8_t> after = f->Bytes();
        EXPECT_NE(after, before);
        // The action is still alive here because the undo stack holds it. Only front-panel edits
        // are repeated in the copies, giving 1 + 2 = 3 entries; others stay a single entry.
        EXPECT_EQ(window->GetUndoStack().DoneActions().size(), action->IsFrontPanelEdit() ? 3u : 1u);
        alike("done");
        window->UndoLast();
        EXPECT_EQ(FirstDifference(f->Bytes(), before), -1);
        alike("undone");
        window->RedoLast();
        EXPECT_EQ(FirstDifference(f->Bytes(), after), -1);
        alike("redone");
    }
}

TEST_F(PanelEditWindowTest, TheOverlayForgetsItsPanelWhenTheSelectionChanges) {
    CFrontPanelEditOverlay& overlay = window->GetFrontPanelOverlay();
    overlay.SetShownModule(f->panel);
    // Makes sure there is something to forget, otherwise the empty checks below would prove
    // nothing.
    ASSERT_EQ(overlay.GetItems().size(), 3u);
    window->SetSelection({CInstHandle(f->grouped)});
    EXPECT_TRUE(overlay.GetShownModule().IsEmpty());
    EXPECT_TRUE(overlay.GetPanelModule().IsEmpty());
    EXPECT_TRUE(overlay.GetItems().empty());

    // Shown again before each trigger, because the previous one emptied the overlay.
    overlay.SetShownModule(f->panel);
    window->GetModifier().EnterModule(CInstHandle(f->panel));
    EXPECT_TRUE(overlay.GetItems().empty()) << "entering a module";
    overlay.SetShownModule(f->panel);
    window->ResetFrontPanelOverlay();
    EXPECT_TRUE(overlay.GetShownModule().IsEmpty());
}

// Modules that may not be opened keep their automatic panels as they are.
TEST_F(PanelEditWindowTest, AutomaticPanelsOfModulesThatMayNotBeOpenedStay) {
    struct Case {
        bool mayBeOpened;
        bool properties;
        bool switches;
    };
    for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, true},
                          Case{false, true, false}}) {
        CInstCustom* module = FrontPanelEditFixture::Module(*f->grouped, "single");
        module->m_mayBeOpened = c.mayBeOpened;
        const bool before = c.properties ? module->IsAutoPGUIOn() : module->IsAutoMGUIOn();
        const std::vector<uint8_t> bytes = f->Bytes();
        if (c.properties)
            window->PerformAction(new CActionToggleAutoPGUI(&window->GetModifier(), module));
        else
            window->PerformAction(new CActionToggleAutoMGUI(&window->GetModifier(), module));
        const bool after = c.properties ? module->IsAutoPGUIOn() : module->IsAutoMGUIOn();
        // The flag has to flip exactly when the module may be opened, whichever of the two panels
        // is toggled.
        EXPECT_EQ(after != before, c.switches) << c.mayBeOpened << c.properties;
        window->UndoLast();
        EXPECT_EQ((c.properties ? module->IsAutoPGUIOn() : module->IsAutoMGUIOn()), before);
        EXPECT_EQ(CInstHandle(module).MayBeOpened(), c.mayBeOpened);
        // All cases share one module and fixture, so the permission is restored for the next.
        module->m_mayBeOpened = true;
    }
    EXPECT_FALSE(CInstHandle(f->subs[0]->GetContents().m_insts[0]).MayBeOpened()) << "not a module";
}

}  // namespace

namespace {

// The arrows nudge the selected items of the panel being edited: a grid
// unit, an eighth of one with Ctrl, and with Shift to the previous or next
// whole unit. Each nudge is one step; undoing them all gives the bytes back.
TEST_F(PanelEditWindowTest, ArrowsNudgePanelItemsAndShiftToWholeUnits) {
    constexpr unsigned kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
    CSchematicModifier& modifier = window->GetModifier();
    CFrontPanelEditOverlay& overlay = window->GetFrontPanelOverlay();
    f->panel->m_panelEditMode = true;
    modifier.ClearSelection(false);
    modifier.AddToSelection(CInstHandle(f->panel));
    // Set after the selection is made, as a selection change can empty the overlay.
    overlay.SetShownModule(f->panel);
    for (const GuiItemRef& item : overlay.GetItems()) {
        if (item.m_panel == FrontPanelEditFixture::GuiOf(f->subs[0]))
            overlay.ToggleItem(item);
    }
    ASSERT_EQ(overlay.GetSelection().size(), 1u);
    const float z = modifier.GetZoom();
    // The bounds come scaled by the zoom; dividing gives grid units. Both lambdas read the current
    // position on every call.
    const auto left = [&] { return overlay.SelectionBounds(z).X / z; };
    const auto top = [&] { return overlay.SelectionBounds(z).Y / z; };
    const float x0 = left();
    const float y0 = top();
    ASSERT_EQ(x0, std::floor(x0)) << "the item starts on a whole unit";
    const std::vector<uint8_t> before = f->Bytes();
    // dx and dy are the total offset from the start after the step, not the step's own movement:
    // the fourth row is 2 - 0.125 = 1.875, and the last returns to 0.
    struct Step {
        unsigned key;
        unsigned modifiers;
        float dx;
        float dy;
    };
    const Step steps[] = {
        {kRight, kInputControl, 0.125f, 0.0f},  // an eighth
        {kRight, kInputShift, 1.0f, 0.0f},      // up to the next whole unit
        {kRight, kInputShift, 2.0f, 0.0f},      // from a whole unit, one more
        {kLeft, kInputControl, 1.875f, 0.0f},
        {kLeft, kInputShift, 1.0f, 0.0f},  // down to the previous whole unit
        {kDown, kInputControl, 1.0f, 0.125f},
        {kUp, kInputShift, 1.0f, 0.0f},
        {kLeft, 0, 0.0f, 0.0f},  // a plain unit
    };
    size_t done = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "key " << step.key << " modifiers " << step.modifiers);
        WindowInput held;
        held.modifiers = step.modifiers;
        // OnKeyDown isn't passed Ctrl or Shift, so the held keys are set beforehand.
        UpdateKeyState(held);
        window->OnKeyDown(step.key, 1, 0);
        EXPECT_NEAR(left(), x0 + step.dx, 1e-4f);
        EXPECT_NEAR(top(), y0 + step.dy, 1e-4f);
        // Consecutive nudges must not merge: every key press adds exactly one entry.
        EXPECT_EQ(window->GetUndoStack().DoneActions().size(), ++done);
    }
    UpdateKeyState(WindowInput{});
    while (window->CanUndo())
        window->UndoLast();
    EXPECT_EQ(FirstDifference(f->Bytes(), before), -1);
}

}  // namespace

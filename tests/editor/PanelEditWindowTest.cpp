// The window's side of front-panel editing: front-panel edits repeated in the
// synchronised copies of the module whose panel is edited, the overlay
// forgetting its panel when the selection changes, and modules that may not
// be opened keeping their automatic panels.
#include <gtest/gtest.h>

#include <memory>

#include "FrontPanelEditFixture.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/FrontPanelActions.h"
#include "editor/undo/SchematicActions.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

class PanelEditWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        SetWindowBackend(&m_backend);
        f = std::make_unique<FrontPanelEditFixture>();
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&f->synth);
        f->synth.m_schematicWindow = window.get();
    }
    void TearDown() override {
        window.reset();
        f->synth.m_schematicWindow = nullptr;
        f.reset();
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    std::unique_ptr<FrontPanelEditFixture> f;
    std::unique_ptr<CSchematicWnd> window;
};

TEST_F(PanelEditWindowTest, APanelEditIsRepeatedInTheSynchronisedCopiesOfTheEditedModule) {
    std::vector<CInstCustom*> modules{f->panel};
    for (int i = 0; i < 2; ++i)
        modules.push_back(static_cast<CInstCustom*>(CInstHandle(f->panel).Duplicate().Get()));
    for (CInstCustom* module : modules)
        module->m_syncId = 7;
    CFrontPanelEditOverlay& overlay = window->GetFrontPanelOverlay();
    overlay.SetShownModule(f->panel);
    f->overlay.SetShownModule(f->panel);
    const GuiItemRef item = f->ItemOf(f->subs[0]);
    const std::vector<uint8_t> before = f->Bytes();
    window->PerformAction(new CActionToggleGuiItemEdgeAlignement(&window->GetModifier(), item, 4, true));
    const std::vector<CAction*> done = window->GetUndoStack().DoneActions();
    ASSERT_EQ(done.size(), 3u);
    EXPECT_FALSE(done[0]->JoinedFlag());
    EXPECT_TRUE(done[1]->JoinedFlag());
    EXPECT_TRUE(done[2]->JoinedFlag());
    for (CInstCustom* module : modules) {
        GuiItemRef copied;
        copied.m_panel = FrontPanelEditFixture::GuiOf(FrontPanelEditFixture::Module(*module, "one"));
        EXPECT_TRUE(gui_item::HasEdgeFlag(copied, 4));
    }
    window->UndoLast();
    EXPECT_EQ(f->Bytes(), before);
}

TEST_F(PanelEditWindowTest, TheOverlayForgetsItsPanelWhenTheSelectionChanges) {
    CFrontPanelEditOverlay& overlay = window->GetFrontPanelOverlay();
    overlay.SetShownModule(f->panel);
    ASSERT_EQ(overlay.GetItems().size(), 3u);
    window->SetSelection({CInstHandle(f->grouped)});
    EXPECT_TRUE(overlay.GetShownModule().IsEmpty());
    EXPECT_TRUE(overlay.GetPanelModule().IsEmpty());
    EXPECT_TRUE(overlay.GetItems().empty());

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
        EXPECT_EQ(after != before, c.switches) << c.mayBeOpened << c.properties;
        window->UndoLast();
        EXPECT_EQ((c.properties ? module->IsAutoPGUIOn() : module->IsAutoMGUIOn()), before);
        EXPECT_EQ(CInstHandle(module).MayBeOpened(), c.mayBeOpened);
        module->m_mayBeOpened = true;
    }
    EXPECT_FALSE(CInstHandle(f->subs[0]->GetContents().m_insts[0]).MayBeOpened()) << "not a module";
}

}  // namespace

// Items reaching the schematic: placement rules limit the copies, a drop is
// one undo step, and the recent list follows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ToolboxFixture.h"
#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/GraphFixture.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxItemsWnd.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/win/Menu.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"

namespace {

// Places toolbox items in a schematic through the windows themselves and checks the copies, undo
// steps and recent list that follow. The fixture joins a CSynth, a CSchematicWnd and a CToolboxWnd
// over a headless window backend. Items go into the toolbox with Component or ConstructForModule,
// and Placed counts what reached the top module. Tests mostly compare counts before and after an
// action, since the module keeps its earlier contents.
class ToolboxInsertTest : public ToolboxTest {
protected:
    void SetUp() override {
        ToolboxTest::SetUp();
        // Points user data into the temporary folder, so recent.dat is written there and not in
        // the home of whoever runs the tests.
        setenv("XDG_DATA_HOME", folder.Path("data").c_str(), 1);
        // The backend has to be in place before the window is made below, and it is withdrawn in
        // TearDown only after the window is gone.
        SetWindowBackend(&m_backend);
        synth.m_viewedModule = synth.GetTopModule();
        synth.m_rootModule = synth.GetTopModule();
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&synth);
        synth.m_schematicWindow = window.get();
        window->SetSize(800, 600);
        toolbox.SetSchematicWnd(window.get());
    }
    void TearDown() override {
        // Taken apart in reverse: the toolbox lets go of the window first, then the window is
        // destroyed, and only then do the backend and the process state go.
        toolbox.SetSchematicWnd(nullptr);
        window.reset();
        synth.m_schematicWindow = nullptr;
        SetWindowBackend(nullptr);
        unsetenv("XDG_DATA_HOME");
        ToolboxTest::TearDown();
    }

    CGOToolboxItem* Component(short id) {
        // The toolbox owns the item; the returned pointer serves for comparing and inserting while
        // the toolbox lives.
        return toolbox.AppendToFullList(
            std::make_unique<CGOToolboxItem>(&toolbox, CreateInstById(id, nullptr, nullptr, 0, 0)));
    }
    size_t Placed() const { return synth.GetTopModule()->GetContents().m_insts.size(); }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    CSynth synth;
    std::unique_ptr<CSchematicWnd> window;
    CToolboxWnd toolbox;
};

TEST_F(ToolboxInsertTest, PlacementRulesLimitTheCopies) {
    struct Case {
        const char* what;
        short id;
        int asked;
        size_t placed;
    };
    const Case cases[] = {
        {"rule 1", 6, 3, 1},     // one MIDI input from the host
        {"rule 0", 1072, 3, 0},  // refused until a goal is registered
        {"no rule", 256, 3, 3},
        {"no rule, none asked", 256, 0, 1},
    };
    // The rows share one toolbox and one schematic, so each is judged by the change it makes.
    for (const Case& c : cases) {
        CGOToolboxItem* item = Component(c.id);
        const size_t before = Placed();
        const size_t undoSteps = window->GetUndoStack().DoneActions().size();
        toolbox.InsertItem(item, c.asked);
        EXPECT_EQ(Placed() - before, c.placed) << c.what;
        // However many copies are placed, they make one undo step: three copies of 256 add one
        // step, and the refused 1072 adds none.
        EXPECT_EQ(window->GetUndoStack().DoneActions().size(), undoSteps + (c.placed > 0 ? 1 : 0)) << c.what;
        // This is asked after the insert, and still holds for id 6 although its single copy is
        // already there.
        EXPECT_EQ(CanPlaceToolboxItem(&toolbox, item), c.id != 1072) << c.what;
        if (c.placed > 0) {
            EXPECT_EQ(toolbox.GetRecentList().front(), item) << c.what;
        }
    }
    // The recent file now lists the last insert first.
    EXPECT_TRUE(std::filesystem::exists(folder.Path("data/Tessark/recent.dat")));
}

TEST_F(ToolboxInsertTest, ModuleItemsAndTheRecentAndFavouriteCommands) {
    auto entry = std::make_unique<CModule>();
    short version = 0;
    ASSERT_TRUE(entry->LoadFromFile(Hom("v156.hom"), true, version));
    // release hands the entry to the new item, so the local pointer no longer owns it.
    CGOToolboxItem* module = toolbox.AppendToFullList(CGOToolboxItem::ConstructForModule(&toolbox, entry.release()));
    CGOToolboxItem* component = Component(256);
    toolbox.InsertItem(module, 1);
    ASSERT_EQ(Placed(), 1u);
    EXPECT_TRUE(synth.GetTopModule()->GetContents().m_insts[0]->IsModule());
    // Checking the button is what makes the item favourite 0, the only one.
    component->GetFavouriteButton().SetChecked(true);
    toolbox.InsertFavourite(0, 1);
    // Positions outside the favourites, 1 and -1 here, place nothing, so the total stays at the
    // module and one component.
    toolbox.InsertFavourite(1, 1);
    toolbox.InsertFavourite(-1, 1);
    EXPECT_EQ(Placed(), 2u);
    EXPECT_EQ(toolbox.GetRecentList(), (std::vector<CGOToolboxItem*>{component, module}));
    // The newest item is at 0, so position 1 is the module; two copies bring the total from 2 to
    // 4.
    toolbox.InsertRecent(1, 2);
    EXPECT_EQ(Placed(), 4u);
    toolbox.InsertRecent(9, 1);
    EXPECT_EQ(Placed(), 4u);
    EXPECT_EQ(toolbox.FindItemByLabel("Fixture v156"), module);
    // The finders return positions in the full list, where the module was added first and the
    // component second.
    EXPECT_EQ(toolbox.FindPrimitiveItem(256), 1);
    EXPECT_EQ(toolbox.FindModuleItemByPath(Hom("v156.hom")), 0);

    // The window's toolbox menu: 64000 up the recent items, 64100 up the
    // favourites, once per opening; the id alone does nothing.
    struct Command {
        uintptr_t id;
        bool pending;
        size_t placed;
    };
    // 64101 would be a second favourite, which does not exist; 64000 comes without an open menu;
    // 17013 lies outside the toolbox range.
    const Command commands[] = {{64001, true, 1}, {64100, true, 1}, {64101, true, 0}, {64000, false, 0}, {17013, true, 0}};
    for (const Command& command : commands) {
        SCOPED_TRACE(command.id);
        window->SetToolboxMenuPending(command.pending);
        const size_t before = Placed();
        window->WindowProc(WM_COMMAND, command.id, 0);
        EXPECT_EQ(Placed() - before, command.placed);
        // Any id from 64000 up uses up the pending mark, even 64101, which places nothing; 17013
        // leaves it set.
        EXPECT_EQ(window->IsToolboxMenuPending(), command.pending && command.id < 64000);
        window->SetToolboxMenuPending(false);
    }

    // Without a schematic window nothing is placed.
    toolbox.SetSchematicWnd(nullptr);
    const size_t placed = Placed();
    toolbox.InsertItem(component, 1);
    EXPECT_EQ(Placed(), placed);
    EXPECT_FALSE(CanPlaceToolboxItem(&toolbox, component));
}

// The sheet menu's Recent entries read as the toolbox's items do: a literal
// title, a class name's words, a module's name; none is blank.
TEST_F(ToolboxInsertTest, TheSheetMenusRecentEntriesNameTheirItems) {
    RunMode.store(0);
    const NativeWindowId host = m_backend.CreateChild(0, WindowBounds{0, 0, 800, 600}, true, 0);
    ASSERT_TRUE(window->CreateEx(0, "recent", CSchematicWnd::kChildVisibleStyle, 0, 0, 800, 600, host));
    auto entry = std::make_unique<CModule>();
    short version = 0;
    ASSERT_TRUE(entry->LoadFromFile(Hom("v156.hom"), true, version));
    CGOToolboxItem* module = toolbox.AppendToFullList(CGOToolboxItem::ConstructForModule(&toolbox, entry.release()));
    // The list is built from left to right and inserted in that order, so the menu must show it
    // reversed: the module, then 33, then 11.
    for (CGOToolboxItem* item : {Component(11), Component(33), module})
        toolbox.InsertItem(item, 1);
    std::vector<std::string> recent;
    // Posted before the click, so that it runs while the menu is open. It copies the texts out and
    // then closes the menu, which lets the test go on.
    m_manual.Loop().Post([&recent] {
        const std::vector<OpenMenuLevel> levels = OpenMenuLevels();
        MenuItemInfo info;
        // Item 1 of the outermost menu must carry the submenu of recent entries; otherwise the
        // list stays empty and the final comparison fails.
        if (!levels.empty() && GetMenuItem(levels.front().menu, 1, info) && info.submenu != nullptr) {
            for (int i = 0; i < GetMenuItemCount(info.submenu); ++i) {
                MenuItemInfo shown;
                GetMenuItem(info.submenu, i, shown);
                recent.push_back(shown.text);
            }
        }
        EndMenu();
    });
    m_backend.Press(window->GetSafeHwnd(), 3, 700, 500);
    m_backend.Release(window->GetSafeHwnd(), 3, 700, 500);
    EXPECT_EQ(window->GetLastMenu(), 103);
    EXPECT_EQ(recent, (std::vector<std::string>{"Fixture v156", "Stream Oscillator Sine", "Float"}));
}

// Either side going away unlinks both: neither keeps a pointer to the other.
TEST_F(ToolboxInsertTest, WindowAndToolboxStayLinkedBothWaysUntilEitherGoes) {
    EXPECT_EQ(window->GetToolbox(), &toolbox);
    {
        CToolboxWnd other;
        // Linking the window to another toolbox also clears the link held by the first. When the
        // inner block ends, the destructor of the second must clear the window's pointer.
        window->SetToolbox(&other);
        EXPECT_EQ(other.GetSchematicWnd(), window.get());
        EXPECT_EQ(toolbox.GetSchematicWnd(), nullptr);
    }
    EXPECT_EQ(window->GetToolbox(), nullptr);
    toolbox.SetSchematicWnd(window.get());
    // Now the window goes first, and the toolbox must drop its pointer; TearDown then resets an
    // already empty pointer, which does nothing.
    window.reset();
    EXPECT_EQ(toolbox.GetSchematicWnd(), nullptr);
}

TEST_F(ToolboxInsertTest, DroppedPrimitivesJoinTheRecentListAndReadoutCodesTakeToolboxModules) {
    CToolboxItemsWnd list{&toolbox};
    toolbox.SetPanes(&list, nullptr, nullptr);
    CGOToolboxItem* primitive = Component(256);
    const int repaints = list.GetRepaintCount();
    // Placed directly by code and not through InsertItem, so the recent list learns of it only
    // from RecordDroppedItems, which finds the toolbox item of the same component.
    const CInstHandle made = window->PlaceByCode(256, {100.0f, 100.0f});
    ASSERT_FALSE(made.IsEmpty());
    window->RecordDroppedItems({made});
    ASSERT_FALSE(toolbox.GetRecentList().empty());
    EXPECT_EQ(toolbox.GetRecentList().front(), primitive);
    // The change to the recent list must also repaint the item pane.
    EXPECT_GT(list.GetRepaintCount(), repaints);

    // A readout code places the toolbox module of its label, and nothing without one.
    EXPECT_TRUE(window->PlaceByCode(-9, {100.0f, 100.0f}).IsEmpty());
    // CModule copies the component it is given, so this one stays owned here and is freed at the
    // end of the test.
    std::unique_ptr<CInst> module(CreateInstById(1, nullptr, nullptr, 0, 0));
    toolbox.AppendToFullList(CGOToolboxItem::ConstructForModule(
        &toolbox, new CModule("Trigger Counter", "Other", static_cast<CInstCustom*>(module.get()))));
    const size_t before = Placed();
    const CInstHandle counter = window->PlaceByCode(-9, {100.0f, 100.0f});
    ASSERT_FALSE(counter.IsEmpty());
    EXPECT_TRUE(counter.IsModule());
    EXPECT_EQ(Placed(), before + 1);
    // Code -12 still finds no toolbox module with its label, although one for -9 is now present.
    EXPECT_TRUE(window->PlaceByCode(-12, {100.0f, 100.0f}).IsEmpty());
    // The list is local and is destroyed before the toolbox, so the toolbox must forget it first.
    toolbox.SetPanes(nullptr, nullptr, nullptr);
}

}  // namespace

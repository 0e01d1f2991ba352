// Drop lists and popup lists on a headless panel window: item parsing, leaf
// numbering, the menus a show builds (submenus, separators, columns, the
// check mark), choosing through the window's WM_COMMAND path, the popup list
// window's geometry and scrolling, and both controls ending cleanly when
// their window or their component goes while they are open.
#include <gtest/gtest.h>

#include <cmath>

#include "components/graphics/InstGuiLists.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/RunLoop.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/graphics/ControlsDoubles.h"
#include "tests/components/graphics/MouseDoubles.h"

namespace {

using Gdiplus::RectF;

// Copies the items into standard strings, so that EXPECT_EQ can compare them with a braced list
// and print both sides on a mismatch.
std::vector<std::string> Texts(const std::vector<CString>& items) {
    std::vector<std::string> texts;
    for (const CString& item : items)
        texts.emplace_back(item.GetString());
    return texts;
}

// Base of the fixtures below. Members are destroyed in reverse order of declaration: the panel
// window goes first, then the bench with its components, and the backend last, so both can still
// call the backend while they end. A new member that uses the backend belongs after it.
struct PanelControls : ::testing::Test {
    HeadlessWindowBackend backend;
    InstalledBackend installed{backend};
    ComponentBench bench;
    std::unique_ptr<CSchematicWnd> window = std::make_unique<CSchematicWnd>();

    // The panel is a child of kHostWindow, which is what lets the teardown tests destroy the
    // parent natively while the CSchematicWnd object lives on.
    PanelControls() {
        window->CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, 640, 480, kHostWindow);
    }

    // Runs what is queued on the GUI loop. Nothing else in these tests pumps it, apart from a menu
    // that is open.
    void RunPosted() { GuiRunLoop().RunPendingTasks(); }
};

// ---------------------------------------------------------------------------
// Drop list

struct DropList : PanelControls {
    CInstGuiDropList* list = nullptr;
    WindowAreaSource* view = nullptr;
    BenchSource* items = nullptr;
    BenchSource* option = nullptr;
    BenchSource* selection = nullptr;
    // Pins() reports positions in the list given to Watch, not the component's own output numbers.
    // They coincide here (0 is the text, 1 the index), but not in the PopupList fixture, which
    // watches outputs 1 and 2.
    TriggerRecorder* outputs = nullptr;

    // Can be called again within a test: the members then point at the new list and its sources,
    // and the outputs recorder starts empty. Without linkSelection, pin 5 stays unlinked and the
    // selection member keeps its former value.
    void Make(const char* text, bool linkSelection = false) {
        list = bench.Create<CInstGuiDropList>(CInstGuiDropList::kId);
        ASSERT_NE(list, nullptr);
        view = new WindowAreaSource(&bench.Root(), window.get());
        bench.Join(view, 0, list, 0);
        bench.Feed(list, 1, ConnectorType::Float)->floatValue = 2.0f;
        bench.Feed(list, 2, ConnectorType::Float)->floatValue = 3.0f;
        items = bench.Feed(list, 3, ConnectorType::String);
        items->stringValue = text;
        bench.Feed(list, 4, ConnectorType::Trigger);
        if (linkSelection)
            selection = bench.Feed(list, 5, ConnectorType::Int);
        option = bench.Feed(list, 6, ConnectorType::String);
        outputs = bench.Watch(list, {0, 1});
        // Comes after the links, because it parses the items: tests call OnMenuCommand right after
        // Make and expect the item texts to be known. Called earlier, it would find no text at pin
        // 3.
        list->OnInit();
    }

    // Shows the menu as the show trigger does; the action runs while it is
    // open (and may delete the list: nothing of it is touched after).
    void ShowWhile(std::function<void()> action) {
        // Posted before the show, because the trigger on the next line does not return until the
        // menu has ended. The open menu's own loop is what runs the action, so an action must
        // close the menu or the call would not come back.
        GuiRunLoop().Post(std::move(action));
        list->L2R_TriggerId(bench.NewTriggerId(), 4);
        // Runs what the menu left queued before the test looks at the outputs. If no menu opened,
        // the action is still waiting and runs here, with IsMenuTracking() false.
        RunPosted();
    }

    // Lists the items of every open level, outermost first, with "|" closing each level. A
    // separator gives an empty text. With the Shapes submenu open the result is Colours, Shapes,
    // |, Circle, |. It has to be called while the menu is open.
    std::vector<std::string> TopTexts() const {
        std::vector<std::string> texts;
        for (const OpenMenuLevel& level : OpenMenuLevels()) {
            MenuItemInfo info;
            for (int i = 0; GetMenuItem(level.menu, i, info); ++i)
                texts.push_back(info.text);
            texts.push_back("|");
        }
        return texts;
    }
};

// Checks the three parallel results of one parse: the item texts without the "<<" and ">>" marks,
// a nesting depth per item, and one leaf map entry per item that has no submenu.
TEST(DropListParsing, PartsNestAndLeavesNumber) {
    struct Case {
        const char* text;
        std::vector<std::string> items;
        std::vector<int> depths;
        // Entry n is what must be added to leaf number n to get its item index, which equals the
        // headings that come before it. In the third case Circle is leaf 2 and the map holds 2, so
        // its item index is 4.
        std::vector<int> leafMap;
    };
    const Case cases[] = {
        {"Red, Green, <<, Light, Dark, >>, Blue",
         {"Red", "Green", "Light", "Dark", "Blue"},
         {0, 0, 1, 1, 0},
         {0, 1, 1, 1}},
        {"A,-----,B", {"A", "-----", "B"}, {0, 0, 0}, {0, 0, 0}},
        {"Colours,<<,Red,Green,>>,Shapes,<<,Circle",
         {"Colours", "Red", "Green", "Shapes", "Circle"},
         {0, 1, 1, 0, 1},
         {1, 1, 2}},
        // A ">>" without an open level is ignored; a "<<" at the end makes no heading.
        {">>,A,>>,B,<<", {"A", "B"}, {0, 0}, {0, 0}},
        // Line breaks separate too; a comma before one counts once.
        {"One,\r\nTwo\r\n  Three  ", {"One", "Two", "Three"}, {0, 0, 0}, {0, 0, 0}},
        {"", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Parsing reads neither links nor a window, so a list built with null parents and outside
        // the bench is enough here.
        CInstGuiDropList list(CInstGuiDropList::kId, nullptr, nullptr, 0, 0);
        list.SetItems(SplitItemText(c.text));
        EXPECT_EQ(Texts(list.GetItems()), c.items);
        EXPECT_EQ(list.GetDepths(), c.depths);
        EXPECT_EQ(list.GetLeafMap(), c.leafMap);
    }
}

// A hundred nested headings are more than the list allows. The parts beyond the limit must all
// land on the deepest level as plain commands; a heading left there without a submenu could not be
// chosen.
TEST(DropListParsing, DeepNestingStopsAtTheDeepestLevelAndEveryLeafIsACommand) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "x,<<,";
    text += "leaf";
    CInstGuiDropList list(CInstGuiDropList::kId, nullptr, nullptr, 0, 0);
    list.SetItems(SplitItemText(text.c_str()));
    EXPECT_EQ(list.GetDepths().back(), CInstGuiDropList::kMaxNesting);
    // BuildMenus returns an outer menu whose item 0 carries the menu to be shown, hence the
    // GetSubMenu before any item is read. The caller owns the outer menu.
    HMENU bar = list.BuildMenus(false, 52, -1);
    HMENU menu = GetSubMenu(bar, 0);
    ASSERT_NE(menu, nullptr);
    // Down the headings to the last submenu; its items are all commands.
    for (int level = 0; level < CInstGuiDropList::kMaxNesting; ++level) {
        ASSERT_NE(GetSubMenu(menu, 0), nullptr) << level;
        menu = GetSubMenu(menu, 0);
    }
    MenuItemInfo info;
    ASSERT_TRUE(GetMenuItem(menu, 0, info));
    EXPECT_EQ(info.submenu, nullptr);
    // Everything above this item is a heading and takes no leaf number, so this is leaf 0 and gets
    // the first command id.
    EXPECT_EQ(info.id, static_cast<UINT>(CInstGuiDropList::kFirstCommand));
    DestroyMenu(bar);
    // Here menu is the deepest submenu, so this proves that destroying the outer menu took the
    // whole chain with it.
    EXPECT_FALSE(IsMenu(menu));
}

// The option text decides first. A leading positive number gives the rows and turns the breaks on
// even when one column would do (12 rows for 5 items), and "Scroll" turns them off. An empty text,
// "0" and "-4" act like "AutoCol": breaks appear once the items exceed the rows that fit, so 52
// items stay in one column and 53 do not.
TEST(DropListColumns, TheColumnRule) {
    struct Case {
        const char* option;
        int items;
        bool breaks;
        int rows;
    };
    // Row height 19 on a 1024-pixel screen: 52 rows a column, 52 items fit.
    const Case cases[] = {
        {"3", 7, true, 3},
        {"Scroll", 500, false, 52},
        {"AutoCol", 52, false, 52},
        {"AutoCol", 53, true, 52},
        {"", 54, true, 52},
        {"", 10, false, 52},
        {"0", 10, false, 52},
        {"-4", 60, true, 52},
        {"12abc", 5, true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.items));
        int rows = 0;
        EXPECT_EQ(CInstGuiDropList::ColumnRule(c.option, c.items, 19, 1024, rows), c.breaks);
        EXPECT_EQ(rows, c.rows);
    }
    // A screen lower than two rows still gives columns of one row.
    int rows = 0;
    // 1024 / 19 gives 53 whole rows and the rule expects one fewer, 52. At height 30 the same sum
    // gives 0, which has to be raised to 1 or the columns would hold nothing.
    EXPECT_TRUE(CInstGuiDropList::ColumnRule("", 3, 19, 30, rows));
    EXPECT_EQ(rows, 1);
}

// The first argument of BuildMenus switches the column breaks. With it false the row count of 3
// has no effect and all seven items stay in one column.
TEST(DropListColumns, SevenItemsInColumnsOfThree) {
    CInstGuiDropList list(CInstGuiDropList::kId, nullptr, nullptr, 0, 0);
    list.SetItems(SplitItemText("a,b,c,d,e,f,g"));
    HMENU bar = list.BuildMenus(true, 3, -1);
    const MenuLayout layout = LayOutMenu(GetSubMenu(bar, 0));
    EXPECT_EQ(layout.columnRows, (std::vector<int>{3, 3, 1}));
    DestroyMenu(bar);
    bar = list.BuildMenus(false, 3, -1);
    EXPECT_EQ(LayOutMenu(GetSubMenu(bar, 0)).columnRows, (std::vector<int>{7}));
    DestroyMenu(bar);
}

TEST_F(DropList, SeparatorsCountAsItemsAndLeaves) {
    Make("A,-----,B");
    std::vector<std::string> shown;
    ShowWhile([&] {
        // The levels exist only while the menu is open, so the texts are taken inside the action
        // and compared after it.
        shown = TopTexts();
        ClickMenuItem(backend, 0, 2);
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"A", "", "B", "|"}));
    // The text output fires before the index output; what is connected behind them can depend on
    // that order.
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    // The separator holds leaf number 1, so B is 2, and the item count at output 2 includes the
    // separator as well.
    EXPECT_EQ(bench.PullInt(list, 1), 2);
    EXPECT_EQ(bench.PullString(list, 0), "B");
    EXPECT_EQ(bench.PullInt(list, 2), 3);
    EXPECT_FALSE(window->HasPendingPopupMenu());
}

TEST_F(DropList, ChoosingALeafOfASubmenu) {
    Make("Colours,<<,Red,Green,>>,Shapes,<<,Circle");
    std::vector<std::string> shown;
    ShowWhile([&] {
        // Hovering Shapes opens its submenu as level 1. Without this step the click below would
        // have no second level to land on.
        HoverMenuItem(backend, 0, 1);
        shown = TopTexts();
        ClickMenuItem(backend, 1, 0);
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"Colours", "Shapes", "|", "Circle", "|"}));
    // The index output gives the leaf number, not the item index: Circle is leaf 2 but item 4. The
    // text is found through the leaf map, 2 + 2 = 4, while output 2 counts all five items,
    // headings included.
    EXPECT_EQ(bench.PullInt(list, 1), 2);
    EXPECT_EQ(bench.PullString(list, 0), "Circle");
    EXPECT_EQ(bench.PullInt(list, 2), 5);
}

TEST_F(DropList, CheckMarkOnlyWithASelectionInput) {
    // The unlinked round has to run first, because Make never clears the selection pointer and the
    // check below relies on it being null in that round.
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked);
        Make("a,b,c", linked);
        if (selection != nullptr)
            selection->intValue = 1;
        std::vector<bool> checked;
        ShowWhile([&] {
            const OpenMenuLevel level = OpenMenuLevels().front();
            MenuItemInfo info;
            for (int i = 0; GetMenuItem(level.menu, i, info); ++i)
                checked.push_back((info.flags & MF_CHECKED) != 0);
            // Ends the menu with nothing chosen, so the outputs must stay silent although an item
            // carries a check mark.
            EndMenu();
        });
        EXPECT_EQ(checked, linked ? (std::vector<bool>{false, true, false}) : (std::vector<bool>{false, false, false}));
        EXPECT_TRUE(outputs->arrivals.empty());
    }
}

// The test name counts inputs from one, the code counts pins from zero: input 6 is pin 5. Two
// triggers matter here, pin 3 for a new item text and pin 5 for a new selection value.
TEST_F(DropList, SelectionFollowsInputSixAndResetsWithoutIt) {
    Make("a,b,c");
    // Calls the receiver's side of a menu choice directly, which sets the selection without
    // opening a menu.
    list->OnMenuCommand(2);
    EXPECT_EQ(list->GetSelectedIndex(), 2);
    // Unlinked input 6: a new item text takes the selection back to 0.
    items->stringValue = "a,b,c,d";
    list->L2R_TriggerId(bench.NewTriggerId(), 3);
    EXPECT_EQ(list->GetSelectedIndex(), 0);

    Make("a,b,c", true);
    struct Case {
        int32_t value;
        int32_t expected;
    };
    // Out-of-range values at pin 5 leave the selection; at a parse they give 0.
    for (const Case& c : {Case{2, 2}, Case{3, 2}, Case{-1, 2}}) {
        // The values run in order against the same list. 2 is taken; then 3, one past the end, and
        // -1 must both leave that 2 in place.
        selection->intValue = c.value;
        list->L2R_TriggerId(bench.NewTriggerId(), 5);
        EXPECT_EQ(list->GetSelectedIndex(), c.expected);
    }
    // The same kind of bad value meets the other rule here: a trigger at pin 3 parses the items
    // again and cannot keep the old index, which may not fit the new items.
    selection->intValue = 7;
    list->L2R_TriggerId(bench.NewTriggerId(), 3);
    EXPECT_EQ(list->GetSelectedIndex(), 0);
    // Looks at the second list's recorder. A selection that comes in through an input must not
    // fire the outputs; in a schematic that feeds them back to the input it would go round.
    EXPECT_TRUE(outputs->arrivals.empty());
}

TEST_F(DropList, StoredSelectionIsReplacedAtLoad) {
    Make("a,b,c");
    list->OnMenuCommand(2);
    auto* loaded = bench.RoundTrip(list, 156);
    ASSERT_NE(loaded, nullptr);
    // The saved data does carry the selection. It is OnInit, with no selection input linked, that
    // takes it back to 0.
    EXPECT_EQ(loaded->GetSelectedIndex(), 2);
    loaded->OnInit();
    EXPECT_EQ(loaded->GetSelectedIndex(), 0);
}

// Loaded as part of a schematic, the list takes input 6 once the load has
// linked it, not when it is asked for its items later.
TEST_F(DropList, ALoadedListTakesItsSelectionWhenTheLoadEnds) {
    Make("a,b,c");
    list->OnMenuCommand(2);
    auto* loaded = bench.LoadData<CInstGuiDropList>(CInstGuiDropList::kId, bench.SaveData(list), 156);
    ASSERT_NE(loaded, nullptr);
    // Links are made after LoadData and before RunPendingInits, the order in which a schematic
    // load does it. The stored selection is 2 and the input says 1, so the result shows which of
    // them was used.
    bench.Feed(loaded, 3, ConnectorType::String)->stringValue = "a,b,c";
    bench.Feed(loaded, 5, ConnectorType::Int)->intValue = 1;
    bench.RunPendingInits();
    EXPECT_EQ(loaded->GetSelectedIndex(), 1);
}

TEST_F(DropList, MenuCommandsOutsideTheItemsAreIgnored) {
    Make("a,b");
    // OnMenuCommand takes an index with the command base already removed. With two items, 2 is the
    // first index past the end and 64000 is simply far outside.
    for (int index : {-1, 2, 64000}) {
        list->OnMenuCommand(index);
        EXPECT_EQ(list->GetSelectedIndex(), 0);
    }
    EXPECT_TRUE(outputs->arrivals.empty());
}

TEST_F(DropList, DismissingChoosesNothing) {
    Make("a,b");
    ShowWhile([&] {
        const OpenMenuLevel level = OpenMenuLevels().front();
        // The coordinates are relative to the menu's window, so -30, -30 lies above and to the
        // left of it, a press outside the menu.
        backend.Press(level.window, 1, -30, -30);
    });
    EXPECT_TRUE(outputs->arrivals.empty());
    EXPECT_FALSE(list->IsTracking());
}

TEST_F(DropList, NoWindowAreaNoMenu) {
    Make("a,b");
    // With the source deleted, pin 0 can no longer supply a window to show the menu on, and the
    // trigger must return without tracking one.
    bench.Delete(view);
    bool opened = false;
    ShowWhile([&] { opened = IsMenuTracking(); });
    EXPECT_FALSE(opened);
}

TEST_F(DropList, WindowProcHandsPendingCommandsOnce) {
    struct Receiver : ITrackPopupMenu {
        std::vector<int> seen;
        void OnMenuCommand(int index) override { seen.push_back(index); }
    };
    Receiver receiver;
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 64000, "x");
    // ShowPopupMenu holds the caller until its menu ends, so the call that ends it has to be
    // queued first.
    GuiRunLoop().Post([] { EndMenu(); });
    window->ShowPopupMenu(&receiver, POINT{5, 5}, menu);
    // The receiver outlasts the menu itself, because the command for the chosen item arrives as a
    // separate message afterwards.
    EXPECT_TRUE(window->HasPendingPopupMenu());
    // The window hands on the command id less 64000, so the receiver sees 5. That first command
    // also uses up the pending receiver, which is why 64006 on the next line reaches nobody.
    window->WindowProc(WM_COMMAND, 64005, 0);
    window->WindowProc(WM_COMMAND, 64006, 0);
    EXPECT_EQ(receiver.seen, (std::vector<int>{5}));
    // A receiver gone before its command arrives is not called.
    {
        // Leaves scope while it is still pending. The window must have dropped its pointer by the
        // time 64001 arrives, or it would call a destroyed object.
        Receiver gone;
        GuiRunLoop().Post([] { EndMenu(); });
        window->ShowPopupMenu(&gone, POINT{5, 5}, menu);
    }
    window->WindowProc(WM_COMMAND, 64001, 0);
    EXPECT_FALSE(window->HasPendingPopupMenu());
    DestroyMenu(menu);
}

// A menu open while the editor closes or the component goes ends unchosen;
// nothing reaches a freed receiver (ASan checks the touches).
TEST_F(DropList, TeardownWhileTheMenuIsOpen) {
    enum class Way { EditorCloses,
                     ComponentDeleted,
                     HostParentDestroyed };
    for (Way way : {Way::EditorCloses, Way::ComponentDeleted, Way::HostParentDestroyed}) {
        SCOPED_TRACE(static_cast<int>(way));
        // Each round ends by resetting the window, so from the second round on a fresh one is
        // needed before Make hands its pointer to a new view.
        if (!window) {
            window = std::make_unique<CSchematicWnd>();
            window->CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, 640, 480, kHostWindow);
        }
        Make("a,b,c");
        bool ended = false;
        ShowWhile([&] {
            switch (way) {
                case Way::EditorCloses:
                    // Destroys the window while its own menu call is still on the stack below this
                    // action. Whatever runs after the menu loop returns must not use the window's
                    // members.
                    window.reset();
                    break;
                case Way::ComponentDeleted:
                    bench.Delete(list);
                    // Tells the checks after the show that there is no list left to ask.
                    list = nullptr;
                    break;
                case Way::HostParentDestroyed:
                    // Destroys just the native parent. The CSchematicWnd object stays and has to
                    // learn of it through the backend.
                    backend.Destroy(kHostWindow);
                    break;
            }
            // A click sent after the teardown must find no menu to choose from. The flag below it
            // proves that the action got this far instead of being dropped.
            ClickMenuItem(backend, 0, 1);
            ended = true;
        });
        EXPECT_TRUE(ended);
        EXPECT_FALSE(IsMenuTracking());
        EXPECT_TRUE(outputs->arrivals.empty());
        // A command for a receiver freed meanwhile reaches nothing.
        if (way == Way::ComponentDeleted)
            window->WindowProc(WM_COMMAND, 64001, 0);
        EXPECT_TRUE(outputs->arrivals.empty());
        if (list != nullptr) {
            EXPECT_FALSE(list->IsTracking());
        }
        window.reset();
    }
}

TEST_F(DropList, AShowFromAnotherThreadRunsOnTheGuiThread) {
    Make("a,b");
    bool opened = false;
    // The call returns without opening anything, since the join would otherwise wait for a menu
    // that no one closes. The show is left queued on the GUI loop, ahead of the action posted
    // next.
    std::thread other([&] { list->ShowMenu(); });
    other.join();
    GuiRunLoop().Post([&] {
        opened = IsMenuTracking();
        ClickMenuItem(backend, 0, 1);
    });
    // The first run starts the show, and the menu's loop runs the action that clicks item 1. The
    // second run handles what the first left in the queue, so the choice has arrived before the
    // checks.
    RunPosted();
    RunPosted();
    EXPECT_TRUE(opened);
    EXPECT_EQ(list->GetSelectedIndex(), 1);
}

// ---------------------------------------------------------------------------
// Popup list window

struct ChoiceCounter : IPopupListOwner {
    int chosen = 0;
    void OnItemChosen() override { ++chosen; }
};

// The list keeps the address of its owner, so the owner is declared first and outlives it. The
// anchor is 120 pixels wide and 16 high, in the coordinates that GetWindowBounds reports.
struct PopupWindow : PanelControls {
    ChoiceCounter owner;
    CQVGuiPopupList list{&owner};
    const RECT anchor{100, 300, 220, 316};

    // Writes the items straight into the list and leaves the selection and the scroll position
    // alone; tests call SelectText afterwards.
    void Fill(int count) {
        list.m_items.clear();
        for (int i = 0; i < count; ++i)
            list.m_items.push_back(CString(("Item " + std::to_string(i)).c_str()));
    }

    // The anchor's row: where its top lies in the list, in rows.
    int AnchorRow() const {
        const WindowBounds bounds = list.GetWindowBounds();
        // Integer division drops the pixel or so that the frame adds, leaving whole rows.
        return (anchor.top - bounds.y) / list.m_itemHeight;
    }
};

// The first row is the selected index less half the visible rows, kept between 0 and items less
// visible rows. For item 15 of 20 that is 15 - 4 = 11, with the choice in row 4. Item 19 would
// give 15 but stops at 12, so the choice sits in row 7; item 2 would give -2 and stops at 0.
TEST_F(PopupWindow, PlacementPutsTheChoiceOverTheAnchor) {
    struct Case {
        int items;
        const char* selected;
        int firstRow;
        int visibleRows;
        int anchorRow;
        int selectedIndex;
    };
    const Case cases[] = {
        {3, "Item 0", 0, 3, 0, 0},
        {20, "Item 15", 11, 8, 4, 15},
        {20, "Item 19", 12, 8, 7, 19},
        {20, "Item 2", 0, 8, 2, 2},
        // No match: nothing highlighted, half the rows above the anchor.
        {20, "nothing", 0, 8, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        // Show writes both fields, and the first case leaves only 3 visible rows behind. Without
        // the reset the cases of 20 items would start from that.
        list.m_firstVisibleRow = 0;
        list.m_visibleRows = 8;
        Fill(c.items);
        list.SelectText(c.selected);
        ASSERT_TRUE(list.Show(0, anchor, "Arial", 0));
        EXPECT_EQ(list.m_firstVisibleRow, c.firstRow);
        EXPECT_EQ(list.m_visibleRows, c.visibleRows);
        EXPECT_EQ(list.m_selectedIndex, c.selectedIndex);
        ASSERT_GT(list.m_itemHeight, 0);
        EXPECT_EQ(AnchorRow(), c.anchorRow);
        const WindowBounds bounds = list.GetWindowBounds();
        // The extra 2 pixels are the frame, on top of whole rows.
        EXPECT_EQ(bounds.height, c.visibleRows * list.m_itemHeight + 2);
        EXPECT_GE(bounds.width, anchor.right - anchor.left);
        // The open list holds the mouse grab, which is how it hears of a release outside its
        // window. Close has to give it back.
        EXPECT_EQ(backend.GrabWindow(), list.GetWindowHandle());
        list.Close();
        EXPECT_EQ(backend.GrabWindow(), 0u);
    }
}

TEST_F(PopupWindow, ReleaseInsideChoosesTheRowUnderThePointer) {
    Fill(5);
    list.SelectText("Item 0");
    list.Show(0, anchor, "Arial", 0);
    const NativeWindowId handle = list.GetWindowHandle();
    // Row 2 begins two item heights down; 3 pixels more clear the frame and stay within the row.
    // The move alone highlights the row, and the release makes it the choice.
    backend.Move(handle, 10, 2 * list.m_itemHeight + 3);
    EXPECT_EQ(list.m_selectedIndex, 2);
    backend.Release(handle, 1, 10, 2 * list.m_itemHeight + 3);
    EXPECT_EQ(owner.chosen, 1);
    EXPECT_EQ(list.GetSelectedText(), "Item 2");
    EXPECT_FALSE(list.IsOpen());
    EXPECT_EQ(backend.GrabWindow(), 0u);
}

TEST_F(PopupWindow, ReleaseOutsideClosesWithoutAChoice) {
    Fill(5);
    list.SelectText("Item 1");
    list.Show(0, anchor, "Arial", 0);
    const NativeWindowId handle = list.GetWindowHandle();
    backend.Move(handle, 400, 5);
    // Leaving the list clears the highlight, so the release that follows has no row to choose and
    // simply closes.
    EXPECT_EQ(list.m_selectedIndex, -1);
    backend.Release(handle, 1, 400, 5);
    EXPECT_EQ(owner.chosen, 0);
    EXPECT_FALSE(list.IsOpen());
}

TEST_F(PopupWindow, HoldingBelowScrollsOnTheTimer) {
    Fill(20);
    list.SelectText("Item 0");
    // A font small enough for a list at most 130 pixels high.
    list.Show(0, RECT{100, 300, 220, 312}, "Arial", 0);
    const NativeWindowId handle = list.GetWindowHandle();
    const int height = list.GetWindowBounds().height;
    // The next moves use fixed positions: 150 counts as below the list only if the list is no
    // higher than this.
    ASSERT_LE(height, 130);
    backend.Move(handle, 10, 5);
    // 150 pixels below the top edge: three rows every 100 ms.
    backend.Move(handle, 10, 150);
    EXPECT_EQ(list.m_scrollStep, 3);
    EXPECT_TRUE(list.IsScrollTimerRunning());
    std::vector<int> firstRows;
    for (int tick = 0; tick < 5; ++tick) {
        bench.Advance(100);
        firstRows.push_back(list.m_firstVisibleRow);
    }
    // With 20 items and 8 visible rows the last possible first row is 12. The fourth tick reaches
    // it, and the fifth must not go past it.
    EXPECT_EQ(firstRows, (std::vector<int>{3, 6, 9, 12, 12}));
    // Above the list: up by one row a tick within 50 pixels.
    backend.Move(handle, 10, -10);
    EXPECT_EQ(list.m_scrollStep, -1);
    bench.Advance(100);
    EXPECT_EQ(list.m_firstVisibleRow, 11);
    // Back inside, the timer stops.
    backend.Move(handle, 10, 5);
    EXPECT_FALSE(list.IsScrollTimerRunning());
    list.Close();
}

TEST_F(PopupWindow, AListWhoseParentTheHostDestroyedEndsUnchosen) {
    Fill(5);
    list.SelectText("Item 0");
    list.Show(window->GetWnd(), anchor, "Arial", 0);
    // Fetched while the list is open, so that late events can still be sent to the old window
    // after the list has ended.
    const NativeWindowId handle = list.GetWindowHandle();
    backend.Destroy(kHostWindow);
    // The parent went natively, with no call on the list. The test sends a mouse event to the old
    // handle before it expects the list to be closed and the grab released.
    backend.Move(handle, 5, 5);
    EXPECT_FALSE(list.IsOpen());
    EXPECT_EQ(backend.GrabWindow(), 0u);
    backend.Release(handle, 1, 5, 5);
    EXPECT_EQ(owner.chosen, 0);
}

TEST_F(PopupWindow, AnOpenListEndsWithItsParentWindow) {
    Fill(5);
    list.SelectText("Item 0");
    list.Show(window->GetWnd(), anchor, "Arial", 0);
    const NativeWindowId handle = list.GetWindowHandle();
    // Here the window object itself is destroyed, and the list must be closed at once, without a
    // further event.
    window.reset();
    EXPECT_FALSE(list.IsOpen());
    backend.Release(handle, 1, 5, 5);
    EXPECT_EQ(owner.chosen, 0);
}

// ---------------------------------------------------------------------------
// Popup list component

struct PopupList : PanelControls {
    CInstGuiPopupList* list = nullptr;
    WindowAreaSource* view = nullptr;
    BenchSource* area = nullptr;
    BenchSource* items = nullptr;
    BenchSource* selection = nullptr;
    TriggerRecorder* outputs = nullptr;
    MouseSink* sink = nullptr;

    // Output 0 passes mouse and drawing on to the sink, outputs 1 and 2 give the text and the
    // index. The links again come before OnInit, which parses the items.
    void Make(const char* text) {
        list = bench.Create<CInstGuiPopupList>(CInstGuiPopupList::kId);
        ASSERT_NE(list, nullptr);
        view = new WindowAreaSource(&bench.Root(), window.get());
        bench.Join(view, 0, list, 0);
        area = bench.Feed(list, 1, ConnectorType::Area);
        area->area = RectF{2, 3, 10, 2};
        items = bench.Feed(list, 5, ConnectorType::String);
        items->stringValue = text;
        selection = bench.Feed(list, 7, ConnectorType::Int);
        outputs = bench.Watch(list, {1, 2});
        sink = new MouseSink(&bench.Root());
        bench.Join(list, 0, sink, 0);
        list->OnInit();
    }

    // The area spans 2 to 12 across and 3 to 5 down in grid units, so 4, 4 is inside it.
    void Click() { view->Send(GuiMouseEvent::kLeftDown, 4.0f, 4.0f); }
};

TEST_F(PopupList, AClickInsideOpensTheListAndCapturesTheMouse) {
    Make("x,y,z");
    const GuiMouseEvent outside = view->Send(GuiMouseEvent::kLeftDown, 40.0f, 40.0f);
    EXPECT_FALSE(outside.handled);
    EXPECT_FALSE(list->GetListWindow().IsOpen());
    const GuiMouseEvent inside = view->Send(GuiMouseEvent::kLeftDown, 4.0f, 4.0f);
    EXPECT_TRUE(inside.handled);
    EXPECT_TRUE(list->GetListWindow().IsOpen());
    EXPECT_EQ(view->captures, 1);
    // The record went no further; the one outside did.
    ASSERT_EQ(sink->seen.size(), 1u);
    EXPECT_EQ(sink->seen[0].x, 40.0f);
    // The anchor: the area in window pixels, shrunk as the rule says.
    const WindowBounds bounds = list->GetListWindow().GetWindowBounds();
    // The area's left edge 2 becomes 16 at eight pixels per grid unit.
    EXPECT_EQ(bounds.x, 16);
    EXPECT_GE(bounds.width, 81);
}

TEST_F(PopupList, ChoosingAnItemFiresTextThenIndex) {
    Make("x,y,z");
    Click();
    CQVGuiPopupList& window = list->GetListWindow();
    const NativeWindowId handle = window.GetWindowHandle();
    const int row = 2 * window.m_itemHeight + 2;
    backend.Move(handle, 5, row);
    backend.Release(handle, 1, 5, row);
    EXPECT_EQ(list->GetSelectedText(), "z");
    // Positions in the watch list again: 0 is output 1, the text, and 1 is output 2, the index.
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(bench.PullString(list, 1), "z");
    EXPECT_EQ(bench.PullInt(list, 2), 2);
}

TEST_F(PopupList, ReleaseWhereNoItemIsGivesAnEmptyChoice) {
    Make("x,y,z");
    Click();
    CQVGuiPopupList& window = list->GetListWindow();
    const NativeWindowId handle = window.GetWindowHandle();
    // The frame's last pixel row lies below every item.
    const int below = window.GetWindowBounds().height - 1;
    // The list is three rows plus 2 frame pixels high, so this point is inside the window but
    // under no item. Unlike a release outside, it counts as a choice, of an empty text.
    backend.Move(handle, 5, below);
    backend.Release(handle, 1, 5, below);
    EXPECT_EQ(list->GetSelectedText(), "");
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    // No item matches the empty text, and the index reads 0, the same as for the first item. The
    // text output is what tells the two apart.
    EXPECT_EQ(bench.PullInt(list, 2), 0);
}

TEST_F(PopupList, SelectionInputAndStoredSelection) {
    Make("x,y,z");
    struct Case {
        int32_t value;
        const char* expected;
    };
    // Order matters: 1 selects "y", the out-of-range 3 and -1 must leave it, and 0 then shows that
    // the input still works.
    for (const Case& c : {Case{1, "y"}, Case{3, "y"}, Case{-1, "y"}, Case{0, "x"}}) {
        selection->intValue = c.value;
        list->L2R_TriggerId(bench.NewTriggerId(), 7);
        EXPECT_EQ(list->GetSelectedText(), c.expected);
    }
    EXPECT_TRUE(outputs->arrivals.empty());
    // A stored selection no longer among the items becomes the first item.
    items->stringValue = "x,y";
    list->L2R_TriggerId(bench.NewTriggerId(), 7);
    selection->intValue = 1;
    list->L2R_TriggerId(bench.NewTriggerId(), 7);
    const std::vector<uint8_t> stored = bench.SaveData(list);
    auto* loaded = bench.LoadData<CInstGuiPopupList>(CInstGuiPopupList::kId, stored, 156);
    ASSERT_NE(loaded, nullptr);
    // The text comes back from the stored data before any input is linked. It is OnInit that
    // compares it with the items and, finding no "y" in "p,q", falls back to "p".
    EXPECT_EQ(loaded->GetSelectedText(), "y");
    BenchSource* other = bench.Feed(loaded, 5, ConnectorType::String);
    other->stringValue = "p,q";
    loaded->OnInit();
    EXPECT_EQ(loaded->GetSelectedText(), "p");
}

// Loaded as part of a schematic, the list parses its items once the load
// has linked them: its control shows the first and its window lists them all.
TEST_F(PopupList, ALoadedListParsesItsItemsWhenTheLoadEnds) {
    Make("x,y,z");
    auto* loaded = bench.LoadData<CInstGuiPopupList>(CInstGuiPopupList::kId, bench.SaveData(list), 156);
    ASSERT_NE(loaded, nullptr);
    bench.Feed(loaded, 5, ConnectorType::String)->stringValue = "p,q";
    bench.RunPendingInits();
    EXPECT_EQ(loaded->GetSelectedText(), "p");
    // Checks the popup window's own items too, since they are held apart from the selected text
    // and could be left empty.
    EXPECT_EQ(loaded->GetListWindow().m_items.size(), 2u);
}

TEST_F(PopupList, DrawingNeedsAnArea) {
    Make("x,y,z");
    Gdiplus::Bitmap bitmap(200, 100, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(bitmap);
    list->L2R_Draw(bench.NewTriggerId(), graphics, 8.0f, 0.0f, 0.0f, 0, nullptr);
    EXPECT_EQ(sink->draws, 1);
    // Leaves the source linked but without a value, so the list has to test the area itself and
    // not merely the link. The sink's draw count must then stay at 1.
    area->area.reset();
    list->L2R_Draw(bench.NewTriggerId(), graphics, 8.0f, 0.0f, 0.0f, 0, nullptr);
    EXPECT_EQ(sink->draws, 1);
    // Without an area, clicks pass through and no cursor is asked for.
    const GuiMouseEvent click = view->Send(GuiMouseEvent::kLeftDown, 4.0f, 4.0f);
    EXPECT_FALSE(click.handled);
    EXPECT_EQ(list->L2R_GetMousePositionInfo(bench.NewTriggerId(), Gdiplus::PointF{4, 4}, 0), nullptr);
}

TEST_F(PopupList, TeardownWhileTheListIsOpen) {
    Make("x,y,z");
    Click();
    const NativeWindowId handle = list->GetListWindow().GetWindowHandle();
    bench.Delete(list);
    // Deleting the component with its list open must release the grab, or the backend would go on
    // sending the mouse to a window that has ended.
    EXPECT_EQ(backend.GrabWindow(), 0u);
    backend.Release(handle, 1, 5, 5);
    RunPosted();
    EXPECT_TRUE(outputs->arrivals.empty());

    // The second round swaps the roles: the panel window goes and the component stays, so the list
    // can still be asked whether it is open.
    Make("x,y,z");
    Click();
    const NativeWindowId second = list->GetListWindow().GetWindowHandle();
    window.reset();
    EXPECT_FALSE(list->GetListWindow().IsOpen());
    backend.Release(second, 1, 5, 5);
    EXPECT_TRUE(outputs->arrivals.empty());
}

}  // namespace

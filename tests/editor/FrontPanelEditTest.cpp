// The front-panel edit overlay: navigation between panels, item selection,
// the geometry its hit tests answer, the label, and the five front-panel
// actions, whose undo gives back the stored bytes exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "ActionRoundTrips.h"
#include "FrontPanelEditFixture.h"
#include "base/Preferences.h"
#include "editor/undo/FrontPanelActions.h"
#include "editor/undo/UndoStack.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "support/ProcessState.h"
#include "support/TemporaryFolder.h"

namespace {

using Gdiplus::PointF;
using Gdiplus::RectF;

// Drives the front-panel edit overlay and its undo actions on a FrontPanelEditFixture that the
// test bodies build for themselves, often a new one per table row so that no selection leaks
// between rows. Points are given in grid squares and turned into pixels by the fixture's At or by
// adding the panel origin; at zoom 8 one square is 8 pixels. The first tests select, navigate,
// measure and draw through the overlay. The later ones run actions and compare layouts or the
// stored bytes before and after. Process-wide state is reset on both sides of a test.
class FrontPanelEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        // The creators are registered after the reset, so they are in place when the test body
        // builds its modules.
        RegisterAllCreators();
    }
    void TearDown() override { ResetProcessState(); }
};

// Covers the two states of an item reference. With no panel the getters answer zero, false or
// empty and the setters change nothing; with a panel they read and write that panel's area and
// edge flags.
TEST_F(FrontPanelEditTest, ItemReferencesMapAreasAndFlagsAndAreSafeWithoutAPanel) {
    const GuiItemRef none;
    const PanelRect zero = gui_item::GetArea(none);
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
    EXPECT_EQ(zero.width, 0);
    EXPECT_EQ(zero.height, 0);
    EXPECT_FALSE(gui_item::HasEdgeFlag(none, 15));
    EXPECT_TRUE(gui_item::GetModuleLabel(none).IsEmpty());
    // These three calls have no expectation after them: the test passes here if they return
    // without touching the absent panel.
    gui_item::SetArea(none, {1, 2, 3, 4});
    gui_item::SetEdgeFlag(none, 1, true);
    gui_item::OffsetAll({none}, 1, 1);

    FrontPanelEditFixture f;
    GuiItemRef item;
    item.m_panel = FrontPanelEditFixture::GuiOf(f.subs[1]);
    const PanelRect area = gui_item::GetArea(item);
    EXPECT_EQ(area.x, 3);
    EXPECT_EQ(area.y, 2);
    EXPECT_EQ(area.width, 8);
    EXPECT_EQ(area.height, 6);
    // Offsets are in grid squares and may be fractions: (3, 2) moved by (1.5, -1) becomes (4.5,
    // 1).
    gui_item::OffsetAll({item}, 1.5f, -1.0f);
    EXPECT_EQ(gui_item::GetArea(item).x, 4.5f);
    EXPECT_EQ(gui_item::GetArea(item).y, 1.0f);
    EXPECT_EQ(gui_item::GetModuleLabel(item), CString("two"));
    gui_item::SetEdgeFlag(item, 4, true);
    EXPECT_TRUE(gui_item::HasEdgeFlag(item, 4));
    // A mask matches when one of its bits is set, not when all are: 6 is 4 and 2 together, and
    // just 4 was set.
    EXPECT_TRUE(gui_item::HasEdgeFlag(item, 6));
    EXPECT_FALSE(gui_item::HasEdgeFlag(item, 1));
    gui_item::SetEdgeFlag(item, 4, false);
    EXPECT_FALSE(gui_item::HasEdgeFlag(item, 4));
}

// Showing another module replaces both the items and the groups, and showing an empty handle
// clears them along with the panel module.
TEST_F(FrontPanelEditTest, ShowingAModuleCollectsItsPanelsAndGroups) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    EXPECT_EQ(f.overlay.GetPanelModule(), CInstHandle(f.panel));
    // An assertion rather than an expectation, because the loop below indexes three items.
    ASSERT_EQ(f.overlay.GetItems().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(f.overlay.GetItems()[i].m_panel, FrontPanelEditFixture::GuiOf(f.subs[i])) << i;
    EXPECT_TRUE(f.overlay.GetGroups().empty());
    EXPECT_TRUE(f.overlay.GetHistory().empty());

    // Three items in two groups: an item list counts panels, while a group may hold several of
    // them.
    f.overlay.SetShownModule(f.grouped);
    EXPECT_EQ(f.overlay.GetItems().size(), 3u);
    EXPECT_EQ(f.overlay.GetGroups().size(), 2u);

    f.overlay.SetShownModule({});
    EXPECT_TRUE(f.overlay.GetPanelModule().IsEmpty());
    EXPECT_TRUE(f.overlay.GetItems().empty());
    EXPECT_TRUE(f.overlay.GetGroups().empty());
}

// The history lists the panels entered below the shown module, the current one last, and leaves
// out the shown module itself. That is why it is empty again once GoBack returns to the shown
// panel.
TEST_F(FrontPanelEditTest, EnteringSubPanelsAndGoingBack) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    // Selects the first sub-panel beforehand, so the empty selection checked after entering shows
    // that entering drops it.
    f.overlay.PressItem(f.At(2, 2), FrontPanelEditFixture::kZoom);
    f.overlay.SetPanelModule(f.subs[0]);
    EXPECT_EQ(f.overlay.GetPanelModule(), CInstHandle(f.subs[0]));
    EXPECT_TRUE(f.overlay.GetSelection().empty());
    EXPECT_EQ(f.overlay.GetHistory(), std::vector<CInstHandle>{CInstHandle(f.subs[0])});
    // The entered panel starts where its item lies in the shown one.
    f.overlay.SetPanelModule(f.panel);
    // Taken while the shown panel is the one edited, as the reference for the entered panel's
    // origin. The first item lies at (1, 1), which is 8 pixels each way at zoom 8.
    const PointF shownOrigin = f.overlay.GetPanelOrigin(8);
    f.overlay.SetPanelModule(f.subs[0]);
    EXPECT_EQ(f.overlay.GetPanelOrigin(8), (PointF{shownOrigin.X + 8, shownOrigin.Y + 8}));
    f.overlay.SetPanelModule(f.subs[1]);
    // The first sub-panel was entered twice with a return to the shown panel in between, yet it
    // counts once: the history holds the path down to the current panel, not the visits.
    EXPECT_EQ(f.overlay.GetHistory().size(), 2u);
    f.overlay.GoBack();
    EXPECT_EQ(f.overlay.GetPanelModule(), CInstHandle(f.subs[0]));
    EXPECT_EQ(f.overlay.GetHistory(), std::vector<CInstHandle>{CInstHandle(f.subs[0])});
    f.overlay.GoBack();
    EXPECT_EQ(f.overlay.GetPanelModule(), CInstHandle(f.panel));
    EXPECT_TRUE(f.overlay.GetHistory().empty());

    // Showing the same module again keeps the panel being edited.
    f.overlay.SetPanelModule(f.subs[2]);
    // The shown module is unchanged by this call, so it must not throw the user out of the
    // sub-panel being edited.
    f.overlay.SetShownModule(f.panel);
    EXPECT_EQ(f.overlay.GetPanelModule(), CInstHandle(f.subs[2]));
}

// Setting the panel module that is already current collects its items anew. Selected items that
// are still collected stay selected, in their order, and the others drop out.
TEST_F(FrontPanelEditTest, RefreshingThePanelKeepsTheSelectedItemsThatStillExist) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    // 80 pixels are 10 squares at zoom 8, enough to touch all three items without containing all
    // of them.
    f.overlay.SelectTouchingRect(RectF{f.At(0, 0).X, f.At(0, 0).Y, 80, 80}, 8, false);
    ASSERT_EQ(f.SelectedModules(), (std::vector<CInstCustom*>{f.subs[0], f.subs[1], f.subs[2]}));
    // With this flag off the sub-panel is no longer collected as an item at the next refresh,
    // though the module itself still exists.
    FrontPanelEditFixture::GuiOf(f.subs[1])->m_drawFlag = false;
    f.overlay.SetPanelModule(f.panel);
    EXPECT_EQ(f.overlay.GetItems().size(), 2u);
    EXPECT_EQ(f.SelectedModules(), (std::vector<CInstCustom*>{f.subs[0], f.subs[2]}));
}

// The steps run in order on one fixture, so the selection expected after a step is the starting
// point of the next. Moving, removing or inserting a row changes what the following rows must
// expect.
TEST_F(FrontPanelEditTest, PressingAndClickingItems) {
    // One action, the hit result it must return and the whole selection after it. The selection is
    // compared in order, so {2, 0} means the third item was selected before the first.
    struct Step {
        const char* name;
        std::function<bool(FrontPanelEditFixture&)> act;
        bool result;
        std::vector<int> selected;  // indexes of subs
    };
    const float z = FrontPanelEditFixture::kZoom;
    const std::vector<Step> steps = {
        {"press on nothing", [&](auto& f) { return f.overlay.PressItem(f.At(25, 15), z); }, false, {}},
        {"press the top item", [&](auto& f) { return f.overlay.PressItem(f.At(6, 4), z); }, true, {2}},
        {"shift-click adds one", [&](auto& f) { return f.overlay.ClickItem(f.At(2, 2), z, true, false); }, true, {2, 0}},
        {"press a selected item keeps the selection", [&](auto& f) { return f.overlay.PressItem(f.At(2, 2), z); }, true, {2, 0}},
        {"shift-click removes it", [&](auto& f) { return f.overlay.ClickItem(f.At(2, 2), z, true, false); }, true, {2}},
        {"plain click on the selected item", [&](auto& f) { return f.overlay.ClickItem(f.At(6, 4), z, false, false); }, true, {2}},
        // The overlap cycle: the selected top item passes the selection down.
        {"alt-click", [&](auto& f) { return f.overlay.ClickItem(f.At(6, 4), z, false, true); }, true, {1}},
        {"alt-click again", [&](auto& f) { return f.overlay.ClickItem(f.At(6, 4), z, false, true); }, true, {2}},
        {"click on nothing", [&](auto& f) { return f.overlay.ClickItem(f.At(25, 15), z, false, false); }, false, {2}},
        {"click an unselected item", [&](auto& f) { return f.overlay.ClickItem(f.At(2, 2), z, false, false); }, true, {0}},
        {"alt-click without others beneath", [&](auto& f) { return f.overlay.ClickItem(f.At(2, 2), z, false, true); }, true, {0}},
    };
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    // A missed press empties the selection, but a missed plain click leaves it as it was: compare
    // the first row with "click on nothing".
    for (const Step& step : steps) {
        EXPECT_EQ(step.act(f), step.result) << step.name;
        std::vector<CInstCustom*> expected;
        for (int index : step.selected)
            expected.push_back(f.subs[index]);
        EXPECT_EQ(f.SelectedModules(), expected) << step.name;
    }
}

// The point pressed lies over no item, so clearing the flag does not depend on hitting something.
TEST_F(FrontPanelEditTest, PressingClearsTheHiddenFlag) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    f.overlay.ToggleHidden();
    ASSERT_TRUE(f.overlay.IsHidden());
    f.overlay.PressItem(f.At(25, 15), 8);
    EXPECT_FALSE(f.overlay.IsHidden());
}

// Two ways of selecting by a rectangle: SelectInRect takes items lying wholly inside,
// SelectTouchingRect takes those it overlaps. Without adding, the result replaces the old
// selection, even by nothing; with adding, each item found is toggled.
TEST_F(FrontPanelEditTest, SelectingByRectangle) {
    struct Case {
        const char* name;
        RectF panelRect;  // grid squares of the panel
        bool touching;
        bool adding;
        std::vector<int> before;
        std::vector<int> selected;
    };
    const std::vector<Case> cases = {
        {"inside: one whole item", {0, 0, 10, 8}, false, false, {}, {0}},
        {"inside: all", {0, 0, 14, 10}, false, false, {}, {0, 1, 2}},
        {"inside: none whole", {2, 2, 4, 4}, false, false, {1}, {}},
        {"touching: all three", {6, 4, 1, 1}, true, false, {}, {0, 1, 2}},
        {"touching: the last only", {12, 8, 1, 1}, true, false, {0}, {2}},
        {"adding toggles", {0, 0, 10, 8}, false, true, {0, 2}, {2}},
        {"adding toggles on", {0, 0, 12, 9}, false, true, {0}, {1}},
    };
    // For "adding toggles on", the rectangle holds the first two items whole. The first was
    // selected and goes off, the second was not and goes on, which leaves {1}.
    for (const Case& c : cases) {
        FrontPanelEditFixture f;
        f.overlay.SetShownModule(f.panel);
        for (int index : c.before)
            f.overlay.ToggleItem(f.ItemOf(f.subs[index]));
        const PointF corner = f.At(c.panelRect.X, c.panelRect.Y);
        // The corner goes through At, which adds the panel's position, while the size is a plain
        // length and just needs scaling by the zoom: 10 x 8 squares become 80 x 64 pixels.
        const RectF rect{corner.X, corner.Y, c.panelRect.Width * 8, c.panelRect.Height * 8};
        if (c.touching)
            f.overlay.SelectTouchingRect(rect, 8, c.adding);
        else
            f.overlay.SelectInRect(rect, 8, c.adding);
        std::vector<CInstCustom*> expected;
        for (int index : c.selected)
            expected.push_back(f.subs[index]);
        EXPECT_EQ(f.SelectedModules(), expected) << c.name;
    }
}

// Raise and lower answer for the picked group's place among the groups: the first of two can be
// raised but not lowered, the last the other way round, and with none picked neither is possible.
TEST_F(FrontPanelEditTest, PickingAGroupSelectsItsItemsAndAnswersTheStackingCommands) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.grouped);
    ASSERT_EQ(f.overlay.GetGroups().size(), 2u);
    EXPECT_FALSE(f.overlay.CanRaisePickedGroup());
    EXPECT_FALSE(f.overlay.CanLowerPickedGroup());
    CInstCustom* g1 = f.Group(0);
    CInstCustom* g2 = f.Group(1);
    CInstCustom* g3 = f.Group(2);
    ASSERT_TRUE(f.overlay.SelectGroupAt(f.At(7, 2), 8));
    EXPECT_EQ(f.SelectedModules(), (std::vector<CInstCustom*>{g1, g2}));
    EXPECT_TRUE(f.overlay.CanRaisePickedGroup());
    EXPECT_FALSE(f.overlay.CanLowerPickedGroup());
    ASSERT_TRUE(f.overlay.SelectGroupAt(f.At(2, 11), 8));
    EXPECT_EQ(f.SelectedModules(), std::vector<CInstCustom*>{g3});
    EXPECT_FALSE(f.overlay.CanRaisePickedGroup());
    EXPECT_TRUE(f.overlay.CanLowerPickedGroup());
    // A miss does more than return false: it also unpicks the group picked before.
    EXPECT_FALSE(f.overlay.SelectGroupAt(f.At(25, 18), 8));
    EXPECT_TRUE(f.overlay.GetPickedGroup().IsEmpty());
}

// The label is 20 z wide and 1.4 z high and keeps a gap of 4 pixels to the selection. Its box is
// relative to the panel origin, so an item at x = 1 gives X = 8 at zoom 8.
TEST_F(FrontPanelEditTest, TheLabelSitsAboveTheSelectionUnlessItIsNearTheTop) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    // Without a selection the box is empty, and the label cannot be hit.
    EXPECT_EQ(f.overlay.LabelBox(8), (RectF{}));
    EXPECT_FALSE(f.overlay.IsOnLabel(f.At(1, 0), 8));
    struct Case {
        float top;
        float expectedY;  // pixels at zoom 8
    };
    // 1.4 z is 11.2 pixels: a top at 1 square (8 px) is near the top.
    for (const Case& c : {Case{1.0f, 8 + 48 + 4}, Case{2.0f, 16 - 11.2f - 4}, Case{1.4f, 11.2f - 11.2f - 4}}) {
        // A top at 8 pixels is less than the label's 11.2, so the label goes below: 8 + 48 + 4 =
        // 60. A top at 16 leaves room above: 16 - 11.2 - 4 = 0.8. A top at exactly 1.4 squares
        // still counts as room, and the label then starts at -4.
        FrontPanelEditFixture::Place(f.subs[0], {1, c.top, 8, 6});
        f.overlay.ToggleItem(f.ItemOf(f.subs[0]));
        const RectF box = f.overlay.LabelBox(8);
        EXPECT_NEAR(box.Y, c.expectedY, 1e-4) << c.top;
        EXPECT_EQ(box.X, 8.0f);
        EXPECT_NEAR(box.Width, 160.0f, 1e-4);
        EXPECT_NEAR(box.Height, 11.2f, 1e-4);
        // Toggles the item off again, since the next round would otherwise deselect it and measure
        // an empty selection.
        f.overlay.ToggleItem(f.ItemOf(f.subs[0]));
    }
}

// Names come in the order of selection, but the position does not follow the first name: with the
// third item picked before the first, the label still shows the first item's place. Squares are
// rounded to two decimals without trailing zeros, so 1.125 reads 1.13 and 2.0 reads 2; in pixels
// 1.25 squares read 10.
TEST_F(FrontPanelEditTest, TheLabelNamesTheSelectionAndItsPosition) {
    struct Case {
        bool pixels;
        float x, y;
        std::vector<int> selected;
        const char* text;
    };
    const std::vector<Case> cases = {
        {false, 1.25f, 2.0f, {0}, "one (1.25,2) sqr"},
        {true, 1.25f, 2.0f, {0}, "one (10,16) pxl"},
        {false, 1.125f, 2.0f, {2, 0}, "three, one (1.13,2) sqr"},
        {false, 1.0f, 1.0f, {1, 2}, "two, three (3,2) sqr"},
    };
    for (const Case& c : cases) {
        FrontPanelEditFixture f;
        // The unit comes from the process-wide preferences, so it has to be set before the text is
        // asked for.
        GetPreferences().m_showMeasurementsInPixels = c.pixels;
        f.overlay.SetShownModule(f.panel);
        FrontPanelEditFixture::Place(f.subs[0], {c.x, c.y, 8, 6});
        for (int index : c.selected)
            f.overlay.ToggleItem(f.ItemOf(f.subs[index]));
        EXPECT_EQ(std::string(f.overlay.GetLabelText().GetString()), c.text);
    }
    // The last row leaves the preference false; this puts it back for whatever runs next in the
    // process.
    GetPreferences().m_showMeasurementsInPixels = true;
}

// A side carries its toggle in the middle when it is long enough. Width decides the top and bottom
// ones (2 and 8), height the left and right ones (1 and 4). A length of 3 squares is enough, a
// length of 2 is not.
TEST_F(FrontPanelEditTest, TogglesFollowTheItemsShape) {
    struct Case {
        float width, height;  // in z
        std::vector<int> bits;
    };
    const float z = 8;
    for (const Case& c : {Case{3, 1.5f, {2, 8}}, Case{1.5f, 3, {1, 4}}, Case{3, 3, {1, 2, 4, 8}}, Case{2, 2, {}}}) {
        FrontPanelEditFixture f;
        f.overlay.SetShownModule(f.panel);
        FrontPanelEditFixture::Place(f.subs[0], {10, 10, c.width, c.height});
        f.overlay.ToggleItem(f.ItemOf(f.subs[0]));
        std::vector<int> found;
        for (int bit : {1, 2, 4, 8}) {
            RectF square;
            // The return value tells whether the toggle exists for this shape; the square itself
            // is not looked at here.
            if (f.overlay.GetToggleSquare(bit, z, square))
                found.push_back(bit);
        }
        EXPECT_EQ(found, c.bits) << c.width << " x " << c.height;
    }
}

// An item at (10, 10) 6 x 4 squares at zoom 8: its screen rectangle runs
// from (80, 80) to (128, 112) relative to the panel origin.
TEST_F(FrontPanelEditTest, TogglesAndCornersAsTablesOfPoints) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    FrontPanelEditFixture::Place(f.subs[0], {10, 10, 6, 4});
    // Toggle bits are 1 left, 2 top, 4 right and 8 bottom; corner bits are 1 top left, 2 top
    // right, 4 bottom left and 8 bottom right. Zero means no hit in either column.
    struct Case {
        float x, y;  // pixels relative to the origin
        int toggle;
        int corner;
    };
    // A toggle square is one grid square centred on the middle of its side. The right one spans
    // (124..132, 92..100), so both (131, 96) and (128, 96) hit it. A corner must be within 2
    // pixels on both axes: (126, 110) is exactly 2 off (128, 112) and hits, (125, 110) is 3 off
    // and misses.
    const std::vector<Case> cases = {
        {76, 96, 1, 0},    // left toggle square (76..84, 92..100)
        {100, 76, 2, 0},   // top toggle
        {131, 96, 4, 0},   // right toggle
        {104, 115, 8, 0},  // bottom toggle
        {90, 90, 0, 0},    // inside
        {80, 80, 0, 1},    // corners, within z/4 = 2
        {128, 79, 0, 2},   //
        {81, 113, 0, 4},   //
        {126, 110, 0, 8},  //
        {125, 110, 0, 0},  // 3 pixels off the right edge
        {128, 96, 4, 0},   // on the right edge, mid-height: the toggle only
        {60, 60, 0, 0},    // far away
    };
    const PointF origin = f.overlay.GetPanelOrigin(8);
    // The same points are tried before anything is selected, to show that the hits below come from
    // the selection and not from the items as such.
    for (const Case& c : cases) {
        const PointF p{origin.X + c.x, origin.Y + c.y};
        EXPECT_EQ(f.overlay.EdgeToggleAt(p, 8), 0) << "nothing selected " << c.x << "," << c.y;
    }
    f.overlay.ToggleItem(f.ItemOf(f.subs[0]));
    for (const Case& c : cases) {
        const PointF p{origin.X + c.x, origin.Y + c.y};
        EXPECT_EQ(f.overlay.EdgeToggleAt(p, 8), c.toggle) << c.x << "," << c.y;
        EXPECT_EQ(f.overlay.ResizeCornerAt(p, 8), c.corner) << c.x << "," << c.y;
    }
    // With two selected neither answers.
    f.overlay.ToggleItem(f.ItemOf(f.subs[1]));
    EXPECT_EQ(f.overlay.EdgeToggleAt({origin.X + 76, origin.Y + 96}, 8), 0);
    EXPECT_EQ(f.overlay.ResizeCornerAt({origin.X + 80, origin.Y + 80}, 8), 0);
}

// The panel is 30 x 20 squares: 240 x 160 pixels at zoom 8.
TEST_F(FrontPanelEditTest, PanelEdgesAsATableOfPoints) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    struct Case {
        float x, y;
        int edge;
    };
    // Near a corner the closer edge wins, and a tie goes to the top or bottom. At (239, 159.5) the
    // right edge is 1 pixel away and the bottom 0.5, hence 3; at (0, 0) both are 0 away, hence 1.
    const std::vector<Case> cases = {
        {0, 80, 0},
        {1, 80, 0},
        {-2.5f, 80, 0},
        {240, 80, 2},
        {238, 80, 2},
        {120, 0, 1},
        {120, -2, 1},
        {120, 160, 3},
        {120, 162, 3},
        {120, 80, -1},
        {-4, 80, -1},
        {120, 164, -1},
        {0, 0, 1},
        {1, 0.5f, 1},
        {0.5f, 1, 0},
        {0, 160, 3},
        {240, 0, 1},
        {240, 160, 3},
        {239, 159.5f, 3},
        {1, 2, 0},
        {2, 1, 1},
    };
    const PointF origin = f.overlay.GetPanelOrigin(8);
    for (const Case& c : cases)
        EXPECT_EQ(f.overlay.PanelEdgeAt({origin.X + c.x, origin.Y + c.y}, 8), c.edge) << c.x << "," << c.y;
    f.overlay.SetPanelModule(f.subs[0]);
    // This is the point that answered 0 in the first row, the left edge of the shown panel, with
    // the origin taken before entering. It stops answering once a sub-panel is edited.
    EXPECT_EQ(f.overlay.PanelEdgeAt({origin.X, origin.Y + 80}, 8), -1) << "an entered panel has no edges";
}

// The origin is the module symbol's corner plus the GUI area's offset, and two more squares to the
// right. Both parts scale with the zoom, so at 12.5 the extra shift is 25 pixels. The panel
// rectangle is relative to that origin and therefore starts at (0, 0).
TEST_F(FrontPanelEditTest, ThePanelOriginFollowsTheModuleAndItsPanel) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    for (float z : {8.0f, 16.0f, 12.5f}) {
        const RectF symbol = CInstHandle(f.panel).GetScaledGridRect(z);
        const PanelRect area = f.panel->GetGuiArea();
        EXPECT_EQ(f.overlay.GetPanelOrigin(z), (PointF{symbol.X + 2 * z + area.x * z, symbol.Y + area.y * z})) << z;
        EXPECT_EQ(f.overlay.GetPanelRect(z), (RectF{0, 0, 30 * z, 20 * z})) << z;
    }
}

TEST_F(FrontPanelEditTest, RepaintAreaReachesThePanelAndFollowsTheOffset) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    f.overlay.ToggleItem(f.ItemOf(f.subs[0]));
    const PointF origin = f.overlay.GetPanelOrigin(8);
    // Item (1, 1) 8 x 6; the label below it, 20 z wide.
    const RectF inside = f.overlay.RepaintRect({0, 0}, 8);
    // The repainted area has a margin of one square on each side, 8 pixels here. The item starts 8
    // pixels into the panel, so the margin brings the area back to the origin.
    EXPECT_EQ(inside.X, origin.X + 8 - 8);
    EXPECT_EQ(inside.Y, origin.Y + 8 - 8);
    // The label sets the width, as its 160 pixels exceed the item's 64; the margin adds 8 on each
    // side.
    EXPECT_NEAR(inside.Width, 160 + 16, 1e-3);
    const RectF moved = f.overlay.RepaintRect({5, -3}, 8);
    // The view offset is subtracted, so scrolling by (5, -3) moves the area 5 pixels left and 3
    // down.
    EXPECT_EQ(moved.X, inside.X - 5);
    EXPECT_EQ(moved.Y, inside.Y + 3);
    // Far outside the panel, the area stretches to its inner rectangle.
    FrontPanelEditFixture::Place(f.subs[0], {-40, 1, 4, 4});
    const RectF outside = f.overlay.RepaintRect({0, 0}, 8);
    // The item and its label alone would end at -20 squares, or -152 pixels with the margin. The
    // area reaches instead to the panel's inner rectangle, 8 pixels inside the origin, plus the
    // margin of 8.
    EXPECT_EQ(outside.X + outside.Width, origin.X + 8 + 8);
}

// The single selection needs exactly one selected item and a schematic root to which its GUI
// belongs; otherwise the handle is empty.
TEST_F(FrontPanelEditTest, OnlyGuisInsideTheSchematicCountAsTheSingleSelection) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    EXPECT_TRUE(f.overlay.GetSingleSelectedGui().IsEmpty());
    f.overlay.ToggleItem(f.ItemOf(f.subs[0]));
    EXPECT_EQ(f.overlay.GetSingleSelectedGui(), CInstHandle(FrontPanelEditFixture::GuiOf(f.subs[0])));
    f.overlay.ToggleItem(f.ItemOf(f.subs[1]));
    EXPECT_TRUE(f.overlay.GetSingleSelectedGui().IsEmpty());
    f.overlay.ToggleItem(f.ItemOf(f.subs[0]));
    // One item is selected again at this point, so the empty answer is due to the missing root and
    // not to the count. The root is put back afterwards, before the fixture is torn down.
    f.synth.m_rootModule = nullptr;
    EXPECT_TRUE(f.overlay.GetSingleSelectedGui().IsEmpty());
    f.synth.m_rootModule = f.root;
}

// Draws with none to three items selected at two zooms and probes single pixels. The third item
// always lies outside the panel, so its mark must appear even when nothing is selected.
TEST_F(FrontPanelEditTest, DrawingWithOneTwoAndThreeSelectedItems) {
    for (float z : {8.0f, 16.0f}) {
        for (size_t count : {0u, 1u, 2u, 3u}) {
            FrontPanelEditFixture f;
            f.overlay.SetShownModule(f.panel);
            for (size_t i = 0; i < count; ++i)
                f.overlay.ToggleItem(f.ItemOf(f.subs[i]));
            // Left of and below the 30 x 20 panel in full, so the mark belongs at the panel's
            // bottom left corner.
            FrontPanelEditFixture::Place(f.subs[2], {-12, 25, 6, 4});
            const PointF origin = f.overlay.GetPanelOrigin(z);
            // Sized from the origin and the zoom, so that the panel and the space around it fit at
            // both zooms.
            Gdiplus::Bitmap target(static_cast<int>(origin.X + 40 * z), static_cast<int>(origin.Y + 30 * z),
                                   Gdiplus::PixelFormat32bppARGB);
            Gdiplus::Graphics graphics(target);
            graphics.Clear(0xFF000000);
            f.overlay.Draw(graphics, z, {0, 0});
            // The panel border's left side, dark over black: drawn, not white.
            Gdiplus::ARGB border = 0;
            // At zoom 8 this is one pixel left of the panel's edge and 80 pixels down, well away
            // from the corner where the mark is.
            target.GetPixel(static_cast<int>(origin.X - z / 8), static_cast<int>(origin.Y + 10 * z), &border);
            EXPECT_NE(border, 0xFF000000u) << z << " " << count;
            // The out-of-panel mark of the item left and below the panel: red.
            Gdiplus::ARGB mark = 0;
            target.GetPixel(static_cast<int>(origin.X - z / 8), static_cast<int>(origin.Y + 20 * z + z / 8 - z / 2),
                            &mark);
            // Checks the red channel alone for its full value and leaves green and blue open.
            EXPECT_EQ(mark & 0x00FF0000u, 0x00FF0000u) << z << " " << count;
        }
    }
}

// The drawing judged by tests/oracles/panel_overlay.py, which places the
// selection frame, the toggle discs, the out-of-panel marks and the label
// from the overlay's rules on its own.
TEST_F(FrontPanelEditTest, DrawingAgreesWithTheOracle) {
    // The same rectangles as the three Place calls below, written as text for the script. The two
    // must be changed together, or the script judges a layout that was not drawn.
    const char* const items[] = {"2,3,8,6", "14,3,8,6", "-12,25,6,4"};
    for (float z : {8.0f, 16.0f}) {
        for (int count : {1, 2, 3}) {
            FrontPanelEditFixture f;
            FrontPanelEditFixture::Place(f.subs[0], {2, 3, 8, 6});
            FrontPanelEditFixture::Place(f.subs[1], {14, 3, 8, 6});
            FrontPanelEditFixture::Place(f.subs[2], {-12, 25, 6, 4});
            // Gives the first item one edge flag, the right one, so that set and unset toggles
            // both occur. The 4 near the end of the command tells the script about it.
            FrontPanelEditFixture::GuiOf(f.subs[0])->m_alignment.m_bits = 4;
            f.overlay.SetShownModule(f.panel);
            for (int i = 0; i < count; ++i)
                f.overlay.ToggleItem(f.ItemOf(f.subs[i]));
            const PointF origin = f.overlay.GetPanelOrigin(z);
            Gdiplus::Bitmap picture(static_cast<int>(origin.X + 40 * z), static_cast<int>(origin.Y + 30 * z),
                                    Gdiplus::PixelFormat32bppARGB);
            {
                // The inner scope ends the graphics object before the picture is saved.
                Gdiplus::Graphics graphics(picture);
                graphics.Clear(0xFF000000);
                f.overlay.Draw(graphics, z, {0, 0});
            }
            TemporaryFolder folder;
            std::vector<uint8_t> png;
            ASSERT_TRUE(picture.SavePng(png));
            WriteFileBytes(folder.Path("overlay.png"), png);
            // The arguments go by position: picture, zoom, origin, panel size in squares, number
            // selected, edge bits of the first item, then the three item rectangles.
            std::string command = "/usr/bin/python3 " + SourcePath("tests/oracles/panel_overlay.py").string() + " " +
                                  folder.Path("overlay.png").string() + " " + std::to_string(z) + " " +
                                  std::to_string(origin.X) + " " + std::to_string(origin.Y) + " 30 20 " +
                                  std::to_string(count) + " 4";
            for (const char* item : items)
                command += std::string(" ") + item;
            std::string output;
            EXPECT_EQ(CaptureCommand(command, output), 0) << "zoom " << z << ", " << count << " selected:\n"
                                                          << output;
        }
    }
}

TEST_F(FrontPanelEditTest, AHiddenOverlayOrOneWithoutAPanelDrawsNothing) {
    FrontPanelEditFixture f;
    Gdiplus::Bitmap target(400, 300, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(target);
    graphics.Clear(0xFF000000);
    // No module is shown yet, so this first drawing covers the case without a panel; the second,
    // further down, covers the hidden flag. Both go to the same bitmap, which must stay black.
    f.overlay.Draw(graphics, 8, {0, 0});
    f.overlay.SetShownModule(f.panel);
    f.overlay.ToggleHidden();
    f.overlay.Draw(graphics, 8, {0, 0});
    // Samples a grid of every seventh pixel rather than the whole bitmap, and stops at the first
    // that is not black.
    for (int y = 0; y < 300; y += 7) {
        for (int x = 0; x < 400; x += 7) {
            Gdiplus::ARGB pixel = 0;
            target.GetPixel(x, y, &pixel);
            ASSERT_EQ(pixel, 0xFF000000u) << x << "," << y;
        }
    }
}

// ---------------------------------------------------------------------------
// Actions.

TEST_F(FrontPanelEditTest, UndoGivesBackTheStoredBytesAndRedoTheEdited) {
    for (const PanelRoundTrip& c : PanelRoundTrips()) {
        SCOPED_TRACE(c.name);
        FrontPanelEditFixture f;
        f.overlay.SetShownModule(f.panel);
        CUndoStack stack;
        CAction* action = c.build(f);
        // Taken after the action is built, so that anything the builder sets up in the fixture
        // counts as the starting state and not as part of the edit.
        const std::vector<uint8_t> before = f.Bytes();
        // Pushing also runs the action, which is why the bytes read next are already the edited
        // ones.
        stack.Push(action);
        const std::vector<uint8_t> edited = f.Bytes();
        EXPECT_NE(edited, before) << "the edit changed nothing stored";
        // The second cycle undoes an action that was redone, which catches old values that are
        // overwritten or used up by the first round.
        for (int cycle = 0; cycle < 2; ++cycle) {
            stack.UndoRun();
            EXPECT_EQ(FirstDifference(f.Bytes(), before), -1) << "undo, cycle " << cycle;
            stack.RedoRun();
            EXPECT_EQ(FirstDifference(f.Bytes(), edited), -1) << "redo, cycle " << cycle;
        }
    }
}

// Every action is given a null modifier, and Do and Undo must then both leave the bytes alone. The
// actions live on the stack frame and are called directly, since no undo stack is involved.
TEST_F(FrontPanelEditTest, ActionsWithoutAModifierDoNothing) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.grouped);
    const GuiItemRef item = f.ItemOf(f.Group(0));
    const std::vector<uint8_t> before = f.Bytes();
    CActionChangeGuiItemArea area(nullptr, item, {5, 5, 5, 5});
    CActionOffsetGuiSelection offset(nullptr, {item}, 8, 8);
    CActionReorderGuiItem reorder(nullptr, f.overlay.GetGroups().front(), 1);
    CActionResizeGuiClientArea resize(nullptr, f.grouped, RectF{0, 0, 8, 8}, RectF{0, 0, 80, 80});
    CActionToggleGuiItemEdgeAlignement toggle(nullptr, item, 1, true);
    for (CAction* action : std::initializer_list<CAction*>{&area, &offset, &reorder, &resize, &toggle}) {
        action->Do();
        action->Undo();
    }
    EXPECT_EQ(f.Bytes(), before);
    EXPECT_TRUE(area.IsFrontPanelEdit());
    EXPECT_TRUE(offset.IsFrontPanelEdit());
    EXPECT_TRUE(reorder.IsFrontPanelEdit());
    // Resizing the client area is the one action of the five that does not count as a front-panel
    // edit.
    EXPECT_FALSE(resize.IsFrontPanelEdit());
    EXPECT_TRUE(toggle.IsFrontPanelEdit());
}

// Mends: the offsets are kept in grid squares of the zoom they were made at,
// so undoing after a zoom change puts the items back where they were.
TEST_F(FrontPanelEditTest, Mends_UndoingAPanelEditAfterAZoomChangeRestoresTheLayout) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    // The zoom is set before the bytes are taken and the actions built, so 8 is the zoom their
    // pixel distances are converted with.
    f.root->m_zoom = 8.0f;
    const std::vector<uint8_t> before = f.Bytes();
    CUndoStack stack;
    // 16 and 8 pixels at zoom 8 are 2 squares and 1 square, which takes x from 1 to 3. Converting
    // again at undo time would take back 16 / 13, about 1.23 squares, at zoom 13 and leave the
    // item near 1.77.
    stack.Push(new CActionOffsetGuiSelection(&f.modifier, {f.ItemOf(f.subs[0])}, 16.0f, 8.0f));
    stack.Push(new CActionResizeGuiClientArea(&f.modifier, f.panel, RectF{0, 0, 240, 160}, RectF{0, 0, 160, 80}));
    EXPECT_EQ(gui_item::GetArea(f.ItemOf(f.subs[0])).x, 3.0f);
    const PanelRect resized = f.panel->GetGuiArea();
    for (float zoom : {13.0f, 2.5f}) {
        f.root->m_zoom = zoom;
        stack.UndoRun();
        stack.UndoRun();
        EXPECT_EQ(gui_item::GetArea(f.ItemOf(f.subs[0])).x, 1.0f) << zoom;
        // The byte comparison is made at the zoom the first bytes were taken at, so that the zoom
        // itself cannot show as a difference. The next line but one returns to the changed zoom
        // for the redo.
        f.root->m_zoom = 8.0f;
        EXPECT_EQ(FirstDifference(f.Bytes(), before), -1) << zoom;
        f.root->m_zoom = zoom;
        stack.RedoRun();
        stack.RedoRun();
        EXPECT_EQ(gui_item::GetArea(f.ItemOf(f.subs[0])).x, 3.0f) << zoom;
        EXPECT_EQ(f.panel->GetGuiArea().width, resized.width) << zoom;
        EXPECT_EQ(f.panel->GetGuiArea().height, resized.height) << zoom;
    }
}

// The module has two groups, so places 0 and 1 exist and the front group is already at 0. Just the
// move to 1 changes anything; -1 and 2 are out of range and are ignored, and undo is harmless
// either way.
TEST_F(FrontPanelEditTest, ReorderingMovesOnlyToPlacesThatExist) {
    struct Case {
        int place;
        bool moves;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{-1, false}, Case{2, false}}) {
        FrontPanelEditFixture f;
        f.overlay.SetShownModule(f.grouped);
        const GuiGroupRef group = f.overlay.GetGroups().front();
        // A copy of the target list, whose order is what a reorder changes; a reference would
        // follow the move and always compare equal.
        const std::vector<CInstWirelessIn*> before = group.output->m_targets;
        CActionReorderGuiItem action(&f.modifier, group, c.place);
        action.Do();
        EXPECT_EQ(group.output->m_targets != before, c.moves) << c.place;
        // The group's input keeps its place as a key as well, so the key and the target order have
        // to change together.
        EXPECT_EQ(group.input->m_orderKey, c.moves ? c.place : 0) << c.place;
        action.Undo();
        EXPECT_EQ(group.output->m_targets, before) << c.place;
    }
}

// CloneForSync turns an action on one module into the same action on the matching GUI of a
// duplicate. The original actions are never run here, so any change seen must come from the
// clones.
TEST_F(FrontPanelEditTest, SynchronisedCopiesEditTheGuiAtTheSamePlace) {
    FrontPanelEditFixture f;
    f.overlay.SetShownModule(f.panel);
    CInstCustom* copy = static_cast<CInstCustom*>(CInstHandle(f.panel).Duplicate().Get());
    ASSERT_NE(copy, nullptr);
    CInstCustom* copiedSub = FrontPanelEditFixture::Module(*copy, "one");
    // Built for the original's item. Its clone must move the duplicate's item to x = 4 while the
    // original stays at 1, and its undo must bring the duplicate's item back to 1.
    CActionChangeGuiItemArea area(&f.modifier, f.ItemOf(f.subs[0]), {4, 4, 2, 2});
    std::unique_ptr<CAction> clone(area.CloneForSync(f.panel, copy));
    clone->Do();
    GuiItemRef copied;
    copied.m_panel = FrontPanelEditFixture::GuiOf(copiedSub);
    EXPECT_EQ(gui_item::GetArea(copied).x, 4.0f);
    EXPECT_EQ(gui_item::GetArea(f.ItemOf(f.subs[0])).x, 1.0f);
    clone->Undo();
    EXPECT_EQ(gui_item::GetArea(copied).x, 1.0f);

    CActionToggleGuiItemEdgeAlignement toggle(&f.modifier, f.ItemOf(f.subs[0]), 2, true);
    std::unique_ptr<CAction> toggleClone(toggle.CloneForSync(f.panel, copy));
    toggleClone->Do();
    EXPECT_TRUE(gui_item::HasEdgeFlag(copied, 2));
    EXPECT_FALSE(gui_item::HasEdgeFlag(f.ItemOf(f.subs[0]), 2));
    CInstHandle(copy).Delete();
}

}  // namespace

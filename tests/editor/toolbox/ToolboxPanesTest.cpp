// The toolbox's panes without windows: the relayout passes, the tag bar's and
// the filter pane's button layout, the list's scrolling and selection, and the
// list's empty state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "ToolboxFixture.h"
#include "catalogue/CreationTable.h"
#include "core/Inst.h"
#include "editor/InstHandle.h"
#include "editor/toolbox/ToolboxFilterPane.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxItemsWnd.h"
#include "editor/toolbox/ToolboxLayout.h"
#include "editor/toolbox/ToolboxTagBar.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/RunLoop.h"

using Gdiplus::RectF;

namespace {

// NaN compares false with every number, so a plain range check can let it through; the scroll and
// progress tests pass it in for that reason.
constexpr float kPaneNaN = std::numeric_limits<float>::quiet_NaN();

// Joins the panes to one toolbox without making windows. Timers run only when a test pumps the
// loop, so animation passes can be counted one by one. The order of the members matters: the
// layout holds on to the toolbox and the three panes and therefore comes last.
class ToolboxPanesTest : public ToolboxTest {
protected:
    // Buttons one column 118 wide: the preferred width is 120.
    void FillTagBar(int count, float height) {
        tagBar.SetHasWindow(true);
        tagBar.SetColumnWidth(118.0f);
        for (int i = 0; i < count; ++i)
            tagBar.AddButton("tag");
        tagBar.SetClientSize(120.0f, height);
        // With the first argument false the layout updates the preferred width but asks for no
        // relayout, so filling the bar does not disturb a test that counts requests.
        tagBar.LayoutButtons(false, false);
    }
    // Primitive rows 21 pixels high.
    std::vector<CGOToolboxItem*> Rows(int count) {
        // The toolbox owns the rows; the vector holds plain pointers to them. A second call
        // appends more rows to the toolbox and returns just the new ones.
        std::vector<CGOToolboxItem*> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(
                toolbox.AppendToFullList(std::make_unique<CGOToolboxItem>(&toolbox, CreateInstById(1, nullptr, nullptr, 0, 0))));
        return rows;
    }
    // Runs one frame of the loop; false when nothing was waiting.
    bool Frame() { return manual.Loop().PumpPendingTimers(1) == 1; }

    ManualMode manual;
    CToolboxWnd toolbox;
    CToolboxTagBar tagBar{&toolbox};
    CToolboxFilterPane filterPane;
    CToolboxItemsWnd list{&toolbox};
    CToolboxLayout layout{toolbox, tagBar, filterPane, list};
};

TEST_F(ToolboxPanesTest, TagBarWidthApproachesInOnePassPerFrame) {
    FillTagBar(3, 300.0f);
    ASSERT_EQ(tagBar.GetPreferredWidth(), 120);
    layout.SetClientSize(400.0f, 345.0f);
    layout.Relayout(manual.Loop());
    // Nothing runs inside the request itself.
    EXPECT_TRUE(layout.GetWidthHistory().empty());
    int frames = 0;
    while (Frame())
        ++frames;
    EXPECT_EQ(frames, 5);
    // Each pass covers three quarters of the distance left and drops the fraction: 0 to 90, then
    // 112.5 becomes 112, then 118, then 119.5 becomes 119. With one pixel left the pass takes the
    // target, 120, and the chain ends.
    EXPECT_EQ(layout.GetWidthHistory(), (std::vector<float>{90, 112, 118, 119, 120}));
    EXPECT_FALSE(layout.IsRunning());
    EXPECT_EQ(layout.GetTagBarRect().Height, 300.0f);
    const RectF list = layout.GetListRect();
    EXPECT_EQ(list.X, 120.0f);
    // The list gets what the tag bar leaves: 400 - 120.
    EXPECT_EQ(list.Width, 280.0f);
    EXPECT_EQ(layout.GetSearchBarRect().Height, 39.0f);
}

TEST_F(ToolboxPanesTest, RelayoutDuringTheAnimationRetargetsIt) {
    FillTagBar(3, 300.0f);
    layout.SetClientSize(400.0f, 345.0f);
    layout.Relayout(manual.Loop());
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    // A second request joins the running passes rather than starting a second chain.
    layout.Relayout(manual.Loop());
    layout.SetTagBarShown(false, manual.Loop());
    int frames = 0;
    while (Frame())
        ++frames;
    // The two passes before the change reached 112. From there the same rule heads for 0: 28, 7,
    // 1.75 cut to 1, then 0. A second chain would show up as extra entries here and extra frames
    // below.
    EXPECT_EQ(layout.GetWidthHistory(), (std::vector<float>{90, 112, 28, 7, 1, 0}));
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(layout.GetTagBarRect().Width, 0.0f);
}

TEST_F(ToolboxPanesTest, EmptyWorkingAreaSettlesAtOnce) {
    FillTagBar(3, 300.0f);
    for (const float height : {0.0f, 6.0f}) {
        layout.SetClientSize(400.0f, height);
        layout.Relayout(manual.Loop());
        int frames = 0;
        while (Frame())
            ++frames;
        // The bar would like 120, but without a working area its width stays 0 and a single pass
        // ends the chain, so the loop does not keep animating towards a width it cannot show.
        EXPECT_EQ(frames, 1) << height;
        EXPECT_EQ(layout.GetTagBarWidth(), 0.0f);
    }
}

TEST_F(ToolboxPanesTest, ApproachStepsAreTruncatedUntilAPixelIsLeft) {
    struct Case {
        float current, target, factor, next;
        bool settled;
    };
    // Settled depends on the distance before the step, not on the result. From 2 the step gives
    // 0.5, cut to 0, yet more than a pixel was left, so one more pass follows. For the same reason
    // a factor of 1 lands on 120 at once and still reports unsettled.
    const Case cases[] = {
        {0, 120, 0.75f, 90, false},
        {119, 120, 0.75f, 120, true},
        {120, 0, 0.75f, 30, false},
        {2, 0, 0.75f, 0, false},
        {1, 0, 0.75f, 0, true},
        {0, 120, 1.0f, 120, false},
    };
    for (const Case& c : cases) {
        // Starts as true so that the unsettled rows prove the function writes the flag itself.
        bool settled = true;
        EXPECT_EQ(ApproachSize(c.current, c.target, c.factor, settled), c.next) << c.current << " " << c.target;
        EXPECT_EQ(settled, c.settled) << c.current << " " << c.target;
    }
}

TEST_F(ToolboxPanesTest, TagButtonHeightFollowsTheCountAndThePaneHeight) {
    struct Case {
        int buttons;
        float height;
        float buttonHeight;
    };
    // 10 buttons: n 12, one column, 300 / 12. 40: n 42, 3 columns of 14, 21.4.
    const Case cases[] = {{10, 300, 25}, {40, 300, 21}, {0, 1000, 30}, {40, 100, 16}};
    // The quotient is cut to whole pixels, 21.4 to 21, and kept between 16 and 30. An empty bar
    // 1000 high stops at 30, and 40 buttons in a height of 100, about 7 each, are raised to 16.
    for (const Case& c : cases) {
        // A new bar for each case, because buttons add up in a bar.
        CToolboxTagBar bar(&toolbox);
        for (int i = 0; i < c.buttons; ++i)
            bar.AddButton("t");
        bar.SetClientSize(120.0f, c.height);
        EXPECT_EQ(bar.GetButtonHeight(), c.buttonHeight) << c.buttons << " in " << c.height;
    }
}

TEST_F(ToolboxPanesTest, SeparatorsAreTenPixelsAndButtonsWrapIntoColumns) {
    tagBar.SetHasWindow(true);
    tagBar.SetColumnWidth(50.0f);
    tagBar.AddButton("a");
    CGOTagButton* separator = tagBar.AddButton("---");
    CGOTagButton* tall = tagBar.AddButton("---");
    // Both separators have the text "---"; this one is exempted from the height of 10 and takes
    // the full button height.
    tagBar.SetFullHeightButton(tall);
    for (int i = 0; i < 10; ++i)
        tagBar.AddButton("b");
    tagBar.SetClientSize(120.0f, 100.0f);
    const float h = tagBar.GetButtonHeight();
    // n 15, 3 columns of 5: 100 / 5.
    ASSERT_EQ(h, 20.0f);
    tagBar.LayoutButtons(false, false);
    EXPECT_EQ(separator->GetRect().Height, 10.0f);
    EXPECT_EQ(separator->GetRect().Y, 20.0f);
    EXPECT_EQ(tall->GetRect().Height, 20.0f);
    const auto& buttons = tagBar.GetButtons();
    // 20 + 10 + 20 + 20 = 70; the next ends at 90 > 80 and the one after
    // starts the second column.
    EXPECT_EQ(buttons[4]->GetRect().Y, 70.0f);
    EXPECT_EQ(buttons[4]->GetRect().X, 2.0f);
    EXPECT_EQ(buttons[5]->GetRect().X, 54.0f);
    EXPECT_EQ(buttons[5]->GetRect().Y, 0.0f);
    // Five more in the second column; the last three and the extra element in the third.
    EXPECT_EQ(tagBar.GetExtraElement().GetRect().X, 106.0f);
    // The columns stand 52 apart, the width of 50 and a gap of 2, which gives 2, 54 and 106. Three
    // of them make 156.
    EXPECT_EQ(tagBar.GetPreferredWidth(), 156);
}

TEST_F(ToolboxPanesTest, TagBarLayoutAsksForARelayoutOnlyWhenItsWidthChanges) {
    int requests = 0;
    tagBar.SetRelayoutRequest([&] { ++requests; });
    FillTagBar(3, 300.0f);
    // The width is still the 120 that filling the bar set, so nothing is asked for. The second
    // argument, true in the next call, forces the request even then.
    tagBar.LayoutButtons(true, false);
    EXPECT_EQ(requests, 0);
    tagBar.LayoutButtons(true, true);
    EXPECT_EQ(requests, 1);
    tagBar.SetColumnWidth(60.0f);
    tagBar.LayoutButtons(true, false);
    EXPECT_EQ(requests, 2);
    // 60 and the gap of 2. This differs from 120, which is why the layout just before asked by
    // itself.
    EXPECT_EQ(tagBar.GetPreferredWidth(), 62);
    // Hiding goes through the toolbox. The bar then reports 0 while it keeps its buttons and
    // column width.
    toolbox.SetTagBarShown(false);
    EXPECT_EQ(tagBar.GetPreferredWidth(), 0);
}

TEST_F(ToolboxPanesTest, FilterPaneMarginsAndTextFieldRow) {
    struct Case {
        float width;
        float margin;
        float buttonY;
        RectF field;
        int neededHeight;
    };
    // One filter button 20 wide at (margin, 5); no tag buttons.
    const Case cases[] = {
        {150, 20, 5, RectF(25, 59, 105, 18), 89},
        // Too narrow for the button: it starts the next row.
        {20, 10, 27, RectF(15, 81, -5, 18), 111},
        {10, 5, 27, RectF(10, 81, -5, 18), 111},
        {300, 18, 5, RectF(132, 7, 150, 18), 66},
        {200, 12, 5, RectF(52, 7, 136, 18), 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(CToolboxFilterPane::Margin(c.width), c.margin);
        CToolboxFilterPane pane;
        CGOPaneElement button(RectF(0, 0, 20, 16));
        pane.AddFilterButton(&button);
        pane.Layout(c.width);
        EXPECT_EQ(button.GetRect().X, c.margin);
        EXPECT_EQ(button.GetRect().Y, c.buttonY);
        const RectF field = pane.GetTextField().GetRect();
        EXPECT_EQ(field.X, c.field.X);
        EXPECT_EQ(field.Y, c.field.Y);
        EXPECT_EQ(field.Width, c.field.Width);
        EXPECT_EQ(pane.GetNeededHeight(), c.neededHeight);
    }
}

TEST_F(ToolboxPanesTest, FilterPaneButtonsWrapIntoRows) {
    CToolboxFilterPane pane;
    std::vector<std::unique_ptr<CGraphicsObj>> tags;
    for (int i = 0; i < 6; ++i) {
        tags.push_back(std::make_unique<CGOPaneElement>(RectF(0, 0, 20, 16)));
        pane.AddTagButton(tags.back().get());
    }
    // A hidden button takes no place: the one after it moves up to 61, directly behind 39, with 20
    // for the button and 2 for the gap.
    tags[2]->SetVisible(false);
    pane.GetTextField().SetVisible(false);
    // Width 100: margin 17, usable 83; a button fits while x + 37 <= 83.
    pane.Layout(100.0f);
    const float xs[] = {17, 39, 0, 61, 17, 39};
    const float ys[] = {32, 32, 0, 32, 54, 54};
    for (int i = 0; i < 6; ++i) {
        // Its entries in the tables are only fillers, as the hidden button is given no position to
        // compare.
        if (i == 2)
            continue;
        EXPECT_EQ(tags[i]->GetRect().X, xs[i]) << i;
        EXPECT_EQ(tags[i]->GetRect().Y, ys[i]) << i;
    }
    EXPECT_EQ(pane.GetAddElement().GetRect().X, 61.0f);
    EXPECT_EQ(pane.GetNeededHeight(), 49 + 22 + 17);
    // Nothing is laid out for a width below 1.
    pane.Layout(0.5f);
    // The height still comes from the layout at 100: 49 + 22 + 17.
    EXPECT_EQ(pane.GetNeededHeight(), 88);
}

TEST_F(ToolboxPanesTest, ShortListsDoNotScrollAndLongOnesStopAtTheirEnds) {
    list.SetClientSize(200, 300);
    list.SetItems(Rows(10), false);
    // Ten rows are 210 high in a view of 300, so there is nowhere to go. ScrollBy returns the
    // distance really moved, not the one asked for.
    EXPECT_EQ(list.ScrollBy(-50.0f), 0.0f);
    EXPECT_EQ(list.GetScrollOffset(), 0.0f);
    EXPECT_EQ(list.GetStoredScrollRatio(), 0.0f);
    EXPECT_FLOAT_EQ(list.GetVisibleRatio(), 1.0f);

    list.SetItems(Rows(100), false);
    EXPECT_FLOAT_EQ(list.GetVisibleRatio(), 300.0f / 2100.0f);
    EXPECT_FLOAT_EQ(list.GetItemsPerPage(), 300.0f / 21.0f);
    // The offset runs from 0 at the top down to the view's height less the content's: 300 - 2100 =
    // -1800. Larger requests stop there.
    EXPECT_EQ(list.ScrollBy(-5000.0f), -1800.0f);
    EXPECT_EQ(list.GetStoredScrollRatio(), 1.0f);
    EXPECT_EQ(list.ScrollBy(10.0f), 10.0f);
    // A negative amount moves the content down, towards the top of the list.
    EXPECT_EQ(list.ScrollInSteps(-100.0f, 30.0f), 100.0f);
    // The offset went from -1800 to -1790 and then to -1690, so 1690 is what remains to the top.
    EXPECT_EQ(list.ScrollInSteps(-5000.0f, 30.0f), 1690.0f);
    EXPECT_EQ(list.GetScrollOffset(), 0.0f);
    list.ScrollBy(-300.0f);
    // Setting the items returns to the top, even when they are the ones already shown.
    list.SetItems(list.GetItems(), false);
    EXPECT_EQ(list.GetScrollOffset(), 0.0f);
}

TEST_F(ToolboxPanesTest, NonFiniteScrollAmountsChangeNothing) {
    list.SetClientSize(200, 300);
    list.SetItems(Rows(100), false);
    // Starts away from the top, so that a refused amount that reset the offset would be noticed.
    list.ScrollBy(-100.0f);
    const int repaints = list.GetRepaintCount();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float amount : {kPaneNaN, inf, -inf}) {
        EXPECT_EQ(list.ScrollBy(amount), 0.0f);
        EXPECT_EQ(list.ScrollInSteps(amount, 10.0f), 0.0f);
        // The step is checked as well as the amount: a finite distance with a step that is not
        // finite moves nothing.
        EXPECT_EQ(list.ScrollInSteps(50.0f, amount), 0.0f);
    }
    // A zero step cannot loop for ever.
    EXPECT_EQ(list.ScrollInSteps(50.0f, 0.0f), 0.0f);
    EXPECT_EQ(list.GetScrollOffset(), -100.0f);
    EXPECT_EQ(list.GetRepaintCount(), repaints);
}

TEST_F(ToolboxPanesTest, SelectingFarItemsAnimatesInTenRepaintedSteps) {
    struct Case {
        int viewHeight;
        int index;
        float offset;
        int repaints;
    };
    // Row 38 ends at 819, 519 below a view of 300; row 14 ends at 315, 8 below 307.
    const Case cases[] = {{300, 38, -519.0f, 10}, {307, 14, -8.0f, 1}, {300, 3, 0.0f, 1}};
    const std::vector<CGOToolboxItem*> rows = Rows(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        list.SetClientSize(200, c.viewHeight);
        // Returns to the top, so each offset below is measured from 0.
        list.SetItems(rows, false);
        list.ClearSelectionChanged();
        // Taken after the items are set, so that only the repaints of the selection count. A jump
        // of 519 takes ten, while a move of 8 or a row already in view takes one.
        const int before = list.GetRepaintCount();
        list.SelectItem(rows[c.index], true);
        EXPECT_EQ(list.GetSelectedItem(), rows[c.index]);
        EXPECT_EQ(list.GetSelectionChanged(), 1);
        EXPECT_FLOAT_EQ(list.GetScrollOffset(), c.offset);
        EXPECT_EQ(list.GetRepaintCount() - before, c.repaints);
    }
}

TEST_F(ToolboxPanesTest, SelectionLeavesWithItsItemAndClosesItsElement) {
    struct Element : CToolboxAttachedElement {
        explicit Element(int& closed) : closed(closed) {}
        void Close() override { ++closed; }
        // The count lives outside the element, so it can still be read once the list has closed
        // and dropped the element.
        int& closed;
    };
    int closed = 0;
    const std::vector<CGOToolboxItem*> rows = Rows(5);
    list.SetClientSize(200, 300);
    list.SetItems(rows, false);
    list.SelectItem(rows[1], false);
    list.AttachElement(std::make_unique<Element>(closed));
    // Selecting the selected row again is no change, so its element stays open.
    list.SelectItem(rows[1], false);
    EXPECT_EQ(closed, 0);
    list.SetItems({rows[0], rows[2]}, false);
    EXPECT_EQ(list.GetSelectedItem(), nullptr);
    EXPECT_EQ(closed, 1);
    list.ClearSelectionChanged();
    // This row belongs to the toolbox but not to the list's present items. The request is ignored
    // and reports no change of selection.
    list.SelectItem(rows[3], false);
    EXPECT_EQ(list.GetSelectedItem(), nullptr);
    EXPECT_EQ(list.GetSelectionChanged(), 0);
}

TEST_F(ToolboxPanesTest, VisibilityCountsWholeViewHeightsOfMargin) {
    const std::vector<CGOToolboxItem*> rows = Rows(100);
    list.SetClientSize(200, 210);
    list.SetItems(rows, false);
    list.ScrollBy(-420.5f);
    struct Case {
        int index;
        float margin;
        bool visible;
    };
    // The half pixel of the offset is dropped, so the view covers 420 to 630. Row 19 ends at 420
    // and row 30 begins at 630, and touching an edge does not count. With it, the view would reach
    // 630.5 and take in row 30. A margin of 1 adds 210 on both sides, 210 to 840, which is rows 10
    // to 39.
    const Case cases[] = {{19, 0, false}, {20, 0, true}, {29, 0, true}, {30, 0, false}, {10, 1, true}, {9, 1, false}, {39, 1, true}, {40, 1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(list.IsItemVisible(*rows[c.index], c.margin), c.visible) << c.index << " " << c.margin;
}

// The toolbox hands the filtered list to the list pane and resets the panes'
// buttons with the filters; ending the selection view empties the pane before
// its items go.
TEST_F(ToolboxPanesTest, FilterResultsReachTheListPane) {
    const std::vector<CGOToolboxItem*> rows = Rows(4);
    CGOTagButton* tag = tagBar.AddButton("tag");
    CGOButton filter(RectF(0, 0, 20, 16), true);
    filterPane.AddFilterButton(&filter);
    tag->SetChecked(true);
    tag->SetMarked(true);
    filter.SetChecked(true);
    toolbox.SetPanes(&list, &tagBar, &filterPane);
    // Four rows are 84 high, more than the 50 of the view, so the scrolling below has an effect
    // that the reset can undo.
    list.SetClientSize(200, 50);
    toolbox.ApplyFilter();
    EXPECT_EQ(list.GetItems(), toolbox.GetShownItems());
    EXPECT_EQ(list.GetItems().size(), 4u);
    EXPECT_EQ(list.GetSelectedItem(), toolbox.GetShownItems().front());
    list.ScrollBy(-30.0f);
    toolbox.ResetFilters();
    EXPECT_FALSE(tag->IsChecked());
    EXPECT_FALSE(tag->IsMarked());
    EXPECT_FALSE(filter.IsChecked());
    EXPECT_EQ(list.GetScrollOffset(), 0.0f);

    std::unique_ptr<CInst> picked(CreateInstById(256, nullptr, nullptr, 0, 0));
    toolbox.ShowSelection({CInstHandle(picked.get())});
    toolbox.OnSchematicSelectionChanged();
    ASSERT_EQ(list.GetItems().size(), 1u);
    EXPECT_EQ(list.GetItems().front(), toolbox.GetSelectionItems().front().get());
    // The pane is emptied at once but not refilled; the full list comes back with the next change
    // of selection.
    toolbox.EndSelectionView();
    EXPECT_TRUE(list.GetItems().empty());
    toolbox.OnSchematicSelectionChanged();
    EXPECT_EQ(list.GetItems().size(), 4u);
    // The panes are destroyed before the toolbox, being declared after it, so it must not keep
    // their addresses.
    toolbox.SetPanes(nullptr, nullptr, nullptr);
}

// The empty list: its text while loading and after, and the progress bar.
TEST_F(ToolboxPanesTest, EmptyListShowsLoadingThenNoItems) {
    Gdiplus::Bitmap surface(300, 200, Gdiplus::PixelFormat32bppARGB);
    list.SetSurface(&surface);
    list.SetClientSize(300, 200);
    auto at = [&](int x, int y) {
        Gdiplus::ARGB colour = 0;
        surface.GetPixel(x, y, &colour);
        return colour;
    };
    auto textBand = [&] {
        std::vector<Gdiplus::ARGB> band;
        int inked = 0;
        // The rows around the middle of the 200 high surface, where the centred text falls. More
        // than 20 pixels unlike the background show that something was written, and the band is
        // returned so that texts can be compared.
        for (int y = 80; y < 120; ++y)
            for (int x = 0; x < 300; ++x) {
                band.push_back(at(x, y));
                inked += band.back() != 0xFFF5F5F5 ? 1 : 0;
            }
        EXPECT_GT(inked, 20);
        return band;
    };
    struct Case {
        float progress;
        int barWidth;
    };
    std::vector<std::vector<Gdiplus::ARGB>> bands;
    // The bar appears only strictly between 0 and 1: half of 300 is 150. At 0, at 1 and for NaN,
    // the checks expect bare background where it would be.
    for (const Case& c : {Case{0.5f, 150}, Case{0.0f, 0}, Case{1.0f, 0}, Case{kPaneNaN, 0}}) {
        SCOPED_TRACE(c.progress);
        list.SetLoadingProgress(c.progress);
        list.SetItems({}, true);
        for (int y = 0; y < 4; ++y) {
            EXPECT_EQ(at(0, y), y < 3 && c.barWidth ? 0xFF6E96E6 : 0xFFF5F5F5) << y;
            EXPECT_EQ(at(c.barWidth ? c.barWidth - 1 : 0, y), y < 3 && c.barWidth ? 0xFF6E96E6 : 0xFFF5F5F5) << y;
            EXPECT_EQ(at(c.barWidth, y), 0xFFF5F5F5u) << y;
        }
        bands.push_back(textBand());
    }
    // "Loading..." below 1, "<no items>" from 1 on.
    EXPECT_EQ(bands[0], bands[1]);
    EXPECT_NE(bands[1], bands[2]);
}

// The same pictures judged by the pixel oracle: the bar's rectangle, the text
// centred as the font's metrics place it, the rest the pane's background.
TEST_F(ToolboxPanesTest, EmptyListPicturesMatchTheOracle) {
    // The expected text is placed by this font's metrics, so the pictures match only if the list
    // draws with the same font.
    const std::string sans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    struct Case {
        float progress;
        const char* figures;
    };
    // The text is anchored at 150, 100, the centre of the 300 by 200 surface. The fill line is the
    // bar, 3 pixels high.
    const Case cases[] = {
        {0.5f, "fill 0 0 150 3 FF6E96E6\ntext 150 100 1 1 11 FONT Loading...\n"},
        {1.0f, "text 150 100 1 1 11 FONT <no items>\n"},
    };
    for (const Case& c : cases) {
        Gdiplus::Bitmap surface(300, 200, Gdiplus::PixelFormat32bppARGB);
        list.SetSurface(&surface);
        list.SetClientSize(300, 200);
        list.SetLoadingProgress(c.progress);
        list.SetItems({}, true);
        std::string figures = std::string("background FFF5F5F5\n") + c.figures;
        // Puts the font's path in place of the marker. Just the first one is replaced, so a case
        // can hold one text line with it.
        figures.replace(figures.find("FONT"), 4, sans);
        EXPECT_EQ(PixelOracleFailures(surface, figures), "") << c.progress;
    }
    // The list outlives the bitmaps of the loop, so its pointer to the last one is dropped.
    list.SetSurface(nullptr);
}

TEST_F(ToolboxPanesTest, HoverRefreshCarriesTheHeldKeys) {
    struct Case {
        bool ctrl, shift;
        unsigned flags;
    };
    // The flags are those of a Windows mouse message, 4 for Shift and 8 for Ctrl, and they combine
    // to 12.
    for (const Case& c : {Case{false, false, 0}, Case{true, false, 8}, Case{false, true, 4}, Case{true, true, 12}}) {
        const WindowMessage message = MakeHoverMessage(17, 300, c.ctrl, c.shift);
        EXPECT_EQ(message.message, static_cast<unsigned>(WM_MOUSEMOVE));
        EXPECT_EQ(message.flags, c.flags);
        EXPECT_EQ(message.x, 17);
        EXPECT_EQ(message.y, 300);
    }
}

}  // namespace

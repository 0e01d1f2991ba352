// Toolbox rows: layout of their parts, label fitting, tag chips, the insert
// badge, button states and the module panel's insert readout.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ToolboxFixture.h"
#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/Inst.h"
#include "drawing/FontStyles.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"

namespace {

using Gdiplus::PointF;
using Gdiplus::RectF;

// Builds toolbox rows without a window and checks them through a 400 by 200 bitmap whose Graphics
// measures text and takes the drawing. Rows come either from a module file or from a component id.
// Each test then follows the same path: make an item, lay it out at a point with a width and an
// image scale, and read back the rectangles of its parts. Layout has to come before those reads.
class ToolboxItemTest : public ToolboxTest {
protected:
    static Gdiplus::ARGB Pixel(Gdiplus::Bitmap& bitmap, int x, int y) {
        Gdiplus::ARGB colour = 0;
        bitmap.GetPixel(x, y, &colour);
        return colour;
    }
    void SetUp() override {
        ToolboxTest::SetUp();
        graphics = std::make_unique<Gdiplus::Graphics>(canvas);
    }
    // Runs in the reverse order of SetUp: the Graphics goes first, while the base fixture's set-up
    // and the bitmap it draws on are still there.
    void TearDown() override {
        graphics.reset();
        ToolboxTest::TearDown();
    }

    // A failed load is only recorded, so the item is still built and the test runs on. The
    // release() gives up the entry, which the fixture no longer deletes.
    std::unique_ptr<CGOToolboxItem> ModuleItem(const std::string& file) {
        auto entry = std::make_unique<CModule>();
        short version = 0;
        EXPECT_TRUE(entry->LoadFromFile(Hom(file), true, version));
        return CGOToolboxItem::ConstructForModule(&toolbox, entry.release());
    }
    std::unique_ptr<CGOToolboxItem> ComponentItem(short id) {
        return std::make_unique<CGOToolboxItem>(&toolbox, CreateInstById(id, nullptr, nullptr, 0, 0));
    }
    // Measures with style 15 at size 10, under a limit of 1000 wide enough for these short texts.
    // The label test takes its thresholds from here, so they follow the installed font instead of
    // fixed pixel counts, but they hold only while the label measures in the same way.
    float TextWidth(const char* text) {
        const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(15, 10.0f);
        return MeasureText(*graphics, text, *font, 1000.0f).Width;
    }

    // Items keep being used with this toolbox's address. They are locals of the tests, so they are
    // destroyed before it.
    CToolboxWnd toolbox;
    Gdiplus::Bitmap canvas{400, 200, Gdiplus::PixelFormat32bppARGB};
    // Declared after the canvas, so it would be destroyed first even if TearDown had not reset it.
    std::unique_ptr<Gdiplus::Graphics> graphics;
};

TEST_F(ToolboxItemTest, RowHeightsFollowTheImage) {
    std::unique_ptr<CGOToolboxItem> item = ModuleItem("wide.hom");
    EXPECT_EQ(item->GetType(), 64);
    EXPECT_EQ(item->GetNaturalSize().Width, 100.0f);
    struct Case {
        float scale;
        float width;
        float height;
        float imageHeight;
    };
    // The picture is twice as wide as high, 100 by 50. At 0.5 it is 25 high and the row 30 more,
    // 55. At 4.0 it would be 400 wide, but a row of 124 leaves 100, so it is 50 high and the row
    // 80. An image height of -1 marks a hidden image, where the row falls back to 21.
    const Case cases[] = {
        {0.0f, 300.0f, 21.0f, -1.0f},
        {0.5f, 300.0f, 55.0f, 25.0f},
        // Too wide for the row: the image shrinks to width - 24.
        {4.0f, 124.0f, 80.0f, 50.0f},
        {0.001f, 300.0f, 21.0f, -1.0f},
    };
    for (const Case& c : cases) {
        item->Layout(*graphics, PointF(3.0f, 4.0f), c.width, c.scale);
        const RectF r = item->GetRect();
        EXPECT_EQ(r.Height, c.height) << c.scale;
        EXPECT_EQ(r.X, 3.0f);
        EXPECT_EQ(item->IsImageHidden(), c.imageHeight < 0.0f) << c.scale;
        if (c.imageHeight > 0.0f) {
            const RectF image = item->GetImage().GetRect();
            EXPECT_EQ(image.Height, c.imageHeight);
            // The image is inset from the row's origin (3, 4) by 12 and 7, giving 15 and 11. The
            // 12 on both sides is the 24 taken from the width.
            EXPECT_EQ(image.X, 15.0f);
            EXPECT_EQ(image.Y, 11.0f);
            EXPECT_EQ(image.Width, 2.0f * c.imageHeight);
        }
    }
}

TEST_F(ToolboxItemTest, LabelsAreCutToTheirLongestFittingPrefix) {
    std::unique_ptr<CGOToolboxItem> item = ModuleItem("v156.hom");  // "Fixture v156"
    CGOToolboxItemLabel& label = item->GetLabelPart();
    const float whole = TextWidth("Fixture v156");
    const float dots = TextWidth("...");
    struct Case {
        float maximum;
        int shownLength;
        const char* shown;
    };
    // A shown length of -1 stands for the uncut text; otherwise it counts the characters kept
    // before the dots, so "Fixt..." has 4. The 0.01 keeps float rounding from deciding an exact
    // fit. One label runs through the rows in order, and the last row depends on the state the row
    // before it left.
    const Case cases[] = {
        {whole + 1.0f, -1, "Fixture v156"},
        {TextWidth("Fixt...") + 0.01f, 4, "Fixt..."},
        {dots + 0.01f, 0, "..."},
        // Nothing fits: the previous fitting stays.
        {dots - 1.0f, 0, "..."},
    };
    for (const Case& c : cases) {
        label.GetSize(*graphics, std::nullopt, Gdiplus::SizeF{c.maximum, 100.0f});
        EXPECT_EQ(label.GetShownLength(), c.shownLength) << c.maximum;
        EXPECT_EQ(label.GetShownText(), c.shown) << c.maximum;
    }
}

TEST_F(ToolboxItemTest, ShortcutBadgeAndTheTagsRow) {
    struct Case {
        short id;
        bool badge;
    };
    const Case cases[] = {{256, false}, {11, true}};
    for (const Case& c : cases) {
        std::unique_ptr<CGOToolboxItem> item = ComponentItem(c.id);
        ASSERT_NE(item->GetSymbol(), nullptr) << c.id;
        EXPECT_EQ(item->GetPrimitiveId(), c.id);
        EXPECT_EQ(item->GetShortcut().IsVisible(), c.badge) << c.id;
        item->Layout(*graphics, PointF(0.0f, 0.0f), 300.0f, 0.0f);
        const RectF label = item->GetLabelPart().GetRect();
        const RectF tags = item->GetTagsPart().GetRect();
        EXPECT_EQ(label.X, 20.0f) << c.id;  // 7, then the 13 of the favourite star
        if (!c.badge) {
            EXPECT_EQ(tags.X, label.X + label.Width + 5.0f) << c.id;
        } else {
            const RectF badge = item->GetShortcut().GetRect();
            // The badge overlaps the gap after the label by 4, so it starts 1 pixel behind the
            // label. The tags then start 5 behind the badge's width, counted from that gap and not
            // from the badge's own left edge.
            EXPECT_EQ(badge.X, label.X + label.Width + 5.0f - 4.0f);
            EXPECT_EQ(tags.X, badge.X + 4.0f + badge.Width + 5.0f);
        }
        EXPECT_EQ(tags.X + tags.Width, 300.0f - 12.0f) << c.id;
    }
}

TEST_F(ToolboxItemTest, TagsThatDoNotFitAreLeftOut) {
    std::unique_ptr<CGOToolboxItem> item = ModuleItem("wide.hom");
    // SetTags adds to the tags already there: the second call brings only "Fourth", as "First" is
    // known, and the earlier order stays.
    item->SetTags({"First", "Second", "Third"});
    item->SetTags({"First", "Fourth"});
    EXPECT_EQ(item->GetTags(), (std::vector<CString>{"First", "Second", "Third", "Fourth"}));
    EXPECT_TRUE(item->HasTag("Second"));
    EXPECT_FALSE(item->HasTag("second"));
    item->Layout(*graphics, PointF(0.0f, 0.0f), 300.0f, 0.0f);
    CGOToolboxItemTags& tags = item->GetTagsPart();
    const std::vector<RectF> all = tags.LayoutChips(*graphics, PointF(0.0f, 0.0f));
    ASSERT_EQ(all.size(), 4u);
    // Chips run from right to left. The first tag ends 3 before the add button, and the next ends
    // 2 before the left edge of the first.
    const float button = tags.GetAddTagButton().GetRect().X;
    EXPECT_EQ(all[0].X + all[0].Width, button - 3.0f);
    EXPECT_EQ(all[1].X + all[1].Width, all[0].X - 2.0f);
    // Room for the first two only: the third ends the row.
    const float room = all[0].Width + all[1].Width + 2.0f + 3.0f + 1.0f;
    // The room is both chips, the gap of 2 between them, the 3 before the button and 1 spare
    // pixel. That spare is less than the gap a third chip would need, so it cannot fit whatever
    // its text.
    RectF narrow = tags.GetRect();
    narrow.X = button - room;
    narrow.Width = room + 10.0f;
    tags.SetRect(narrow);
    const std::vector<RectF> kept = tags.LayoutChips(*graphics, PointF(0.0f, 0.0f));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].Width, all[0].Width);
    EXPECT_EQ(kept[1].Width, all[1].Width);
}

TEST_F(ToolboxItemTest, InsertBadgeAndDerivedStates) {
    std::unique_ptr<CGOToolboxItem> item = ComponentItem(256);
    EXPECT_EQ(item->GetInsertCounter().GetText(), "");
    EXPECT_FALSE(item->IsChecked());
    // The checked state follows from the toolbox's insert item; nothing is set on the row itself.
    // The badge stays empty for a single copy and shows a number from two on.
    toolbox.SetInsertItem(item.get(), 1);
    EXPECT_TRUE(item->IsChecked());
    EXPECT_EQ(item->GetInsertCounter().GetText(), "");
    toolbox.SetInsertItem(item.get(), 2);
    EXPECT_EQ(item->GetInsertCounter().GetText(), "+2");
    // Without a schematic window nothing may be placed.
    EXPECT_TRUE(item->IsDisabled());
    // The unary plus turns each lambda into a plain function pointer. Both then have one type,
    // which the braced list needs.
    for (auto call : {+[](CGOToolboxItem& i) { i.SetChecked(true); }, +[](CGOToolboxItem& i) { i.SetDisabled(true); }}) {
        // Starting from 0 makes a setter that does not throw fail the comparison with 42.
        int code = 0;
        try {
            call(*item);
        } catch (const ToolboxItemStateError& error) {
            code = error.code;
        }
        EXPECT_EQ(code, 42);
    }
    item->Layout(*graphics, PointF(0.0f, 0.0f), 300.0f, 0.0f);
    // The hit test gives the innermost part that reacts to the pointer. A point on the label gives
    // the row itself, one on the tags' area outside the add button gives the tags part, and one
    // past the width of 300 gives null.
    EXPECT_EQ(item->HitTest(PointF(item->GetFavouriteButton().GetRect().X + 1.0f, 10.0f)),
              &item->GetFavouriteButton());
    const RectF add = item->GetTagsPart().GetAddTagButton().GetRect();
    EXPECT_EQ(item->HitTest(PointF(add.X + 1.0f, add.Y + 1.0f)), &item->GetTagsPart().GetAddTagButton());
    EXPECT_EQ(item->HitTest(PointF(250.0f, 1.0f)), &item->GetTagsPart());
    EXPECT_EQ(item->HitTest(PointF(item->GetLabelPart().GetRect().X + 1.0f, 10.0f)), item.get());
    EXPECT_EQ(item->HitTest(PointF(350.0f, 10.0f)), nullptr);
    // No result is compared here; the step only has to draw a disabled, checked row without
    // failing.
    item->OnDraw(*graphics, 1.0f, PointF(0.0f, 0.0f));
}

TEST_F(ToolboxItemTest, ButtonBackgroundsAndIconColours) {
    struct Case {
        bool hot, checked, pressed;
        int fill, outline;
    };
    // The alphas add up: hot gives 40 and 20, checked 100 and 40, pressed 20 and 10. All three
    // together make 160 for the fill and 70 for the outline.
    const Case cases[] = {
        {false, false, false, 0, 0},
        {true, false, false, 40, 20},
        {false, true, false, 100, 40},
        {false, false, true, 20, 10},
        {false, true, true, 120, 50},
        {true, true, true, 160, 70},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ButtonFillAlpha(c.hot, c.checked, c.pressed), c.fill);
        EXPECT_EQ(ButtonOutlineAlpha(c.hot, c.checked, c.pressed), c.outline);
    }
    Gdiplus::Bitmap bitmap(40, 40, Gdiplus::PixelFormat32bppARGB);
    CGOButton button(RectF(5.0f, 5.0f, 30.0f, 30.0f), true);
    {
        // The inner scope ends the Graphics before the pixel is read from the bitmap.
        Gdiplus::Graphics g(bitmap);
        button.OnDraw(g, 1.0f, PointF(0.0f, 0.0f));
    }
    EXPECT_EQ(Pixel(bitmap, 20, 20), 0u);
    button.SetHot(true);
    {
        Gdiplus::Graphics g(bitmap);
        button.OnDraw(g, 1.0f, PointF(0.0f, 0.0f));
    }
    // Alpha 0x28 is 40, the fill of a button that is only hot, in white over a bitmap that was
    // still transparent.
    EXPECT_EQ(Pixel(bitmap, 20, 20), 0x28FFFFFFu);

    EXPECT_EQ(IconButtonOutline(false, false, true), 0x9BB4A000u);
    EXPECT_EQ(IconButtonOutline(true, true, false), 0xFFA0A0A0u);
    EXPECT_EQ(IconButtonFill(true), 0xFFFAF500u);
    CGOToolboxItemFavouriteBtn star;
    star.SetChecked(true);
    star.SetRect(RectF(2.0f, 2.0f, 12.0f, 12.0f));
    {
        Gdiplus::Graphics g(bitmap);
        star.OnDraw(g, 1.0f, PointF(0.0f, 0.0f));
    }
    EXPECT_EQ(star.GetIcon().GetColour(), 0x9BB4A000u);
    EXPECT_EQ(star.GetIcon().GetFillColour(), 0xFFFAF500u);
    EXPECT_EQ(star.GetIcon().GetRect().Width, 12.0f);
    // The star's inner corner below the right point lies on both of its lines.
    const std::vector<PointF> points = FavouriteStarPoints(RectF(0.0f, 0.0f, 1.0f, 1.0f));
    // Stops the test before the indexing below if the outline has another length.
    ASSERT_EQ(points.size(), 10u);
    EXPECT_NEAR(points[1].X, 0.621875f, 1e-5f);
    EXPECT_NEAR(points[1].Y, 0.375f, 1e-6f);
    EXPECT_NEAR(points[5].Y, 1.0f - 0.625f * 0.325f / 0.825f, 1e-5f);
    // Points 1 and 9 mirror each other about the middle, x 0.5: 0.621875 and 0.378125.
    EXPECT_NEAR(points[9].X, 1.0f - 0.621875f, 1e-5f);
}

TEST(InsertCounterReadout, RatiosBecomeTextsAndFractions) {
    CInsertCounterReadout readout;
    struct Case {
        float ratio;
        bool changed;
        const char* text;
        float fraction;
        bool shown;
    };
    // One readout goes through the rows in order, so the second row repeats the ratio and must
    // report no change. 1.5 is held at 100%. A negative ratio hides the readout and shows dashes,
    // while 0 is a real value and stays shown.
    const Case cases[] = {
        {0.4567f, true, "45.7%", 0.4567f, true},
        {0.4567f, false, "45.7%", 0.4567f, true},
        {1.5f, true, "100.0%", 1.0f, true},
        {-1.0f, true, "---", 0.0f, false},
        {0.0f, true, "0.0%", 0.0f, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readout.SetInsertCounterRatio(c.ratio), c.changed) << c.ratio;
        EXPECT_EQ(readout.GetText(), c.text) << c.ratio;
        EXPECT_EQ(readout.GetFraction(), c.fraction) << c.ratio;
        EXPECT_EQ(readout.IsShown(), c.shown) << c.ratio;
    }
}

}  // namespace

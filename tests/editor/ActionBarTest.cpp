// The action bar under the selection: which buttons show for which
// selection and run mode, their names, the hit edges, the two outline shapes
// and each icon's ink staying in its square.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ActionsFixture.h"
#include "drawing/DrawingHelpers.h"
#include "platform/gdiplus/Gdiplus.h"

namespace {

// Checks the row of buttons drawn under a selection: which buttons a selection and run mode give,
// which button a point hits, and which pixels the drawing leaves. The tests select components on a
// small loaded schematic, then ask its modifier for names, hits or a drawing into a bitmap in
// memory. The run mode is a global, so it goes back to 0 after each change, or a later test would
// start in the wrong mode.
constexpr float kZoom = 16.0f;

// The catalogue before the fixture builds its schematic.
struct Catalogue {
    Catalogue() { RegisterAllCreators(); }
};

class ActionBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunMode.store(0);
        StartGdiPlus();
        f.root->m_zoom = kZoom;
    }
    void TearDown() override { RunMode.store(0); }

    // A front panel inside the module.
    void GivePanel(CInstCustom& module) {
        CInst* panel = CreateInstById(1191, &f.synth, &module, 0, 0);
        ASSERT_NE(panel, nullptr);
        module.GetContents().AddInst(panel);
        ASSERT_TRUE(module.HasFrontPanel());
    }

    // Declared ahead of f since members are built in declaration order; swapped, f would create
    // components by id from an unregistered catalogue.
    Catalogue catalogue;
    ActionsFixture f;
};

TEST_F(ActionBarTest, ButtonsFollowTheSelectionAndTheRunMode) {
    struct Case {
        const char* name;
        std::vector<const char*> selection;
        bool panel;
        int runMode;
        const char* buttons;
    };
    const Case cases[] = {
        {"one primitive", {"edit"}, false, 0, "Delete, Set Name, Make Module"},
        {"two primitives", {"edit", "number"}, false, 0, "Delete, Make Module, Link Selected"},
        {"a module without a panel", {"sub"}, false, 0,
         "Delete, Set Name, Move Into Module, Make Module, Add to Toolbox, Properties, Toggle Front Panel, "
         "Create Standalone"},
        {"a module with a front panel", {"sub"}, true, 0,
         "Delete, Set Name, Move Into Module, Make Module, Add to Toolbox, Properties, Toggle Minimize, "
         "Toggle Show in Parent, Toggle Edit Panel, Create Standalone, Focus Mode"},
        {"hosted, a module with a front panel", {"sub"}, true, 3,
         "Delete, Set Name, Move Into Module, Make Module, Add to Toolbox, Properties, Toggle Minimize, "
         "Toggle Show in Parent, Toggle Edit Panel, Show This Panel"},
        {"a module and a primitive", {"sub", "edit"}, true, 0, "Delete, Make Module, Link Selected, Add to Toolbox, Toggle Show in Parent, Toggle Edit Panel"},
        {"nothing", {}, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new schematic for each row, so a panel or selection from one row can't reach the next.
        // SetUp gave its zoom to f only, hence the second assignment.
        ActionsFixture fresh;
        fresh.root->m_zoom = kZoom;
        if (c.panel) {
            CInst* panel = CreateInstById(1191, &fresh.synth, fresh.sub, 0, 0);
            fresh.sub->GetContents().AddInst(panel);
        }
        fresh.modifier.ClearSelection(false);
        for (const char* label : c.selection)
            fresh.modifier.AddToSelection(CInstHandle(ActionsFixture::Find(*fresh.root, label)));
        RunMode.store(c.runMode);
        // Names are joined in bar order, so the comparison checks the order as well as the set; an
        // empty selection leaves an empty string.
        std::string names;
        for (int type : fresh.modifier.GetActionButtons())
            names += (names.empty() ? "" : ", ") + std::string(CSchematicModifier::GetActionButtonName(type).GetString());
        EXPECT_EQ(names, c.buttons);
        RunMode.store(0);
    }
}

TEST_F(ActionBarTest, NamesTypesAndHelpIds) {
    f.Select({f.edit});
    EXPECT_EQ(f.modifier.GetActionButtonType(0), 0);
    // Index and type differ: an edit box offers Delete, Set Name and Make Module, so index 2 holds
    // type 3 and index 3 is already past the end.
    EXPECT_EQ(f.modifier.GetActionButtonType(2), 3);
    EXPECT_EQ(f.modifier.GetActionButtonType(3), -1);
    EXPECT_EQ(f.modifier.GetActionButtonType(-1), -1);
    EXPECT_EQ(CSchematicModifier::GetActionButtonName(14), CString());
    EXPECT_EQ(CSchematicModifier::GetActionButtonName(13), CString("Focus Mode"));
    EXPECT_EQ(CSchematicModifier::GetActionButtonHelpId(0), 17053);
    EXPECT_EQ(CSchematicModifier::GetActionButtonHelpId(13), 17075);
}

TEST_F(ActionBarTest, ButtonEdgesHitFromTheLeft) {
    f.Select({f.edit});
    const Gdiplus::RectF frame = f.modifier.GetSelectionFrame(true, false, false);
    const float top = frame.Y + frame.Height + 1;
    // The buttons start half a square in from the frame and are two squares wide. At zoom 16 that
    // is 8 pixels in and 32 pixels each.
    const float left = frame.X + 0.5f * kZoom;
    struct Case {
        float x;
        float y;
        int hit;
    };
    // Left and top edges belong to a button, right and bottom ones don't: left + 32 already hits
    // button 1, left + 96 lies past the third, and top + 32 is below the bar. nextafter gives the
    // closest float below an edge, so even the smallest step outside has to miss.
    const Case cases[] = {
        {left, top, 0},
        {left + 2 * kZoom, top, 1},
        {std::nextafter(left, -1.0f), top, -1},
        {left, std::nextafter(top, -1.0f), -1},
        {left, top + 2 * kZoom, -1},
        {left + 6 * kZoom, top, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.modifier.HitTestActionBar({c.x, c.y}), c.hit) << c.x << "," << c.y;
    f.modifier.ClearSelection(false);
    EXPECT_EQ(f.modifier.HitTestActionBar({left, top}), -1);
}

// The colour comes back as ARGB, so callers shift it right by 24 to get the alpha. Fractional
// coordinates are cut to the pixel they fall in.
Gdiplus::ARGB Pixel(Gdiplus::Bitmap& bitmap, float x, float y) {
    Gdiplus::ARGB colour = 0;
    bitmap.GetPixel(static_cast<int>(x), static_cast<int>(y), &colour);
    return colour;
}

TEST_F(ActionBarTest, OutlineIsATabUnderAWideFrameAndRunsPastANarrowOne) {
    // The frame in window pixels as the overlay passes it.
    const float z = kZoom;
    const float barHeight = 2 * z + 2;
    struct Case {
        const char* name;
        Gdiplus::RectF frame;
        CInst* selected;
    };
    const Case cases[] = {
        {"wide frame, three buttons", {10, 10, 30 * z, 4 * z}, f.edit},
        {"narrow frame, several buttons", {10, 10, 4 * z, 4 * z}, f.sub},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.Select({c.selected});
        const int n = f.modifier.GetActionButtonCount();
        // Two squares for each button and one and a half more. Three buttons give 7.5 * 16 = 120
        // pixels, well inside the 480 of the wide frame; the eight of a module without a panel
        // give 280, past the 64 of the narrow one.
        const float width = (2.0f * static_cast<float>(n) + 1.5f) * z;
        Gdiplus::Bitmap bitmap(1200, 200, Gdiplus::PixelFormat32bppPARGB);
        {
            // The Graphics is gone before any pixel is read, so no drawing is still pending.
            Gdiplus::Graphics graphics(bitmap);
            f.modifier.DrawActionBar(graphics, c.frame);
        }
        const float top = c.frame.Y + c.frame.Height;
        const float middle = top + barHeight / 2;
        // Filled inside, left of the first icon.
        EXPECT_EQ(Pixel(bitmap, c.frame.X + 0.25f * z, middle) >> 24, 0xAAu);
        // Nothing right of the bar.
        EXPECT_EQ(Pixel(bitmap, c.frame.X + width + 2, middle), 0u);
        // Bottom-left corner rounded: its corner pixel stays empty.
        EXPECT_EQ(Pixel(bitmap, c.frame.X + 1, top + barHeight - 1), 0u);
        if (width <= c.frame.Width) {
            // The arc of diameter 2H leaves the bottom right of the bar empty.
            EXPECT_EQ(Pixel(bitmap, c.frame.X + width - 2, top + barHeight - 2), 0u);
        } else {
            // Two rounded right corners of size 2z: the top-right corner
            // pixel empty, the middle of the right edge outlined.
            EXPECT_EQ(Pixel(bitmap, c.frame.X + width - 1, top + 1), 0u);
            EXPECT_EQ(Pixel(bitmap, c.frame.X + width - 1, middle) >> 24, 0xFFu);
            EXPECT_GT(width, c.frame.Width);
        }
    }
}

TEST_F(ActionBarTest, EveryIconInksOnlyItsSquare) {
    GivePanel(*f.sub);
    f.Select({f.sub});
    const float z = kZoom;
    // Pixels 32 to 64 of a 96 pixel bitmap, which leaves room on all sides for stray ink to show.
    const Gdiplus::RectF square{2 * z, 2 * z, 2 * z, 2 * z};
    Gdiplus::Pen pen(0xFF404040, 0.2f * z);
    // The pen's half width and a pixel of smoothing around the square.
    const float margin = 0.1f * z + 1;
    for (int type = 0; type < CSchematicModifier::kActionButtonTypes; ++type) {
        SCOPED_TRACE(type);
        Gdiplus::Bitmap bitmap(static_cast<int>(6 * z), static_cast<int>(6 * z), Gdiplus::PixelFormat32bppPARGB);
        {
            Gdiplus::Graphics graphics(bitmap);
            SmoothingScope smoothing(graphics, false);
            f.modifier.DrawActionIcon(graphics, type, square, pen);
        }
        int inked = 0;
        int outside = 0;
        for (int y = 0; y < static_cast<int>(bitmap.GetHeight()); ++y) {
            for (int x = 0; x < static_cast<int>(bitmap.GetWidth()); ++x) {
                if (Pixel(bitmap, static_cast<float>(x), static_cast<float>(y)) >> 24 == 0)
                    continue;
                ++inked;
                // Pixels are judged by their centres. The margin is 2.6 pixels, so ink may span
                // 29.4 to 66.6: column 29 with centre 29.5 passes, column 28 counts as outside.
                const float px = static_cast<float>(x) + 0.5f;
                const float py = static_cast<float>(y) + 0.5f;
                if (px < square.X - margin || px > square.X + square.Width + margin || py < square.Y - margin ||
                    py > square.Y + square.Height + margin)
                    ++outside;
            }
        }
        // Without a minimum of ink, an icon that draws nothing would pass the check below.
        EXPECT_GT(inked, 10);
        EXPECT_EQ(outside, 0);
    }
}

}  // namespace

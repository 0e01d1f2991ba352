// The navigator's strip of level cells: its geometry, its scrolling and the
// halving animation, its cell fills; and the property pane's zoom position.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "drawing/DrawingHelpers.h"
#include "editor/model/SidePanes.h"
#include "platform/gdiplus/Graphics.h"

using Gdiplus::RectF;

namespace {

// Checks the arithmetic of CNavigatorPane and CPropertyPane by exact numbers, mostly without
// drawing. The navigator takes its cell width from the pane's height, and its content width from
// that and the level count, so tests set both before scrolling. Its offset runs from 0 down to a
// negative minimum, and ScrollBy returns the distance really moved. The infinity and NaN constants
// feed the scrolling and zoom cases, where such values must not stick.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNavNaN = std::numeric_limits<float>::quiet_NaN();

TEST(NavigatorPane, CellsFollowTheHeight) {
    CNavigatorPane pane;
    pane.SetLevelCount(3);
    pane.SetClientSize(200.0f, 100.0f);
    // C = truncate(100 x 1.33) = 133.
    EXPECT_EQ(pane.GetCellWidth(), 133);
    // Level 1 starts at 133 + 5 = 138. Its cell lies 5 further in, at 143, and is 10 narrower than
    // C, 123.
    const RectF cell = pane.GetCellRect(1);
    EXPECT_EQ(cell.X, 143.0f);
    EXPECT_EQ(cell.Y, 15.0f);
    EXPECT_EQ(cell.Width, 123.0f);
    EXPECT_EQ(cell.Height, 77.0f);
    const RectF label = pane.GetLabelRect(1);
    EXPECT_EQ(label.X, 143.0f);
    EXPECT_EQ(label.Height, 15.0f);
    // Three levels of 133 and the leading 5 make 404.
    EXPECT_EQ(pane.GetContentWidth(), 404.0f);
    EXPECT_EQ(pane.GetScrollBarRect().Y, 90.0f);
    EXPECT_FLOAT_EQ(pane.GetVisibleFraction(), 200.0f / 404.0f);
}

TEST(NavigatorPane, OneLevelScrollsOnlyInANarrowPane) {
    struct Case {
        float width;
        float minimum;
    };
    // Content C + 5 = 138; the pane must be narrower than C + 10.
    for (const Case& c : {Case{200, 0}, Case{143, 0}, Case{142, -1}, Case{100, -43}}) {
        CNavigatorPane pane;
        pane.SetClientSize(c.width, 100.0f);
        EXPECT_EQ(pane.GetContentWidth(), 138.0f);
        EXPECT_EQ(pane.GetMinimumOffset(), c.minimum) << c.width;
        // All four minimums lie above -50, so the move is cut short at the minimum and returns
        // exactly that distance.
        EXPECT_EQ(pane.ScrollBy(-50.0f), c.minimum) << c.width;
    }
}

TEST(NavigatorPane, ScrollingStopsAtBothEnds) {
    CNavigatorPane pane;
    pane.SetLevelCount(3);
    pane.SetClientSize(200.0f, 100.0f);
    // Pane width less content less 5: 200 - 404 - 5 = -209.
    EXPECT_EQ(pane.GetMinimumOffset(), -209.0f);
    EXPECT_EQ(pane.ScrollBy(-1000.0f), -209.0f);
    EXPECT_EQ(pane.GetPositionRatio(), 1.0f);
    EXPECT_EQ(pane.ScrollBy(-1.0f), 0.0f);
    EXPECT_EQ(pane.ScrollBy(100.0f), 100.0f);
    // 100 back from -209 leaves the offset at -109, hence 109 / 209; the ratio is 1 at the far end
    // and 0 at the start.
    EXPECT_FLOAT_EQ(pane.GetPositionRatio(), 109.0f / 209.0f);
    EXPECT_EQ(pane.ScrollBy(5000.0f), 109.0f);
    EXPECT_EQ(pane.GetPositionRatio(), 0.0f);
    for (const float bad : {kNavNaN, kInf, -kInf})
        EXPECT_EQ(pane.ScrollBy(bad), 0.0f);
    EXPECT_EQ(pane.GetScrollOffset(), 0.0f);
}

TEST(NavigatorPane, AnimatedScrollHalvesUntilAPixelIsLeft) {
    struct Case {
        float start;
        float distance;
        std::vector<float> steps;
    };
    // While more than one pixel remains, a step takes half of it; the rest then goes in one step.
    // So 3 gives 1.5, then 0.75, then the remaining 0.75, and 1 goes at once.
    const Case cases[] = {
        {-150.0f, 100.0f, {50, 25, 12.5f, 6.25f, 3.125f, 1.5625f, 0.78125f, 0.78125f}},
        {-50.0f, -100.0f, {-50, -25, -12.5f, -6.25f, -3.125f, -1.5625f, -0.78125f, -0.78125f}},
        {-150.0f, 1.0f, {1.0f}},
        {-150.0f, 3.0f, {1.5f, 0.75f, 0.75f}},
        // Non-finite distances never start the loop.
        {-150.0f, kNavNaN, {}},
        {-150.0f, kInf, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        CNavigatorPane pane;
        pane.SetLevelCount(3);
        pane.SetClientSize(200.0f, 100.0f);
        // Starts and targets lie between -209 and 0, so clamping does not disturb the steps.
        pane.ScrollBy(c.start);
        pane.ScrollAnimated(c.distance);
        EXPECT_EQ(pane.GetAnimationSteps(), c.steps);
        const float moved = std::isfinite(c.distance) ? c.distance : 0.0f;
        EXPECT_EQ(pane.GetScrollOffset(), c.start + moved);
    }
}

TEST(NavigatorPane, BringingALevelIntoView) {
    struct Case {
        float start;
        int level;
        float offset;
    };
    // Level 2 spans 271 to 404 unscrolled in a pane 200 wide; a level brought
    // in from the left starts at 0, its cell at 5.
    const Case cases[] = {{0, 0, 0}, {0, 2, -204}, {-204, 2, -204}, {-204, 0, -5}, {-100, 1, -100}, {0, 5, 0}};
    // Level 2 ends flush with the pane at 200 - 404 = -204. Level 1, at 38 to 171 when scrolled by
    // -100, is already in view and stays put, and level 5 does not exist, so nothing moves.
    for (const Case& c : cases) {
        CNavigatorPane pane;
        pane.SetLevelCount(3);
        pane.SetClientSize(200.0f, 100.0f);
        pane.ScrollBy(c.start);
        pane.ScrollToLevel(c.level, true);
        EXPECT_EQ(pane.GetScrollOffset(), c.offset) << c.start << " " << c.level;
    }
}

TEST(NavigatorPane, CurrentCellIsLighterThanTheOthers) {
    // These are plain tests without a fixture, so GDI+ is started here before anything is drawn.
    StartGdiPlus();
    CNavigatorPane pane;
    pane.SetLevelCount(3);
    pane.SetClientSize(300.0f, 100.0f);
    pane.Render();
    Gdiplus::Bitmap* buffer = pane.GetBackBuffer();
    ASSERT_NE(buffer, nullptr);
    auto at = [&](int x, int y) {
        Gdiplus::ARGB colour = 0;
        buffer->GetPixel(x, y, &colour);
        return colour;
    };
    // The points are the background, the inside of cell 0, which is current without being chosen,
    // and the inside of cell 1, which starts at x = 143.
    EXPECT_EQ(at(2, 2), 0xFFF0F0F0u);
    EXPECT_EQ(at(70, 50), 0xFFFAFAFAu);
    EXPECT_EQ(at(200, 50), 0xFFE6E6E6u);
    // The frame of a cell that is not current, one pixel outside it.
    EXPECT_EQ(at(142, 50), 0xFFD7D7D7u);
}

TEST(PropertyPane, ZoomPositionIsLogarithmic) {
    struct Case {
        float zoom;
        float position;
    };
    // The results fit log10(1 + (zoom - 1) x 99 / 199) / 2: 100.5 gives log10(50.5) / 2, about
    // 0.8516. At this edge the logarithm's argument reaches zero, and below it turns negative;
    // both must give 0.
    const float edge = 1.0f - 199.0f / 99.0f;
    const Case cases[] = {
        {1.0f, 0.0f},
        {200.0f, 1.0f},
        {400.0f, 1.0f},
        {100.5f, 0.8516436f},
        {0.5f, 0.0f},
        {edge, 0.0f},
        {-5.0f, 0.0f},
        {kNavNaN, 0.0f},
        {kInf, 0.0f},
        {-kInf, 0.0f},
    };
    // Finite zooms beyond 200 stop at 1, but an infinite one gives 0, like NaN.
    for (const Case& c : cases) {
        CPropertyPane pane;
        pane.SetZoom(c.zoom);
        EXPECT_NEAR(pane.GetZoomPosition(), c.position, 1e-5f) << c.zoom;
        EXPECT_FALSE(std::isnan(pane.GetZoomPosition()));
    }
}

}  // namespace

/*
 * Checks the base behaviour of drawable shapes: default values, hit testing, setters that report a
 * change, and drawing with and without a shadow. A recording shape stands in for a real one, so
 * the colour, zoom and position that reach OnDraw can be read from a log. The last test covers two
 * concrete shapes and a background colour that is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "GraphicsTestSupport.h"
#include "catalogue/GraphicsObj.h"

namespace {

TEST(GraphicsObj, Defaults) {
    std::vector<DrawCall> log;
    RecordingObj obj(&log, {1, 2, 3, 4}, 0xff112233);
    EXPECT_TRUE(obj.IsVisible());
    EXPECT_EQ(obj.GetRect(), (Gdiplus::RectF{1, 2, 3, 4}));
    EXPECT_EQ(obj.GetColour(), 0xff112233u);
    EXPECT_EQ(obj.GetColour2(), 0x80808080u);
    EXPECT_FLOAT_EQ(obj.GetShadowOffset(), 0.4f);
    EXPECT_EQ(obj.GetSize(nullptr), (Gdiplus::SizeF{3, 4}));
    EXPECT_EQ(obj.GetType(), 0);
}

// The rectangle is half open: left and top edges belong to it, right and bottom edges do not. With
// {1, 2, 3, 4} that means x from 1 up to but not including 4, and y from 2 up to but not including
// 6.
TEST(GraphicsObj, HitTestEdges) {
    std::vector<DrawCall> log;
    RecordingObj obj(&log, {1, 2, 3, 4}, 0xff000000);
    struct Case {
        Gdiplus::PointF point;
        bool hit;
    } cases[] = {
        {{1, 2}, true},     // left top corner
        {{1, 5.9f}, true},  // left edge
        {{3.9f, 2}, true},  // top edge
        {{4, 3}, false},    // right edge
        {{2, 6}, false},    // bottom edge
        {{0.99f, 3}, false},
        {{2, 3}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(obj.HitTest(c.point) == &obj, c.hit) << c.point.X << "," << c.point.Y;
    // An invisible shape is never hit, even at points inside it.
    obj.SetVisible(false);
    for (const Case& c : cases)
        EXPECT_EQ(obj.HitTest(c.point), nullptr);
}

TEST(GraphicsObj, SettersReportChange) {
    std::vector<DrawCall> log;
    RecordingObj obj(&log, {}, 0xff000000);
    EXPECT_FALSE(obj.SetColour(0xff000000));
    EXPECT_TRUE(obj.SetColour(0xff00ff00));
    EXPECT_EQ(obj.GetColour(), 0xff00ff00u);
    EXPECT_FALSE(obj.SetColour2(0x80808080));
    EXPECT_TRUE(obj.SetColour2(1));
    EXPECT_FALSE(obj.SetVisible(true));
    EXPECT_TRUE(obj.SetVisible(false));
    EXPECT_FALSE(obj.SetShadowOffset(0.4f));
    EXPECT_TRUE(obj.SetShadowOffset(std::nanf("")));
    EXPECT_TRUE(obj.SetShadowOffset(std::nanf(""))) << "a NaN always counts as a change";
    EXPECT_TRUE(obj.SetShadowOffset(1.0f));
}

TEST(GraphicsObj, DrawAndShadow) {
    std::vector<DrawCall> log;
    RecordingObj obj(&log, {}, 0xff000000);
    obj.Draw(UnusedGraphics(), 3.0f, {1, 2});
    obj.DrawShadow(UnusedGraphics(), 3.0f, {1, 2});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].colour, 0xff000000u);
    // The shadow is drawn by the same OnDraw with a changed colour: grey with half the shape's
    // alpha, 0xff / 2 = 0x7f.
    EXPECT_EQ(log[1].colour, 0x7f808080u);
    // The offset of 0.4 is added in units before zoom, so zoom 3 does not change the position
    // passed on.
    EXPECT_FLOAT_EQ(log[1].position.X, 1.4f);
    EXPECT_FLOAT_EQ(log[1].position.Y, 2.4f);
    EXPECT_FLOAT_EQ(log[1].zoom, 3.0f);
    EXPECT_EQ(obj.GetColour(), 0xff000000u) << "colour restored";

    obj.SetColour(0x40123456);
    obj.DrawShadow(UnusedGraphics(), 1.0f, {0, 0});
    // Alpha 0x40 halves to 0x20; the shape's own red, green and blue have no part in its shadow.
    EXPECT_EQ(log.back().colour, 0x20808080u);

    log.clear();
    obj.SetVisible(false);
    obj.Draw(UnusedGraphics(), 1.0f, {0, 0});
    obj.DrawShadow(UnusedGraphics(), 1.0f, {0, 0});
    EXPECT_TRUE(log.empty());
}

TEST(GraphicsObj, RoundRectAndBackground) {
    CGORoundRectFilled round({0, 0, 9, 11}, 0xff123456);
    EXPECT_EQ(round.GetType(), 11);
    EXPECT_EQ(round.GetColour(), 0xff123456u);
    EXPECT_EQ(round.GetColour2(), 0x80808080u);
    CGOStdPrimitiveBackground background({0, 0, 9, 11});
    EXPECT_EQ(background.GetType(), 20);
    EXPECT_EQ(background.GetColour(), 0xff606060u);
    EXPECT_FLOAT_EQ(background.GetShadowOffset(), 0.4f);

    SetStdPrimitiveBackgroundColour(0xff101010);
    EXPECT_EQ(CGOStdPrimitiveBackground({}).GetColour(), 0xff101010u);
    // Put back because later tests in the process compare against this default.
    SetStdPrimitiveBackgroundColour(0xff606060);
}

}  // namespace

// The drawing layer's helpers: geometry as tables, shapes and images as
// rendered probes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drawing/DrawingHelpers.h"
#include "support/PixelProbe.h"

namespace {

using namespace Gdiplus;

constexpr ARGB kBlack = 0xFF000000;
constexpr ARGB kWhite = 0xFFFFFFFF;

// A black drawing surface for one test: a pixel that still reads kBlack afterwards was not
// painted, or was painted black.
struct Canvas {
    explicit Canvas(int width = 40, int height = 40) : bitmap(width, height, PixelFormat32bppPARGB), graphics(bitmap) {
        graphics.Clear(kBlack);
    }
    // The bitmap must stay declared before the graphics: members are built in this order, and the
    // graphics needs a finished bitmap to draw on.
    Bitmap bitmap;
    Graphics graphics;
};

// Puts the four numbers and the name of the case into the failure message, as many cases share one
// test.
void ExpectRect(const RectF& actual, const RectF& expected, const char* what) {
    EXPECT_EQ(actual, expected) << what << ": {" << actual.X << ", " << actual.Y << ", " << actual.Width << ", "
                                << actual.Height << "}";
}

TEST(DrawingGeometry, RectanglesAndPoints) {
    ExpectRect(ScaleRect({1, 2, 3, 4}, 2, false), {1, 2, 6, 8}, "scale keeps the origin");
    ExpectRect(ScaleRect({1, 2, 3, 4}, 2, true), {2, 4, 6, 8}, "scale moves the origin too");
    // No width is enough to count as empty, even with a height of 5; the empty rectangle's origin
    // must not pull the result to 0, 0.
    ExpectRect(UnionRects({0, 0, 0, 5}, {1, 1, 2, 2}), {1, 1, 2, 2}, "a empty");
    ExpectRect(UnionRects({1, 1, 2, 2}, {3, 3, 0, 0}), {1, 1, 2, 2}, "b empty");
    // The first spans x 1 to 3 and y 1 to 3, the second x 4 to 5 and y 0 to 1; together x 1 to 5
    // and y 0 to 3.
    ExpectRect(UnionRects({1, 1, 2, 2}, {4, 0, 1, 1}), {1, 0, 4, 3}, "bounding box");
    // A negative size reaches back from the origin: x becomes 10 - 4 = 6, and the height turns to
    // 6.
    const Rect normal = NormalizeRect(Rect{10, 10, -4, -6});
    EXPECT_EQ(normal.X, 6);
    EXPECT_EQ(normal.Height, 6);
    const Rect both = UnionRectsInt(Rect{0, 0, 2, 2}, Rect{5, 5, 1, 1});
    EXPECT_EQ(both.Width, 6);
    EXPECT_EQ(UnionRectsInt(Rect{0, 0, 0, 2}, Rect{5, 5, 1, 1}).X, 5);
    // The edges lie at INT32_MIN and INT32_MAX, so the true width of 2^32 - 1 does not fit an int
    // and must be held at INT32_MAX.
    const Rect far = UnionRectsInt(Rect{INT32_MIN, 0, 1, 1}, Rect{INT32_MAX - 1, 0, 1, 1});
    EXPECT_EQ(far.Width, INT32_MAX) << "no overflow";
    EXPECT_EQ(ScalePoint({2, 3}, 0.5f), (PointF{1, 1.5f}));
}

// Takes neighbouring points in either direction, so the drawing order of a figure does not matter.
// The line that closes a figure from its last point to its first is not such a pair and is not
// found.
bool HasSegment(const GraphicsPath& path, PointF a, PointF b) {
    const std::vector<PointF> points = path.GetPoints();
    for (size_t i = 1; i < points.size(); ++i)
        if ((points[i - 1] == a && points[i] == b) || (points[i - 1] == b && points[i] == a))
            return true;
    return false;
}

// Allows a small difference, because the points of arcs are computed. Control points of curves
// count as well.
bool HasPoint(const GraphicsPath& path, PointF p) {
    for (const PointF& q : path.GetPoints())
        if (std::fabs(q.X - p.X) < 1e-4f && std::fabs(q.Y - p.Y) < 1e-4f)
            return true;
    return false;
}

TEST(DrawingShapes, RoundRectangleFigures) {
    GraphicsPath wide;
    // The corners take 4 from each end of a side, which leaves the top line from x 4 to 20 - 4 =
    // 16.
    AddRoundRectToPath(wide, {0, 0, 20, 10}, 4);
    EXPECT_TRUE(HasSegment(wide, {4, 0}, {16, 0})) << "top line";
    EXPECT_TRUE(HasSegment(wide, {16, 10}, {4, 10})) << "bottom line";
    const std::vector<uint8_t> types = wide.GetTypes();
    ASSERT_FALSE(types.empty());
    // The high bit of a point's type marks the end of a closed figure, so it must be on the last
    // point.
    EXPECT_EQ(types.back() & 0x80, 0x80) << "closed";

    GraphicsPath narrow;
    // Two corners of 4 need 8, more than the width of 6, so nothing is left for a top line. The
    // height still leaves 20 - 8 = 12 for the sides.
    AddRoundRectToPath(narrow, {0, 0, 6, 20}, 4);  // d above half the width
    for (const PointF& p : narrow.GetPoints())
        EXPECT_FALSE(p.Y == 0 && p.X > 2 && p.X < 4) << "no top line";
    EXPECT_TRUE(HasSegment(narrow, {6, 4}, {6, 16})) << "the side lines stay";

    GraphicsPath square;
    AddRoundRectToPath(square, {0, 0, 20, 10}, 4, true);
    // With the last argument true the bottom line runs on to the corner itself instead of stopping
    // at x 4.
    EXPECT_TRUE(HasSegment(square, {16, 10}, {0, 10}));
    EXPECT_TRUE(HasSegment(square, {0, 10}, {0, 4})) << "a right angle at the bottom left";
    EXPECT_FALSE(HasPoint(square, {0.0f, 10.0f - 2.0f})) << "no arc there";

    Canvas canvas;
    SolidBrush white(kWhite);
    // The two variants side by side: pixel (0, 19) is the bottom left corner of the first and (20,
    // 39) that of the second, so the same corner is filled in one and left out in the other.
    FillRoundRectSquareCorner(canvas.graphics, white, {0, 0, 20, 20}, 8);
    FillRoundRect(canvas.graphics, white, {20, 20, 20, 20}, 8);
    const PixelProbe probe(canvas.bitmap);
    EXPECT_EQ(probe.At(0, 19), kWhite) << "square corner filled";
    EXPECT_EQ(probe.At(0, 0), kBlack) << "rounded corner left out";
    EXPECT_EQ(probe.At(20, 39), kBlack);
    EXPECT_EQ(probe.At(30, 30), kWhite);
}

TEST(DrawingShapes, ArrowTipsAndShafts) {
    // Direction 4 points right and 1 points left, each with the tip halfway up the rectangle.
    const struct {
        int direction;
        PointF tip;
    } cases[] = {{4, {10, 2}}, {1, {0, 2}}};
    for (const auto& c : cases) {
        GraphicsPath path;
        AddArrowToPath(path, {0, 0, 10, 4}, c.direction, 0.5f, 0.5f);
        const std::vector<PointF> points = path.GetPoints();
        // Must stop the test when it fails, as points up to index 6 are read below. The tip is the
        // fourth point; the shaft's end begins and finishes the outline.
        ASSERT_EQ(points.size(), 7u);
        EXPECT_EQ(points[3], c.tip) << c.direction;
        // Half of the height 4 gives a shaft 2 thick, centred between y 1 and y 3. The sum and the
        // absolute difference hold whichever corner comes first.
        EXPECT_FLOAT_EQ(points[0].Y + points[6].Y, 4.0f) << "shaft from y 1 to y 3";
        EXPECT_FLOAT_EQ(std::fabs(points[0].Y - points[6].Y), 2.0f);
    }
    // Direction 2 points up and 3 points down; 9 gives the same tip as 3.
    const struct {
        int direction;
        PointF tip;
    } vertical[] = {{2, {2, 0}}, {3, {2, 10}}, {9, {2, 10}}};
    for (const auto& c : vertical) {
        GraphicsPath path;
        AddArrowToPath(path, {0, 0, 4, 10}, c.direction, 0.5f, 0.5f);
        EXPECT_EQ(path.GetPoints()[3], c.tip) << c.direction;
    }
}

TEST(DrawingColours, LerpAndLuminance) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The factor itself is not limited, but each channel is. Halfway to 255 is 127.5, cut to 0x7F.
    // At -1 the step away from black doubles the first colour: 0x80 becomes 256, held at 0xFF,
    // while 0x40 becomes 0x80 and 0x20 becomes 0x40. A factor that is not a number gives 0 in
    // every channel, alpha included.
    const struct {
        ARGB a, b;
        float t;
        ARGB expected;
    } cases[] = {
        {0xFF000000, 0xFFFFFFFF, 0.5f, 0xFF7F7F7F},
        {0xFF000000, 0xFFFFFFFF, 0.0f, 0xFF000000},
        {0xFF000000, 0xFFFFFFFF, 1.0f, 0xFFFFFFFF},
        {0x80102030, 0xFFFFFFFF, 2.0f, 0xFFFFFFFF},
        {0xFF804020, 0x00000000, -1.0f, 0xFFFF8040},
        {0xFF804020, 0xFFFFFFFF, nan, 0x00000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LerpColour(c.a, c.b, c.t), c.expected) << std::hex << c.a << " " << c.b << " " << c.t;
    EXPECT_NEAR(GetLuminance(0xFFFFFFFF), 1.0f, 1e-6f);
    // Alpha is 0 here and in the red case, yet the weights 0.11 and 0.3 come out whole:
    // transparency does not lower the luminance.
    EXPECT_NEAR(GetLuminance(0x000000FF), 0.11f, 1e-6f);
    EXPECT_NEAR(GetLuminance(0x00FF0000), 0.3f, 1e-6f);
}

TEST(DrawingImages, DimmedImages) {
    Bitmap source(4, 4, PixelFormat32bppARGB);
    // The temporary graphics is gone after this statement, before the bitmap is used as a source.
    Graphics(source).Clear(0xFFFF0000);
    // Pure red averages to 255 / 3 = 85, which is 0x55. In the last row opacity 2 acts as 1 and
    // greyness -1 as 0.
    const struct {
        float opacity, greyness;
        ARGB expected;
    } cases[] = {
        {0.0f, 0.0f, kBlack},       // nothing drawn
        {1.0f, 0.0f, 0xFFFF0000},   // plainly
        {1.0f, 1.0f, 0xFF555555},   // every channel the average
        {0.5f, 0.0f, 0xFF7F0000},   // half over black
        {2.0f, -1.0f, 0xFFFF0000},  // clamped
    };
    for (const auto& c : cases) {
        Canvas canvas(8, 8);
        // The 4 by 4 image covers pixels 2 to 5 both ways, so (3, 3) lies inside it and (0, 0)
        // must stay black.
        DrawImageDimmed(canvas.graphics, &source, 2, 2, c.opacity, c.greyness);
        const PixelProbe probe(canvas.bitmap);
        const ARGB got = probe.At(3, 3);
        // Compares the three colour channels without alpha, and allows 1 for rounding in the
        // blend.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 1)
                << c.opacity << " " << c.greyness;
        EXPECT_EQ(probe.At(0, 0), kBlack);
    }
    Canvas canvas(8, 8);
    // No image is a valid argument and must leave the whole canvas as it was.
    DrawImageDimmed(canvas.graphics, nullptr, 0, 0, 1, 0);
    EXPECT_EQ(PixelProbe(canvas.bitmap).CountOther(kBlack, 0, 0, 8, 8), 0);
}

// Counts the rows that hold at least one pixel other than black, as a measure of how many text
// lines were drawn. Gaps between lines are not counted.
int InkedRows(const Bitmap& bitmap) {
    // The probe takes a bitmap that is not const, hence the cast.
    const PixelProbe probe(const_cast<Bitmap&>(bitmap));
    int rows = 0;
    for (int y = 0; y < static_cast<int>(probe.Height()); ++y)
        rows += probe.CountOther(kBlack, 0, y, static_cast<int>(probe.Width()), y + 1) > 0 ? 1 : 0;
    return rows;
}

TEST(DrawingText, NoWrapKeepsOneLineAndMeasuringTakesTheWholeText) {
    const CString text("several words that do not fit");
    Canvas wrapped(60, 100);
    Canvas single(60, 100);
    // The last argument turns wrapping on. In a width of 60 the text at size 12 must break into
    // several lines, with more than 24 inked rows, while the unwrapped one stays within 16.
    DrawStringInRectNamedFont(wrapped.graphics, {0, 0, 60, 100}, text, u"Arial", 12, 0, kWhite, 0, 0, true);
    DrawStringInRectNamedFont(single.graphics, {0, 0, 60, 100}, text, u"Arial", 12, 0, kWhite, 0, 0, false);
    EXPECT_LE(InkedRows(single.bitmap), 16);
    EXPECT_GT(InkedRows(wrapped.bitmap), 2 * 12);

    Canvas canvas;
    EXPECT_EQ(MeasureTextNamedFont(canvas.graphics, CString(""), u"Arial", 12, 0, 1000).Width, 0.0f);
    // Widths depend on the font that is found, so they are compared with each other and not with
    // fixed numbers. If the high bytes were dropped, two and three of them would measure the same.
    const float two = MeasureTextNamedFont(canvas.graphics, CString("\xC4\xD6"), u"Arial", 12, 0, 1000).Width;
    const float three = MeasureTextNamedFont(canvas.graphics, CString("\xC4\xD6\xDC"), u"Arial", 12, 0, 1000).Width;
    EXPECT_GT(two, 0.0f);
    EXPECT_GT(three, two) << "bytes above 0x7F are characters too";
    EXPECT_EQ(MeasureTextNamedFont(canvas.graphics, CString("x"), u"Arial", 12, 0, 1000).Y, 0.0f);
}

TEST(DrawingScopes, SmoothingAndClipAreRestored) {
    Canvas canvas;
    // Both settings start at values the scope does not use, so that the change and the way back
    // can be told apart.
    canvas.graphics.SetSmoothingMode(SmoothingModeNone);
    canvas.graphics.SetTextRenderingHint(TextRenderingHintSingleBitPerPixel);
    {
        SmoothingScope scope(canvas.graphics, true);
        // libgdiplus reads high quality back as anti-aliasing, its equal.
        EXPECT_EQ(canvas.graphics.GetSmoothingMode(), SmoothingModeAntiAlias);
        EXPECT_EQ(canvas.graphics.GetTextRenderingHint(), TextRenderingHintClearTypeGridFit);
    }
    EXPECT_EQ(canvas.graphics.GetSmoothingMode(), SmoothingModeNone);
    EXPECT_EQ(canvas.graphics.GetTextRenderingHint(), TextRenderingHintSingleBitPerPixel);
    // Smoothing is switched on first; otherwise the scope without smoothing would change nothing
    // that the test could see.
    canvas.graphics.SetSmoothingMode(SmoothingModeAntiAlias);
    {
        SmoothingScope scope = SmoothingScope::ConstructNoSmoothing(canvas.graphics, false);
        EXPECT_EQ(canvas.graphics.GetSmoothingMode(), SmoothingModeNone);
        EXPECT_EQ(canvas.graphics.GetTextRenderingHint(), TextRenderingHintSystemDefault);
    }
    EXPECT_EQ(canvas.graphics.GetSmoothingMode(), SmoothingModeAntiAlias);
    // The outer clip leaves the left 20 columns open; the scope below must return to it, not to an
    // open canvas.
    canvas.graphics.SetClip(RectF{0, 0, 20, 40});
    {
        ClipScope clip(canvas.graphics, {10, 10, 5, 5});
        SolidBrush white(kWhite);
        canvas.graphics.FillRectangle(white, {0, 0, 40, 40});
    }
    // Filling everything with grey shows which clip is in force. If the inner one had stayed, (19,
    // 30) would be black; if none were left, (25, 30) would be grey. The white at (12, 12) is
    // painted over.
    SolidBrush grey(0xFF808080);
    canvas.graphics.FillRectangle(grey, {0, 0, 40, 40});
    const PixelProbe probe(canvas.bitmap);
    EXPECT_EQ(probe.At(12, 12), 0xFF808080u);
    EXPECT_EQ(probe.At(19, 30), 0xFF808080u);
    EXPECT_EQ(probe.At(25, 30), kBlack) << "the clip before the scope is back";
}

}  // namespace

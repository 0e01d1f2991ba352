// Drawing on bitmaps through the wrappers, and what platform/gdiplus supplies
// where libgdiplus falls short: each shown by a rendered probe.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/ImageAttributes.h"
#include "platform/gdiplus/Pen.h"
#include "support/PixelProbe.h"

namespace {

using namespace Gdiplus;

// Opaque values: with alpha at 0xFF, premultiplied and straight storage hold the same numbers, so
// a solid fill can be compared exactly with the colour that went in.
constexpr ARGB kBlack = 0xFF000000;
constexpr ARGB kRed = 0xFFFF0000;
constexpr ARGB kWhite = 0xFFFFFFFF;

// A black bitmap with a Graphics over it. The bitmap has to be declared before the graphics, since
// members are built in declaration order and the Graphics constructor takes the bitmap;
// destruction then runs the other way round, ending the Graphics first.
struct Canvas {
    explicit Canvas(int width = 40, int height = 40) : bitmap(width, height, PixelFormat32bppPARGB), graphics(bitmap) {
        graphics.Clear(kBlack);
    }
    PixelProbe Probe() { return PixelProbe(bitmap); }

    Bitmap bitmap;
    Graphics graphics;
};

TEST(GdiplusGraphics, ClipCombinesInEveryModeAndFillsOnlyTheClip) {
    // The clip is {0,0,20,20} combined with {10,10,20,20}; probes in each part.
    struct Case {
        CombineMode mode;
        // Whether red is expected at (5, 5), in the old clip alone, at (15, 15), in the overlap,
        // and at (25, 25), in the new clip alone.
        bool onlyOld, both, onlyNew;
    };
    const Case cases[] = {
        {CombineModeReplace, false, true, true},
        {CombineModeIntersect, false, true, false},
        {CombineModeUnion, true, true, true},
        {CombineModeXor, true, false, true},
        {CombineModeExclude, true, false, false},
        {CombineModeComplement, false, false, true},
    };
    for (const Case& c : cases) {
        // A new canvas for each mode, so neither the clip nor the ink of one row reaches the next.
        Canvas canvas;
        canvas.graphics.SetClip(RectF{0, 0, 20, 20});
        EXPECT_EQ(canvas.graphics.SetClip(RectF{10, 10, 20, 20}, c.mode), Ok);
        SolidBrush red(kRed);
        // The fill spans the whole canvas, so the clip alone decides which probes turn red.
        canvas.graphics.FillRectangle(red, RectF{0, 0, 40, 40});
        const PixelProbe probe = canvas.Probe();
        EXPECT_EQ(probe.At(5, 5) == kRed, c.onlyOld) << "mode " << c.mode;
        EXPECT_EQ(probe.At(15, 15) == kRed, c.both) << "mode " << c.mode;
        EXPECT_EQ(probe.At(25, 25) == kRed, c.onlyNew) << "mode " << c.mode;
        // (35, 35) lies in neither rectangle. It must stay black even for the modes that exclude
        // something, which would fail if a mode were taken as the complement over the whole plane.
        EXPECT_EQ(probe.At(35, 35), kBlack) << "mode " << c.mode;
    }
}

// Both canvases get the same translate and scale, and only the matrix order differs. Prepended, x
// maps to 2x + 10, so the 4-wide square covers 10 to 18; appended, x maps to 2(x + 10), so it
// covers 20 to 28. The probes sit just inside and just outside those spans.
TEST(GdiplusGraphics, WorldTransformAppliesInBothOrders) {
    Canvas prepend;
    prepend.graphics.TranslateTransform(10, 0);
    prepend.graphics.ScaleTransform(2, 2, MatrixOrderPrepend);  // scale first, then move
    Canvas append;
    append.graphics.TranslateTransform(10, 0);
    append.graphics.ScaleTransform(2, 2, MatrixOrderAppend);  // move first, then scale
    SolidBrush red(kRed);
    prepend.graphics.FillRectangle(red, RectF{0, 0, 4, 4});
    append.graphics.FillRectangle(red, RectF{0, 0, 4, 4});
    EXPECT_EQ(prepend.Probe().At(11, 1), kRed);
    EXPECT_EQ(prepend.Probe().At(19, 1), kBlack);
    EXPECT_EQ(append.Probe().At(21, 1), kRed);
    EXPECT_EQ(append.Probe().At(11, 1), kBlack);
    Matrix matrix;
    append.graphics.GetTransform(matrix);
    float elements[6] = {};
    matrix.GetElements(elements);
    // Elements 0 and 4 are the x scale and the x offset. The appended scale also multiplies the
    // earlier move, so the offset reads 10 * 2 = 20.
    EXPECT_FLOAT_EQ(elements[0], 2);
    EXPECT_FLOAT_EQ(elements[4], 20);
}

// Two kinds of failure: a Graphics over a bitmap without pixels reports an error from construction
// on and from its drawing calls, while a doubtful pen on a good canvas must not stop the next call
// from drawing.
TEST(GdiplusGraphics, AFailingCallKeepsItsStatusAndDrawingGoesOn) {
    Canvas canvas;
    Bitmap empty(0, 0, PixelFormat32bppPARGB);
    Graphics broken(empty);
    EXPECT_NE(broken.GetLastStatus(), Ok);
    SolidBrush red(kRed);
    EXPECT_NE(broken.FillRectangle(red, RectF{0, 0, 4, 4}), Ok);

    Pen pen(kWhite, -1.0f);
    // The status of this line is deliberately left open; what counts is that the fill after it
    // still lands, well away from the line's own pixels.
    canvas.graphics.DrawLine(pen, 0, 0, 10, 10);
    canvas.graphics.FillRectangle(red, RectF{20, 20, 4, 4});
    EXPECT_EQ(canvas.Probe().At(21, 21), kRed);
}

TEST(GdiplusStandIns, ArrowAnchorEndCapDrawsAHeadAtTheLineEnd) {
    // DrawLine and DrawPath are separate entry points, so the cap is checked through both with the
    // same geometry and the same probes.
    for (const bool asPath : {false, true}) {
        Canvas canvas;
        Pen pen(kWhite, 2.0f);
        pen.SetEndCap(LineCapArrowAnchor);
        EXPECT_EQ(pen.GetEndCap(), LineCapArrowAnchor);
        if (asPath) {
            GraphicsPath path;
            path.AddLine(2, 20, 30, 20);
            canvas.graphics.DrawPath(pen, path);
        } else {
            canvas.graphics.DrawLine(pen, 2, 20, 30, 20);
        }
        const PixelProbe probe = canvas.Probe();
        // The shaft is 2 pixels wide; the head is 8 wide just before the tip.
        EXPECT_EQ(probe.CountOther(kBlack, 0, 0, 20, 17), 0) << "no head at the start";
        // The areas are given as left, top, right, bottom. The shaft on y = 20 covers rows 19 and
        // 20, so ink in rows 16 and 17, or in 22 and 23 below, can only come from the head.
        EXPECT_GT(probe.CountOther(kBlack, 24, 16, 30, 18), 0) << "head above the shaft near the end";
        EXPECT_GT(probe.CountOther(kBlack, 24, 22, 30, 24), 0) << "head below the shaft near the end";
        // Starting at column 32 leaves two columns of slack past the end at x = 30 for
        // anti-aliasing; a head placed beyond the end would reach further.
        EXPECT_EQ(probe.CountOther(kBlack, 32, 0, 40, 40), 0) << "the tip is the line's end";
    }
}

// An inset pen strokes a rectangle inside it; a centred one on its outline.
TEST(GdiplusStandIns, InsetPenOutlinesARectangleInsideIt) {
    struct Case {
        PenAlignment alignment;
        // First and last white column of the left edge, both inclusive. Inset, the 6 pixels run
        // inward from 10 to 15; centred, 3 fall on each side of x = 10, giving 7 to 12.
        int inkFrom;
        int inkTo;
    };
    // The rectangle's left edge at x = 10, the pen 6 wide.
    const Case cases[] = {{PenAlignmentInset, 10, 15}, {PenAlignmentCenter, 7, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        Canvas canvas;
        Pen pen(kWhite, 6.0f);
        pen.SetAlignment(c.alignment);
        canvas.graphics.DrawRectangle(pen, RectF{10, 10, 20, 20});
        EXPECT_EQ(pen.GetAlignment(), c.alignment) << "the caller's pen is unchanged";
        const PixelProbe probe = canvas.Probe();
        // Row 20 is halfway down the rectangle, clear of its top and bottom strokes, and stopping
        // before x = 20 keeps the right edge out of the scan.
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(probe.At(x, 20) == kWhite, x >= c.inkFrom && x <= c.inkTo) << x;
    }
}

// The hint must read back as it was set although the drawing is that of another hint: the same
// text is drawn on two canvases, one per hint, and compared pixel by pixel.
TEST(GdiplusStandIns, ClearTypeReadsBackAndDrawsAsPlainAntiAliasedText) {
    Canvas clearType(80, 30);
    Canvas antiAlias(80, 30);
    EXPECT_EQ(clearType.graphics.SetTextRenderingHint(TextRenderingHintClearTypeGridFit), Ok);
    EXPECT_EQ(clearType.graphics.GetTextRenderingHint(), TextRenderingHintClearTypeGridFit);
    antiAlias.graphics.SetTextRenderingHint(TextRenderingHintAntiAlias);
    FontFamily family(u"Arial");
    Font font(family, 16, FontStyleRegular, UnitPixel);
    SolidBrush white(kWhite);
    for (Canvas* canvas : {&clearType, &antiAlias})
        canvas->graphics.DrawString(u"Text", font, RectF{2, 2, 76, 26}, nullptr, white);
    const PixelProbe a = clearType.Probe();
    const PixelProbe b = antiAlias.Probe();
    int inked = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            // An assertion rather than an expectation, so the first differing pixel ends the test
            // instead of reporting up to 2400 of them.
            ASSERT_EQ(a.At(x, y), b.At(x, y)) << x << "," << y;
            const uint32_t p = a.At(x, y);
            // Grey levels only: no coloured fringes.
            EXPECT_TRUE(((p >> 16) & 0xFF) == ((p >> 8) & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF));
            inked += p != kBlack ? 1 : 0;
        }
    // Two blank canvases would also match and be grey throughout, so some ink is required for the
    // comparison to mean anything.
    EXPECT_GT(inked, 20);
}

TEST(GdiplusStandIns, ColourMatrixAttributesChangeDrawnImages) {
    Bitmap source(10, 10, PixelFormat32bppARGB);
    Graphics(source).Clear(kRed);
    // Rows are the source channels and columns the result channels, in the order red, green, blue,
    // alpha, constant. Starting from the identity leaves the channels not touched below as they
    // are.
    ColorMatrix toGreenHalf{};
    for (int i = 0; i < 5; ++i)
        toGreenHalf.m[i][i] = 1;
    toGreenHalf.m[0][0] = 0;
    toGreenHalf.m[0][1] = 1;  // red feeds green
    toGreenHalf.m[3][3] = 0.5f;
    ImageAttributes attributes;
    EXPECT_EQ(attributes.SetColorMatrix(toGreenHalf, ColorAdjustTypeBitmap), Ok);
    Canvas canvas;
    canvas.graphics.DrawImage(source, RectF{0, 0, 10, 10}, RectF{0, 0, 10, 10}, UnitPixel, &attributes);
    // Red 255 becomes green 255 at alpha 0.5; over opaque black that leaves about half, 0x7F, in
    // green and a full alpha.
    EXPECT_EQ(canvas.Probe().At(5, 5), 0xFF007F00u);
}

TEST(GdiplusStandIns, CurveTensionAndFlattening) {
    const PointF points[3] = {{0, 0}, {10, 10}, {20, 0}};
    GraphicsPath straight;
    straight.AddCurve(points, 3, 0.0f);
    // At tension 0 each control point falls on its neighbouring curve point, so the path may hold
    // no coordinates but the three given.
    for (const PointF& p : straight.GetPoints())
        EXPECT_TRUE((p.X == 0 && p.Y == 0) || (p.X == 10 && p.Y == 10) || (p.X == 20 && p.Y == 0)) << p.X << "," << p.Y;

    GraphicsPath curved;
    curved.AddCurve(points, 3, 1.0f);
    const std::vector<PointF> controls = curved.GetPoints();
    // One start point plus three points for each of the two Bézier segments: 1 + 2 * 3 = 7.
    ASSERT_EQ(controls.size(), 7u);
    // Tension t puts the control points t/3 of the neighbours' distance away.
    EXPECT_NEAR(controls[1].X, 10.0f / 3, 1e-4);
    // An inner point takes the distance between both its neighbours, 20 here, while the end point
    // above has just one neighbour, 10 away. Both control points come out at x = 3.33.
    EXPECT_NEAR(controls[2].X, 10 - 20.0f / 3, 1e-4);

    EXPECT_EQ(curved.Flatten(nullptr, 0.25f), Ok);
    const std::vector<uint8_t> types = curved.GetTypes();
    EXPECT_GT(types.size(), 7u);
    // The low three bits hold the point type, 1 being a line. The first point is skipped because
    // it is the figure's start, which has a type of its own.
    EXPECT_TRUE(std::all_of(types.begin() + 1, types.end(), [](uint8_t t) { return (t & 7) == 1; }));
    RectF bounds;
    curved.GetBounds(bounds);
    EXPECT_NEAR(bounds.Width, 20, 1e-3);
    EXPECT_GT(bounds.Height, 5);
}

// An ellipse inside a rectangle: the winding fill covers it, the alternate
// fill leaves it a hole, whether filled, clipped to or made a region.
TEST(GdiplusStandIns, EllipseInARectangleFollowsTheFillMode) {
    for (const FillMode mode : {FillModeAlternate, FillModeWinding}) {
        SCOPED_TRACE(mode);
        // The ellipse's centre is enclosed by two outlines. Counting crossings gives an even
        // number, so the alternate rule leaves it out; the winding rule sums directions and gets a
        // non-zero count.
        const bool hole = mode == FillModeAlternate;
        GraphicsPath path(mode);
        path.AddRectangle(RectF{0, 0, 40, 40});
        path.AddEllipse(RectF{10, 10, 20, 20});
        Canvas filled;
        SolidBrush white(kWhite);
        filled.graphics.FillPath(white, path);
        EXPECT_EQ(filled.Probe().At(20, 20) == kBlack, hole) << "fill";
        // (4, 20) is in the rectangle but left of the ellipse, so it is enclosed once and filled
        // under either rule.
        EXPECT_EQ(filled.Probe().At(4, 20) == kBlack, false) << "fill";
        Canvas clipped;
        clipped.graphics.SetClip(path, CombineModeReplace);
        clipped.graphics.FillRectangle(white, RectF{0, 0, 40, 40});
        EXPECT_EQ(clipped.Probe().At(20, 20) == kBlack, hole) << "clip";
        EXPECT_EQ(clipped.Probe().At(4, 20) == kBlack, false) << "clip";
        EXPECT_EQ(Region(path).IsVisible(20.0f, 20.0f), !hole) << "region";
        EXPECT_EQ(path.IsVisible(20.0f, 20.0f), !hole) << "path";
    }
}

// A closed figure of curves stays closed when flattened, so its closing
// segment is part of the outline: a pie's radius back to the centre.
TEST(GdiplusStandIns, FlattenedPieKeepsItsClosingSegment) {
    GraphicsPath pie;
    ASSERT_EQ(pie.AddPie(RectF{0, 0, 32, 32}, 0, 90), Ok);
    GraphicsPath flat;
    // Flattening works in place, so it is done on a copy; the outline checks further down still
    // run on the pie with its curves.
    flat.AddPath(pie, false);
    ASSERT_EQ(flat.Flatten(nullptr, 0.25f), Ok);
    const std::vector<uint8_t> types = flat.GetTypes();
    ASSERT_FALSE(types.empty());
    // 0x80 is the close flag, carried by the last point of a closed figure.
    EXPECT_NE(types.back() & 0x80, 0) << "flattening lost the figure's close";
    Pen pen(kBlack, 4.0f);
    // The centre is (16, 16) and the pen reaches 2 to each side. (16, 24) lies on the closing
    // radius and (24, 16) on the first one; (24, 24) is 8 from both radii and about 4.7 inside the
    // arc, so no stroke covers it.
    EXPECT_TRUE(pie.IsOutlineVisible(16.0f, 24.0f, pen, nullptr));
    EXPECT_TRUE(pie.IsOutlineVisible(24.0f, 16.0f, pen, nullptr));
    EXPECT_FALSE(pie.IsOutlineVisible(24.0f, 24.0f, pen, nullptr));
}

// A stroke bends smoothly along a curve: the pen's join belongs at the
// corners between lines and curves, not at the points a curve is
// flattened into; caps stand square to the curve's own end.
TEST(GdiplusStandIns, OutlineOfCurvesFollowsTheCurve) {
    struct Case {
        const char* what;
        std::vector<PointF> bezier;  // empty: the corner of lines below
        LineJoin join;
        PointF point;
        bool on;
    };
    // With a pen 4 wide, the outer corner at (20, 0) is mitred out to (22, -2). The point (21.8,
    // -1.8) is about 2.55 from the corner, inside the mitre but beyond a round join's radius of 2.
    // A bevel cuts along x - y = 22: (21, -1.5) gives 22.5 and is off, (20.5, -0.5) gives 21 and
    // is on.
    const std::vector<PointF> corner{{0, 0}, {20, 0}, {20, 20}};
    const Case cases[] = {
        {"curve turning back past its end", {{40, 160}, {40, 173.3333f}, {40, 244}, {40, 240}}, LineJoinMiter, {39.5236f, 240.709f}, true},
        {"hook: no miter spike", {{32, 144}, {50.6667f, 106.6667f}, {93.3333f, 24}, {88, 32}}, LineJoinMiter, {93.7749f, 24.0947f}, false},
        {"inside of a tight bend, past the end", {{160, 200}, {158.6667f, 190.6667f}, {153.3333f, 144}, {152, 144}}, LineJoinMiter, {150.965f, 144.657f}, false},
        {"flat cap square to the curve's end", {{88, 96}, {42.6667f, 125.3333f}, {37.3333f, 224}, {40, 224}}, LineJoinMiter, {38.8833f, 225.7f}, true},
        {"mitred corner", {}, LineJoinMiter, {21.8f, -1.8f}, true},
        {"round corner", {}, LineJoinRound, {21.8f, -1.8f}, false},
        {"bevelled corner", {}, LineJoinBevel, {21.0f, -1.5f}, false},
        {"inside a bevelled corner", {}, LineJoinBevel, {20.5f, -0.5f}, true},
    };
    for (const Case& c : cases) {
        GraphicsPath path;
        if (c.bezier.empty())
            path.AddLines(corner.data(), static_cast<int>(corner.size()));
        else
            path.AddBezier(c.bezier[0], c.bezier[1], c.bezier[2], c.bezier[3]);
        Pen pen(kBlack, c.bezier.empty() ? 4.0f : 6.4f);
        pen.SetLineJoin(c.join);
        EXPECT_EQ(path.IsOutlineVisible(c.point.X, c.point.Y, pen), c.on) << c.what;
    }
}

TEST(GdiplusStandIns, PathGradientHasItsColourAtTheCentrePoint) {
    GraphicsPath path;
    path.AddRectangle(RectF{0, 0, 40, 40});
    PathGradientBrush brush(path);
    brush.SetCenterColor(kWhite);
    ARGB surround = kBlack;
    // One surround colour stands for all the corners of the path. The count goes in by pointer, so
    // it needs a variable.
    int count = 1;
    EXPECT_EQ(brush.SetSurroundColors(&surround, &count), Ok);
    EXPECT_EQ(brush.SetCenterPoint(PointF{10, 10}), Ok);
    EXPECT_EQ(brush.GetCenterPoint(), (PointF{10, 10}));
    Canvas canvas;
    canvas.graphics.FillRectangle(brush, RectF{0, 0, 40, 40});
    const PixelProbe probe = canvas.Probe();
    // With the centre left in the middle of the square, (10, 10) would be only about half bright,
    // so a level above 0xE0 shows that the moved centre point is used.
    EXPECT_GT(probe.At(10, 10) & 0xFF, 0xE0u);
    EXPECT_LT(probe.At(1, 20) & 0xFF, probe.At(10, 10) & 0xFF);
}

TEST(GdiplusStandIns, CachedBitmapPresentsACopy) {
    Canvas source(8, 8);
    SolidBrush red(kRed);
    source.graphics.FillRectangle(red, RectF{0, 0, 8, 8});
    Canvas target(16, 16);
    CachedBitmap cached(source.bitmap, target.graphics);
    ASSERT_EQ(cached.GetLastStatus(), Ok);
    source.graphics.Clear(kWhite);  // later drawing does not reach the copy
    EXPECT_EQ(target.graphics.DrawCachedBitmap(cached, 4, 4), Ok);
    const PixelProbe probe = target.Probe();
    EXPECT_EQ(probe.At(4, 4), kRed);
    // An 8 x 8 copy placed at (4, 4) covers 4 to 11, so (11, 11) is its last pixel and (12, 12)
    // the first one outside.
    EXPECT_EQ(probe.At(11, 11), kRed);
    EXPECT_EQ(probe.At(12, 12), kBlack);
}

// The family keeps the name and style it was asked for while its glyphs are those of bold
// Liberation Sans, which is shown by drawing the same word with both fonts.
TEST(GdiplusFonts, ArialBlackIsTheBoldSansFaceUnderItsOwnName) {
    FontFamily black(u"Arial Black");
    ASSERT_TRUE(black.IsAvailable());
    EXPECT_EQ(black.GetFamilyName(), u"Arial Black");
    Font font(black, 20, FontStyleRegular, UnitPixel);
    EXPECT_EQ(font.GetStyle(), FontStyleRegular) << "the style asked for";
    EXPECT_EQ(font.GetFamilyName(), u"Arial Black");

    FontFamily sans(u"Liberation Sans");
    Font bold(sans, 20, FontStyleBold, UnitPixel);
    Canvas a(120, 30);
    Canvas b(120, 30);
    SolidBrush white(kWhite);
    a.graphics.DrawString(u"Heavy", font, RectF{0, 0, 120, 30}, nullptr, white);
    b.graphics.DrawString(u"Heavy", bold, RectF{0, 0, 120, 30}, nullptr, white);
    const PixelProbe pa = a.Probe();
    const PixelProbe pb = b.Probe();
    // Compares the amount of ink rather than each pixel: a regular or a different face would be
    // expected to cover another number of pixels.
    EXPECT_EQ(pa.CountOther(kBlack, 0, 0, 120, 30), pb.CountOther(kBlack, 0, 0, 120, 30));
}

TEST(GdiplusFonts, InstalledFamiliesListTheWindowsNamesOnceSorted) {
    const std::vector<std::u16string>& families = InstalledFontFamilies();
    for (const char16_t* name : {u"Arial", u"Arial Black", u"Courier New", u"Liberation Sans", u"Times New Roman"})
        EXPECT_NE(std::find(families.begin(), families.end(), name), families.end());
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    // Looking at neighbours finds every duplicate only because the list is sorted, as the line
    // above checks.
    EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
    // Equal addresses mean that both calls return the same vector, not an equal one built again.
    EXPECT_EQ(&InstalledFontFamilies(), &families) << "read once";
}

}  // namespace

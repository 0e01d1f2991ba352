// Shapes, labels, titles and the standard layout, drawn into real bitmaps.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/LabelObjects.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/SymbolTemplates.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/FontStyles.h"
#include "platform/gdiplus/GraphicsPath.h"

namespace {

namespace CT = ConnectorType;
using Gdiplus::ARGB;
using Gdiplus::RectF;

// Doubles as the mark for "no ink": the probes compare with this exact value, so even a faint tint
// at the edge of a shape counts as ink.
constexpr ARGB kWhite = 0xffffffff;
constexpr ARGB kRed = 0xffff0000;

// A white canvas with a graphics on it.
struct Canvas {
    explicit Canvas(int size = 64)
        : bitmap(size, size, Gdiplus::PixelFormat32bppARGB), graphics(std::make_unique<Gdiplus::Graphics>(bitmap)) {
        graphics->Clear(kWhite);
    }

    ARGB At(int x, int y) {
        // Starts at 0 so that a lookup that writes nothing yields transparent black, which differs
        // from white and therefore reads as ink.
        ARGB colour = 0;
        bitmap.GetPixel(x, y, &colour);
        return colour;
    }

    // Compares every pixel exactly and stops at the first that differs, so a single tinted pixel
    // is enough to make it false.
    bool Untouched() {
        for (int y = 0; y < static_cast<int>(bitmap.GetHeight()); ++y) {
            for (int x = 0; x < static_cast<int>(bitmap.GetWidth()); ++x) {
                if (At(x, y) != kWhite)
                    return false;
            }
        }
        return true;
    }

    // Must stay declared before graphics: members are built in this order and destroyed in
    // reverse, so the bitmap exists before the graphics is made on it and outlives it.
    Gdiplus::Bitmap bitmap;
    std::unique_ptr<Gdiplus::Graphics> graphics;
};

// A canvas position in pixels, not units, and whether the pixel there must differ from white.
struct Probe {
    int x;
    int y;
    bool inked;
};

// Each shape drawn at zoom 8 at position (1, 1): pixels that must and must
// not carry ink.
TEST(SymbolShapes, DrawnPixels) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CGraphicsObj>()> make;
        std::vector<Probe> probes;
    };
    // A pixel is (unit + position) times zoom. The filled rect {1, 1, 2, 1} at (1, 1) and zoom 8
    // covers x 16 to 32 and y 16 to 24, so its clear probes lie just left (15), right (33) and
    // below (25). The ellipses in {0, 0, 4, 4} cover 8 to 40 with their centre at (24, 24), which
    // is inked when filled and clear when outlined.
    const Case cases[] = {
        {"filled rect", [] { return std::make_unique<CGORectFilled>(RectF{1, 1, 2, 1}, kRed); }, {{17, 17, true}, {30, 22, true}, {15, 17, false}, {33, 20, false}, {20, 25, false}}},
        {"filled ellipse", [] { return std::make_unique<CGOEllipseFilled>(RectF{0, 0, 4, 4}, kRed); }, {{24, 24, true}, {9, 9, false}, {39, 39, false}}},
        {"ellipse outline", [] { return std::make_unique<CGOEllipse>(RectF{0, 0, 4, 4}, kRed, 0.25f, 0); }, {{24, 24, false}, {24, 8, true}, {8, 24, true}}},
        // From (1, 1) to (0, 3) units, moved by (1, 1): pixels (16, 16) to (8, 32).
        {"line with negative width", [] { return std::make_unique<CGOLine>(RectF{1, 1, -1, 2}, kRed, 0.25f, 0); }, {{12, 24, true}, {16, 17, true}, {9, 31, true}, {20, 24, false}, {16, 32, false}}},
        // Start 90 sweeping 240 in the 16 x 16 box at (8, 8): clockwise from
        // the bottom over the left and the top; the right (angle 0) and the
        // lower right stay clear.
        {"arc", [] { return std::make_unique<CGOArc>(RectF{0, 0, 2, 2}, kRed, 0.25f, 90, 240, 0); }, {{10, 21, true}, {8, 16, true}, {16, 8, true}, {23, 16, false}, {21, 21, false}, {16, 16, false}}},
        // Corners of half a unit: the corner pixel stays clear.
        {"round rect", [] { return std::make_unique<CGORoundRectFilled>(RectF{0, 0, 4, 4}, kRed); }, {{24, 24, true}, {8, 8, false}, {12, 8, true}, {41, 24, false}}},
    };
    for (const Case& c : cases) {
        Canvas canvas;
        std::unique_ptr<CGraphicsObj> shape = c.make();
        shape->Draw(*canvas.graphics, 8, {1, 1});
        for (const Probe& p : c.probes)
            EXPECT_EQ(canvas.At(p.x, p.y) != kWhite, p.inked) << c.name << " at " << p.x << "," << p.y;

        // The same object is hidden and drawn again on a fresh canvas, since the first one already
        // carries its ink. Hidden shapes must leave no pixel through either drawing call and must
        // not be found by HitTest.
        Canvas hidden;
        shape->SetVisible(false);
        shape->Draw(*hidden.graphics, 8, {1, 1});
        shape->DrawShadow(*hidden.graphics, 8, {1, 1});
        EXPECT_TRUE(hidden.Untouched()) << c.name << " invisible";
        EXPECT_EQ(shape->HitTest({2, 2}), nullptr) << c.name;
    }
}

TEST(SymbolShapes, TypeCodes) {
    Gdiplus::GraphicsPath path;
    // Gives the two path shapes something to hold; nothing is drawn in this test, so the empty
    // rectangles and zero colours of the other shapes do not matter.
    path.AddLine(0, 0, 1, 1);
    // The pointers are to the base class, so each code comes from the concrete class through
    // GetType. The codes are written as plain numbers, and renumbering a class makes its row fail.
    const std::pair<std::unique_ptr<CGraphicsObj>, int> cases[] = {
        {std::make_unique<CGOArc>(RectF{}, 0, 1, 0, 90, 0), 1},
        {std::make_unique<CGOEllipse>(RectF{}, 0, 1, 0), 3},
        {std::make_unique<CGOEllipseFilled>(RectF{}, 0), 4},
        {std::make_unique<CGOLine>(RectF{}, 0, 1, 0), 5},
        {std::make_unique<CGOPath>(path, 0, 1, 0), 7},
        {std::make_unique<CGOPathFilled>(path, 0), 8},
        {std::make_unique<CGORectFilled>(RectF{}, 0), 10},
        {std::make_unique<CGORoundRectFilled>(RectF{}, 0), 11},
        {std::make_unique<CGOSingleLineText>(RectF{}, "", 13, 1, 0), 14},
        {std::make_unique<CGOStdPrimitiveBackground>(RectF{}), 20},
        {std::make_unique<CGOStdPrimitiveInputGroupLabel>(0, 1, ""), 22},
        {std::make_unique<CGOStdPrimitiveOutputGroupLabel>(0, 1, ""), 23},
        {std::make_unique<CGOStdPrimitiveInputLabel>(0, "", 0.0f), 25},
        {std::make_unique<CGOStdPrimitiveOutputLabel>(0, "", 0.0f), 26},
        {std::make_unique<CGOStdPrimitiveTitle>(RectF{}, "", 1), 27},
    };
    for (const auto& [object, code] : cases)
        EXPECT_EQ(object->GetType(), code);
    EXPECT_EQ(CGOStdPrimitiveBackground({}).GetColour(), 0xff606060u);
}

// Pens are the pen width times the zoom: 0.2 units at zoom 20 are 4 pixels,
// rows 38 to 41 of a line at y 40.
TEST(SymbolShapes, PenWidthScalesWithZoom) {
    // The line's y of 1 plus the position's 1 gives 2 units, which is pixel 40 at zoom 20. Half
    // the pen, 0.1 units or 2 pixels, falls on either side.
    CGOLine line({0, 1, 4, 0}, kRed, 0.2f, 0);
    Canvas canvas;
    line.Draw(*canvas.graphics, 20, {1, 1});
    // Column 30 is well inside the line, which starts at pixel 20 and runs past the right edge of
    // the canvas. Rows 37 and 42 are the first ones outside the pen on each side.
    const Probe probes[] = {{30, 37, false}, {30, 38, true}, {30, 41, true}, {30, 42, false}};
    for (const Probe& p : probes)
        EXPECT_EQ(canvas.At(p.x, p.y) != kWhite, p.inked) << p.y;
}

// A path is stretched from its own bounds into its rectangle; SetRect does
// not move it.
TEST(SymbolShapes, PathKeepsItsBounds) {
    Gdiplus::GraphicsPath triangle;
    // A right triangle with bounds {2, 2, 4, 4}. It fills only half of those bounds, which lets
    // the pixel checks tell the path from its bounding box.
    const Gdiplus::PointF points[] = {{2, 2}, {6, 2}, {2, 6}};
    triangle.AddPolygon(points, 3);
    CGOPathFilled filled(triangle, kRed);
    EXPECT_EQ(filled.GetRect(), (RectF{2, 2, 4, 4}));
    // Has no effect on a path shape: the rectangle read back is still the one taken from the
    // path's bounds.
    filled.SetRect({0, 0, 1, 1});
    EXPECT_EQ(filled.GetRect(), (RectF{2, 2, 4, 4}));

    Canvas canvas;
    filled.Draw(*canvas.graphics, 4, {1, 1});
    // Units (3, 3) to (7, 7) at zoom 4: the right angle at pixel (12, 12).
    EXPECT_NE(canvas.At(14, 14), kWhite);
    // The slanted side runs from pixel (28, 12) to (12, 28), where x + y is 40. Pixel (26, 26)
    // adds up to 52 and is beyond it though still inside the bounds, while (14, 14) adds up to 28
    // and is inside the triangle. Pixel (10, 14) is left of the upright side at x 12.
    EXPECT_EQ(canvas.At(26, 26), kWhite);
    EXPECT_EQ(canvas.At(10, 14), kWhite);

    CGOPath outline(triangle, kRed, 0.25f, 0);
    Canvas outlined;
    outline.Draw(*outlined.graphics, 4, {1, 1});
    // The pen is 0.25 units, one pixel at zoom 4, so the upright side inks column 12 while the
    // inside of the triangle stays clear at (15, 15).
    EXPECT_NE(outlined.At(12, 20), kWhite);
    EXPECT_EQ(outlined.At(15, 15), kWhite);
}

// A path whose bounds have no width or height would scale by infinity; it
// draws nothing.
TEST(SymbolShapes, ZeroExtentPathsDrawNothing) {
    struct Case {
        const char* name;
        Gdiplus::PointF from;
        Gdiplus::PointF to;
    } cases[] = {
        {"horizontal", {1, 3}, {5, 3}},
        {"vertical", {2, 1}, {2, 6}},
        {"point", {2, 2}, {2, 2}},
    };
    // "horizontal" runs from (1, 3) to (5, 3), so its bounds are 4 wide and 0 high and the
    // vertical scale would divide by zero. "vertical" does the same for the width, and "point" for
    // both.
    for (const Case& c : cases) {
        Gdiplus::GraphicsPath path;
        path.AddLine(c.from.X, c.from.Y, c.to.X, c.to.Y);
        // At zoom 8 this pen would be 4 pixels wide, so a line drawn by mistake would be plain to
        // see.
        CGOPath outline(path, kRed, 0.5f, 0);
        CGOPathFilled filled(path, kRed);
        Canvas canvas;
        outline.Draw(*canvas.graphics, 8, {0, 0});
        filled.Draw(*canvas.graphics, 8, {0, 0});
        outline.DrawShadow(*canvas.graphics, 8, {0, 0});
        EXPECT_TRUE(canvas.Untouched()) << c.name;
        // An unusable scale handed to the graphics would show up here as an error, even with no
        // pixel changed.
        EXPECT_EQ(canvas.graphics->GetLastStatus(), Gdiplus::Ok) << c.name;
        // The graphics goes on drawing afterwards.
        CGORectFilled({1, 1, 2, 2}, kRed).Draw(*canvas.graphics, 8, {0, 0});
        // The rectangle covers pixels 8 to 24 both ways, so (16, 16) is its centre and must be
        // pure red. A transform left behind by the skipped paths would move or lose it.
        EXPECT_EQ(canvas.At(16, 16), kRed) << c.name;
    }
}

// Texts measure at 8 pixels per unit whatever they are drawn at.
TEST(SymbolShapes, TextSizeIsInUnits) {
    // The text size of 1.1 units becomes 8.8 pixels at the fixed 8 pixels per unit, which is the
    // font size used for the comparison below.
    CGOSingleLineText text({0, 0, 10, 2}, "Label", 11, 1.1f, 0xff000000);
    Canvas small(16);
    Gdiplus::Bitmap large(400, 400, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics onLarge(large);
    const Gdiplus::SizeF size = text.GetSize(small.graphics.get());
    // Draws at zoom 3 between the two measurements. Neither the draw's zoom nor the size of the
    // surface may change the result.
    text.Draw(onLarge, 3, {0, 0});
    EXPECT_EQ(text.GetSize(&onLarge), size);
    const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(11, 8.8f);
    const RectF measured = MeasureText(*small.graphics, "Label", *font, 1000);
    EXPECT_GT(size.Width, 0);
    // MeasureText works in pixels, and dividing by 8 brings its result back to units.
    EXPECT_FLOAT_EQ(size.Width, measured.Width / 8);
    EXPECT_FLOAT_EQ(size.Height, measured.Height / 8);
    // Without a graphics there is nothing to measure with, and the size is zero in both
    // directions.
    EXPECT_EQ(text.GetSize(nullptr), (Gdiplus::SizeF{0, 0}));
}

TEST(SymbolLabels, RowsAndTextPlaces) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CGraphicsObj>()> make;
        // Only Y and Height are compared, so the zeros for X and Width in the rows are fillers.
        RectF tab;
        // How far the text starts from the tab's left edge; negative when it starts outside the
        // tab.
        float textDx;
        // The text's width minus the tab's width.
        float textDw;
        int textAlignment;
    };
    // Rows count from 0, so row r has its pin at y 3 + 2r and its tab from 0.8 above to 0.8 below:
    // row 2 gives pin y 7 and a tab from 6.2 to 7.8. A group tab runs from the top of its first
    // row to the bottom of its last, here 4.2 for row 1 to 11.8 for row 4, which is 7.6 high.
    const Case cases[] = {
        // Pin number 1 is centred on y 3, pin number 3 on y 7.
        {"input label row 0", [] { return std::make_unique<CGOStdPrimitiveInputLabel>(0, "a", 0.0f); }, {0, 2.2f, 0, 1.6f}, 1.25f, 0, 0},
        {"input label row 2", [] { return std::make_unique<CGOStdPrimitiveInputLabel>(2, "a", 0.0f); }, {0, 6.2f, 0, 1.6f}, 1.25f, 0, 0},
        {"output label", [] { return std::make_unique<CGOStdPrimitiveOutputLabel>(2, "a", 0.0f); }, {0, 6.2f, 0, 1.6f}, -1.25f, 0, 2},
        // Pins 2 to 5: y 4.2 to 11.8.
        {"input group", [] { return std::make_unique<CGOStdPrimitiveInputGroupLabel>(1, 4, "g"); }, {0, 4.2f, 0, 7.6f}, 0, -0.5f, 2},
        {"output group", [] { return std::make_unique<CGOStdPrimitiveOutputGroupLabel>(1, 4, "g"); }, {0, 4.2f, 0, 7.6f}, 0.5f, -0.5f, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CGraphicsObj> label = c.make();
        const RectF tab = label->GetRect();
        EXPECT_FLOAT_EQ(tab.Y, c.tab.Y) << c.name;
        EXPECT_FLOAT_EQ(tab.Height, c.tab.Height) << c.name;
        EXPECT_FLOAT_EQ(tab.Y + tab.Height, c.tab.Y + c.tab.Height) << c.name;
        // Sets X to 3 and the width to 6 but keeps the row's own Y and height, as a layout would.
        // The text must follow: an input label's text then starts at 4.25 and is 6 wide, an input
        // group's starts at 3 and is 5.5 wide.
        label->SetRect({3, tab.Y, 6, tab.Height});
        const CGOSingleLineText* text = nullptr;
        // Pin labels and group labels are separate classes, each with its own GetText. The second
        // cast is to a reference, so a label of neither class throws and fails the test instead of
        // giving a null pointer.
        if (auto* pin = dynamic_cast<CGOStdPrimitiveLabel*>(label.get()))
            text = &pin->GetText();
        else
            text = &dynamic_cast<CGOStdPrimitiveGroupLabel&>(*label).GetText();
        const RectF placed = text->GetRect();
        EXPECT_FLOAT_EQ(placed.X, 3 + c.textDx) << c.name;
        EXPECT_FLOAT_EQ(placed.Y, tab.Y + 0.11f) << c.name;
        EXPECT_FLOAT_EQ(placed.Width, 6 + c.textDw) << c.name;
        EXPECT_EQ(text->GetHorizontalAlignment(), c.textAlignment) << c.name;
    }
    EXPECT_FLOAT_EQ(CGOStdPrimitiveInputGroupLabel(1, 4, "g").GetRect().Y + 7.6f, 11.8f);
}

TEST(SymbolLabels, SizesAddTheTabEnds) {
    Canvas canvas(16);
    Gdiplus::Graphics& g = *canvas.graphics;
    // The bare texts are measured in the styles the labels use: 11 for pins, 12 for groups and 9
    // for titles. With a different style the widths would no longer differ by exactly the fixed
    // additions checked below.
    const float pinText = CGOSingleLineText({}, "Freq", 11, 1.1f, 0).GetSize(&g).Width;
    const float groupText = CGOSingleLineText({}, "Freq", 12, 1.1f, 0).GetSize(&g).Width;
    const float titleText = CGOSingleLineText({}, "Freq", 9, 1.1f, 0).GetSize(&g).Width;
    EXPECT_FLOAT_EQ(CGOStdPrimitiveInputLabel(0, "Freq", 0.0f).GetSize(&g).Width, pinText + 1.75f);
    EXPECT_FLOAT_EQ(CGOStdPrimitiveOutputLabel(0, "Freq", 0.0f).GetSize(&g).Width, pinText + 1.75f);
    EXPECT_FLOAT_EQ(CGOStdPrimitiveOutputGroupLabel(0, 2, "Freq").GetSize(&g).Width, groupText + 1.5f);
    EXPECT_FLOAT_EQ(CGOStdPrimitiveTitle({}, "Freq", 1).GetSize(&g).Width, titleText + 1);
    // The 32-bit-only badge makes the title two units wider.
    EXPECT_FLOAT_EQ(CGOStdPrimitiveTitle({}, "Freq", 0).GetSize(&g).Width, titleText + 3);
}

TEST(SymbolLabels, Title) {
    // The height of 3 passed in is not kept; the bar sets its own.
    CGOStdPrimitiveTitle title({0, 0, 9, 3}, "T", 1);
    EXPECT_EQ(title.GetRect(), (RectF{0, 0, 9, 1.5f})) << "the bar is 1.5 high";
    EXPECT_EQ(title.GetColour(), kWhite);
    // SetColour reports whether the colour changed: setting the white it already has gives false,
    // red gives true.
    EXPECT_FALSE(title.SetColour(kWhite));
    EXPECT_TRUE(title.SetColour(kRed));

    // The badge: red ellipse at units (0.2, 0.15) size 2 x 1.2, "32" in white.
    struct Case {
        int fullBuild;
        bool badge;
    } cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        CGOStdPrimitiveTitle badged({0, 0, 9, 0}, "", c.fullBuild);
        Canvas canvas(80);
        badged.Draw(*canvas.graphics, 8, {0, 0});
        int red = 0;
        int white = 0;
        // The window of 16 by 10 pixels frames the badge, which at zoom 8 spans x 1.6 to 17.6 and
        // y 1.2 to 10.8. It lies wholly inside the bar of 72 by 12 pixels.
        for (int y = 1; y < 11; ++y) {
            for (int x = 2; x < 18; ++x) {
                const ARGB pixel = canvas.At(x, y);
                red += pixel == 0xffa40000;
                white += pixel == kWhite;
            }
        }
        // The threshold is loose because only pure badge red is counted: the digits cover part of
        // the ellipse and its edge pixels may be blended.
        EXPECT_EQ(red > 20, c.badge) << c.fullBuild;
        EXPECT_EQ(white > 0, true) << "the bar or the badge's text";
        // 160 is every pixel of the window, so without the badge nothing but white may appear
        // there.
        EXPECT_EQ(white == 160, !c.badge) << c.fullBuild;
    }
}

// Tabs fill their rectangle in their colour: input tabs round on the right,
// output tabs on the left.
TEST(SymbolLabels, TabsAreFilled) {
    CGOStdPrimitiveInputLabel input(0, "", 0.0f);
    // Labels get their X and width from outside, normally from the layout, so the test sets them
    // itself.
    input.SetRect({0, 2.2f, 6, 1.6f});
    CGOStdPrimitiveOutputLabel output(0, "", 0.0f);
    output.SetRect({0, 2.2f, 6, 1.6f});
    Canvas in;
    input.Draw(*in.graphics, 8, {0, 0});
    Canvas out;
    output.Draw(*out.graphics, 8, {0, 0});
    // Row 0 spans pixels y 17.6 to 30.4 and x 0 to 48.
    EXPECT_EQ(in.At(1, 19), 0xff808080u) << "square left end";
    EXPECT_EQ(in.At(47, 19), kWhite) << "round right end";
    EXPECT_EQ(out.At(1, 19), kWhite) << "round left end";
    EXPECT_EQ(out.At(47, 19), 0xff808080u) << "square right end";
    // Pixel (24, 24) is in the middle of both tabs, away from the rounded ends, and shows the
    // plain fill.
    EXPECT_EQ(in.At(24, 24), 0xff808080u);
    EXPECT_EQ(out.At(24, 24), 0xff808080u);
}

// Symbols made in a drawing run mode and laid out with a measuring context.
class StandardLayout : public ::testing::Test {
protected:
    // Replaces the fixture's symbol, so a reference returned by an earlier call dangles after the
    // next one. The background becomes shape 0 and the title shape 1; labels added later follow in
    // the order of the calls.
    CPrimitiveSymbol& Begin(const CString& title, int fullBuild = 1) {
        symbol = std::make_unique<CPrimitiveSymbol>(7, true);
        symbol->BeginStandardSymbol(title, fullBuild);
        return *symbol;
    }

    // Reads the fixture's current symbol, so it has to be called before Begin makes the next one.
    // The result is the shape's own wanted width in units, not the width the layout gave it.
    float Measured(size_t shape) { return symbol->GetShape(shape)->GetSize(measure.graphics.get()).Width; }

    SymbolMeasureContext measure;
    std::unique_ptr<CPrimitiveSymbol> symbol;
};

TEST_F(StandardLayout, WithoutPinsIsFourHigh) {
    CPrimitiveSymbol& s = Begin("A rather long title for a symbol");
    LayoutStandardSymbol(&measure, s);
    const float w = std::ceil(Measured(1));
    // Makes sure the title is long enough to decide the width in this test, rather than some
    // minimum.
    EXPECT_GT(w, 9);
    // The bounds reach one unit past the body on the left and on the right, hence x -1 and width w
    // + 2. The other tests subtract 2 from GetWidth to get back to the body's width.
    EXPECT_EQ(s.GetBounds(), (RectF{-1, 0, w + 2, 4}));
    EXPECT_EQ(s.GetShape(0)->GetRect(), (RectF{0, 0, w, 4}));
    EXPECT_EQ(s.GetShape(1)->GetRect(), (RectF{0, 0, w, 1.5f}));

    // An empty title measures 1 (its ends); the one row's minimum of 2 wins.
    CPrimitiveSymbol& empty = Begin("");
    LayoutStandardSymbol(&measure, empty);
    EXPECT_FLOAT_EQ(Measured(1), 1);
    EXPECT_EQ(empty.GetBounds(), (RectF{-1, 0, 4, 4}));
}

TEST_F(StandardLayout, FourLabelledRowsAreElevenHigh) {
    CPrimitiveSymbol& s = Begin("");
    for (int row = 1; row <= 4; ++row)
        s.AddLabelledInput(row, CT::Float, "In", "name", 0);
    // With one of its two texts empty the pin takes the other as its name and gets no label shape.
    // The next output has both texts, so it does get a label, as shape 6.
    s.AddLabelledOutput(1, CT::Float, "Out", "", 0);
    s.AddLabelledOutput(2, CT::Float, "Output", "o", 0);
    LayoutStandardSymbol(&measure, s);
    ASSERT_EQ(s.GetShapeCount(), 7u) << "background, title, four input labels, one output label";
    // Pin 4 is at y 9 and the body ends 2 units below it.
    EXPECT_EQ(s.GetHeight(), 11);
    // The body's width without the unit on each side: inputs sit at x 0 and outputs at exactly
    // this x.
    const float w = s.GetWidth() - 2;
    for (const PrimitivePin& pin : s.GetOutputs())
        EXPECT_EQ(pin.x, w);
    for (const PrimitivePin& pin : s.GetInputs())
        EXPECT_EQ(pin.x, 0);
    EXPECT_EQ(s.GetOutputs()[0].name, "Out") << "one text names the pin";
    // Input labels carry 8 + 1 and output labels 16 + 1, so the low bit is common to both and the
    // higher one tells the sides apart.
    EXPECT_EQ(s.GetShapeFlags(2), 9);
    EXPECT_EQ(s.GetShapeFlags(6), 17);
    // Row 1 holds "In" and "Output": W is at least both tabs plus 2.
    const float in = Measured(3);
    const float out = Measured(6);
    // Truncated because the layout gives the body a whole number of units. This is only a lower
    // bound, since another row or the title may ask for more.
    EXPECT_GE(w, std::trunc(in + out + 2));
    const RectF outTab = s.GetShape(6)->GetRect();
    EXPECT_FLOAT_EQ(outTab.Width, out);
    EXPECT_FLOAT_EQ(outTab.X, w - out) << "output tabs end at the body's right edge";
    EXPECT_FLOAT_EQ(s.GetShape(2)->GetRect().X, 0);
    EXPECT_FLOAT_EQ(s.GetShape(2)->GetRect().Width, in);
}

TEST_F(StandardLayout, GapsAndGroups) {
    // The shapes end up as 2 for the input group, 3 for the label "x" and 4 for the output group.
    // The output in row 3 has an empty label text and adds no shape.
    CPrimitiveSymbol& s = Begin("");
    s.AddInputGroupLabel(1, 2, "");
    s.AddLabelledInput(1, CT::Float, "x", "n", 6);
    s.AddOutputGroupLabel(2, 2, "Group");
    s.AddLabelledOutput(3, CT::Float, "", "n", 0);
    LayoutStandardSymbol(&measure, s);
    const float w = s.GetWidth() - 2;
    const float in = Measured(3);
    // A label with a gap counts twice, as if one of equal width stood opposite it: twice the
    // label, the gap of 6 and 2 more. The widest of the candidates wins and is then cut to whole
    // units.
    EXPECT_EQ(w, std::trunc(std::max({2 * in + 6 + 2, 6.0f + 2, std::ceil(Measured(1))}))) << "the gap widens row 1";
    EXPECT_EQ(s.GetShape(2)->GetRect().Width, w) << "an empty group label stretches to W";
    const RectF group = s.GetShape(4)->GetRect();
    EXPECT_FLOAT_EQ(group.Width, Measured(4)) << "the widest of its rows, only its own text there";
    // The group tab ends at the body's right edge, like the output tabs.
    EXPECT_FLOAT_EQ(group.X, w - group.Width);
    // The lowest pin is output 3 at y 7, and the body ends 2 below it.
    EXPECT_EQ(s.GetHeight(), 9);
}

TEST_F(StandardLayout, NeedsBackgroundAndTitleFirst) {
    // Has two shapes, so it is refused for their kind and not for their number; the next symbol
    // has no shapes at all.
    CPrimitiveSymbol bare(5, true);
    bare.AddFilledRect({0, 0, 1, 1}, kRed);
    bare.AddFilledRect({0, 0, 1, 1}, kRed);
    EXPECT_THROW(LayoutStandardSymbol(&measure, bare), SymbolLayoutError);
    CPrimitiveSymbol empty(5, true);
    EXPECT_THROW(LayoutStandardSymbol(&measure, empty), SymbolLayoutError);
    // Without a measuring context the layout returns before it looks at the shapes, so even this
    // empty symbol does not throw.
    LayoutStandardSymbol(nullptr, empty);
}

// Greyed, shapes without the keep bit draw their shadow instead.
TEST_F(StandardLayout, GreyedDrawsShadows) {
    // Drawn at x 1 and zoom 8, the rectangle covers pixels 8 to 24 across and 0 to 16 down. The
    // line is centred on row 40 and 4 pixels thick.
    CPrimitiveSymbol s(3, true);
    s.AddFilledRect({0, 0, 2, 2}, kRed);
    s.AddLine({0, 5, 4, 0}, kRed, 0.5f);
    Canvas plain;
    s.Draw(*plain.graphics, 8, 1, 0, false);
    Canvas greyed;
    s.Draw(*greyed.graphics, 8, 1, 0, true);
    EXPECT_EQ(plain.At(10, 2), kRed);
    // 0.4 units are 3.2 pixels at this zoom, so row 2 lies above the shadow while the plain
    // rectangle covers it.
    EXPECT_EQ(greyed.At(10, 2), kWhite) << "the shadow starts 0.4 units down";
    const ARGB shadow = greyed.At(20, 10);
    // The lowest byte of an ARGB value is blue and the next one green. A blue below 255 also rules
    // out the white of an untouched canvas.
    EXPECT_EQ(shadow & 0xff, (shadow >> 8) & 0xff) << "grey";
    EXPECT_LT(shadow & 0xff, 0xff);
    EXPECT_EQ(greyed.At(24, 40), kRed) << "lines keep their colour";
}

TEST(SymbolTemplatesDrawing, ShapesOnlyWhereDrawn) {
    struct Case {
        bool drawing;
        size_t shapes;
    } cases[] = {{true, 2}, {false, 0}};
    for (const Case& c : cases) {
        // A symbol made without drawing skips its shapes but still gets its pins and areas, so
        // code that needs only those works the same in both modes.
        CPrimitiveSymbol box(11, c.drawing);
        DefineValueBox(box, CT::Float, CT::Float, 0xff00ff00, "Float", 14);
        EXPECT_EQ(box.GetShapeCount(), c.shapes);
        ASSERT_NE(box.FindArea("editArea"), nullptr);
        EXPECT_EQ(*box.FindArea("editArea"), (RectF{1, 0, 10, 2}));
        EXPECT_EQ(box.GetInputs().size(), 1u);
        EXPECT_EQ(box.GetOutputs().size(), 1u);
    }
    CPrimitiveSymbol box(11, true);
    DefineValueBox(box, CT::Float, CT::Float, 0xff00ff00, "Float", 14);
    // The frame is larger than the edit area {1, 0, 10, 2}: one unit more at each side and 0.4
    // more above and below, which makes 12 by 2.8.
    EXPECT_EQ(box.GetShape(0)->GetRect(), (RectF{0, -0.4f, 12, 2.8f}));
    EXPECT_EQ(box.GetShape(1)->GetColour(), kWhite);

    CPrimitiveSymbol step(30, true);
    DefineBarConverter(step, CT::Boolean, CT::Trigger, "B2T", 6);
    ASSERT_EQ(step.GetShapeCount(), 4u);
    // Type 5 is the code of CGOLine. Shape 0 is left out of the check because it is not one of the
    // sign's strokes.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(step.GetShape(i)->GetType(), 5) << "lines, no text";

    CPrimitiveSymbol op(15, true);
    DefineOperator(op, CT::Float, CT::Float, CT::Float, 0xff0000ff, kWhite, "M");
    ASSERT_EQ(op.GetShapeCount(), 2u);
    // A cast to a reference throws if shape 1 is not a text, which ends the test before the checks
    // that rely on it.
    const auto& text = dynamic_cast<const CGOSingleLineText&>(*op.GetShape(1));
    EXPECT_EQ(text.GetText(), "M");
    EXPECT_EQ(text.GetHorizontalAlignment(), 1);
    EXPECT_EQ(op.GetShapeFlags(1), 1);
    // The letter "M" is only drawn; it does not become the symbol's name.
    EXPECT_EQ(op.GetName(), "");
}

TEST(SymbolTemplatesDrawing, PolyTagTakesTheCurrentBackground) {
    // The background colour is shared by the whole program, so it is saved here and put back for
    // the tests that run later.
    const ARGB saved = GetStdPrimitiveBackgroundColour();
    SetStdPrimitiveBackgroundColour(0xff123456);
    CPrimitiveSymbol tag(40, true);
    DefineOutputTag(tag, CT::Poly, "P");
    // Restored before the check, which therefore also shows that the shape keeps the colour it was
    // made with and does not look it up again.
    SetStdPrimitiveBackgroundColour(saved);
    EXPECT_EQ(tag.GetShape(0)->GetColour(), 0xff123456u);
}

// The catalogue built for authoring lays every standard entry out; the
// plug-in's keeps the provisional frame (checked with the plug-in build).
TEST(SymbolCatalogue, AuthoringBuildLaysOut) {
    PrimitiveSymbolTable table;
    BuildPrimitiveSymbols(table, 0);
    int standard = 0;
    for (int id = 1; id < kPrimitiveIdLimit; ++id) {
        // Null for ids that have no symbol. Standard entries are recognised by shape 0 being of
        // type 20, the standard background; others have no layout to check.
        const CPrimitiveSymbol* symbol = table.Get(id);
        if (!symbol || symbol->GetShapeCount() < 2 || symbol->GetShape(0)->GetType() != 20)
            continue;
        ++standard;
        const float w = symbol->GetWidth() - 2;
        EXPECT_GE(symbol->GetHeight(), 4) << id;
        // Outputs standing exactly on the body's right edge show that the layout has run for this
        // entry.
        for (const PrimitivePin& pin : symbol->GetOutputs())
            EXPECT_EQ(pin.x, w) << id;
        Canvas canvas(8);
        // The pixels are not compared; the call runs the drawing code of the entry's shapes once.
        symbol->Draw(*canvas.graphics, 1, 0, 0, false);
    }
    // Without this count the test would pass even if the filter above skipped every entry.
    EXPECT_GT(standard, 100);
}

}  // namespace

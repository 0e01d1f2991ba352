// Shapes and text drawn through the helpers, written as PNG and judged by
// tests/oracles/pixels.py from geometry it computes itself.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "drawing/DrawingHelpers.h"
#include "support/PixelOracle.h"

namespace {

using namespace Gdiplus;

constexpr ARGB kBackground = 0xFF204060;
const char* const kSansFile = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// The buffer holds eight digits and the terminator. The width of 8 keeps leading zeros, so
// 0xFF204060 becomes FF204060 and a colour with zero alpha still has all its digits.
std::string Hex(ARGB colour) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", colour);
    return text;
}

// Draws the picture, writes it and the figures, and asks the oracle.
void ExpectOracleAgrees(Bitmap& bitmap, const std::string& figures, const char* name) {
    // The oracle answers with a text of its complaints, empty when it agrees, so a mismatch is
    // printed in full beside the name.
    EXPECT_EQ(PixelOracleFailures(bitmap, figures), "") << name;
}

TEST(DrawingOracle, RoundRectanglesArrowsAndDimmedImagesMatchTheirGeometry) {
    Bitmap bitmap(200, 120, PixelFormat32bppPARGB);
    Graphics graphics(bitmap);
    graphics.Clear(kBackground);
    std::string figures = "background " + Hex(kBackground) + "\n";
    // The scope object lives to the end of the test, so its setting covers all the draws below.
    SmoothingScope smoothing(graphics, false);
    // The corner sizes differ in proportion: the last rectangle is 20 wide with a corner of 20, as
    // large as its whole width.
    const struct {
        RectF rect;
        float corner;
        bool square;
        ARGB colour;
    } rects[] = {{{5, 5, 50, 30}, 12, false, 0xFFFF8000}, {{65, 5, 40, 40}, 16, true, 0xFF00C000}, {{115, 5, 20, 50}, 20, false, 0xFFE0E0E0}};
    for (const auto& r : rects) {
        SolidBrush brush(r.colour);
        if (r.square)
            FillRoundRectSquareCorner(graphics, brush, r.rect, r.corner);
        else
            FillRoundRect(graphics, brush, r.rect, r.corner);
        // The order is x, y, width, height, corner, square flag and colour. std::to_string writes
        // floats with six decimals, so 5 is sent as 5.000000.
        figures += "roundrect " + std::to_string(r.rect.X) + " " + std::to_string(r.rect.Y) + " " +
                   std::to_string(r.rect.Width) + " " + std::to_string(r.rect.Height) + " " + std::to_string(r.corner) +
                   (r.square ? " 1 " : " 0 ") + Hex(r.colour) + "\n";
    }
    const struct {
        RectF rect;
        int direction;
    } arrows[] = {{{5, 60, 40, 20}, 4}, {{50, 60, 40, 20}, 1}, {{100, 60, 20, 40}, 2}, {{130, 60, 20, 40}, 3}};
    // Directions 1 and 4 get wide boxes and 2 and 3 tall ones. The 0.4 and 0.5 passed to FillArrow
    // are repeated as text in the figures, so the two must be changed together.
    for (const auto& a : arrows) {
        SolidBrush brush(0xFFFFFF00);
        FillArrow(graphics, brush, a.rect, a.direction, 0.4f, 0.5f);
        figures += "arrow " + std::to_string(a.rect.X) + " " + std::to_string(a.rect.Y) + " " +
                   std::to_string(a.rect.Width) + " " + std::to_string(a.rect.Height) + " " +
                   std::to_string(a.direction) + " 0.4 0.5 FFFFFF00\n";
    }
    // A dimmed image: grey at full opacity.
    Bitmap image(20, 10, PixelFormat32bppARGB);
    Graphics(image).Clear(0xFFC06030);
    DrawImageDimmed(graphics, &image, 165, 10, 1.0f, 1.0f);
    // The grey is the plain mean of the channels: C0, 60 and 30 are 192, 96 and 48, whose sum 336
    // divided by 3 is 112, or 70 in hex. A weighted luminance would give another value.
    figures += "fill 165 10 20 10 FF707070\n";
    ExpectOracleAgrees(bitmap, figures, "shapes");
}

TEST(DrawingOracle, TextAtAPointInEveryAlignment) {
    Bitmap bitmap(300, 200, PixelFormat32bppPARGB);
    Graphics graphics(bitmap);
    graphics.Clear(kBackground);
    std::string figures = "background " + Hex(kBackground) + "\n";
    // The drawing asks for Arial while the oracle is given the Liberation Sans file, so they agree
    // only where Arial resolves to that font.
    const FontFamily family(u"Arial");
    const Font font(family, 18, FontStyleRegular, UnitPixel);
    SmoothingScope smoothing(graphics, false);
    int row = 0;
    for (int vertical = 0; vertical < 3; ++vertical) {
        for (int horizontal = 0; horizontal < 3; ++horizontal) {
            // The points run from (50, 30) to (250, 150), far enough apart that the nine short
            // texts keep clear of each other.
            const PointF point{50.0f + 100.0f * horizontal, 30.0f + 60.0f * vertical};
            DrawStringAtPoint(graphics, point, CString("Hkg"), font, 0xFFFFFFFF, horizontal, vertical);
            figures += "text " + std::to_string(point.X) + " " + std::to_string(point.Y) + " " +
                       std::to_string(horizontal) + " " + std::to_string(vertical) + " 18 " + kSansFile + " Hkg\n";
            ++row;
        }
    }
    ExpectOracleAgrees(bitmap, figures, "text");
}

}  // namespace

// Label boxes, the fonts of the text styles and the hatch resources.
#include <gtest/gtest.h>

#include "drawing/BitmapResources.h"
#include "drawing/FontStyles.h"
#include "drawing/LabelBox.h"
#include "support/PixelProbe.h"

namespace {

using namespace Gdiplus;

constexpr ARGB kLabelWhite = 0xffffffff;

struct Canvas {
    Canvas(int width, int height) : bitmap(width, height, PixelFormat32bppARGB), graphics(bitmap) {
        graphics.Clear(kLabelWhite);
    }
    Bitmap bitmap;
    Graphics graphics;
};

// Columns [first, last] holding a pixel that is not white.
std::pair<int, int> InkColumns(const PixelProbe& probe) {
    int first = -1;
    int last = -1;
    for (int x = 0; x < static_cast<int>(probe.Width()); ++x) {
        if (probe.CountOther(kLabelWhite, x, 0, x + 1, static_cast<int>(probe.Height())) > 0) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

std::pair<int, int> InkRows(const PixelProbe& probe) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < static_cast<int>(probe.Height()); ++y) {
        if (probe.CountOther(kLabelWhite, 0, y, static_cast<int>(probe.Width()), y + 1) > 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

TEST(FontForStyle, FacesAndFallbacks) {
    const bool segoe = IsFontFamilyInstalled(u"Segoe UI");
    const bool segoeBlack = IsFontFamilyInstalled(u"Segoe UI Black");
    const bool consolas = IsFontFamilyInstalled(u"Consolas");
    struct Case {
        int style;
        std::u16string face;
        int fontStyle;
    };
    const Case cases[] = {
        {0, segoe ? u"Segoe UI" : u"Arial", FontStyleRegular},
        {1, segoe ? u"Segoe UI" : u"Arial", FontStyleBold},
        {8, segoe ? u"Segoe UI" : u"Arial", FontStyleBold},
        {5, segoeBlack ? u"Segoe UI Black" : u"Arial", FontStyleRegular},
        {6, segoe ? u"Segoe UI" : u"Arial", FontStyleItalic},
        {10, u"Arial", FontStyleRegular},
        {24, consolas ? u"Consolas" : u"Times New Roman", FontStyleRegular},
        {25, u"Arial", FontStyleBold},
        {22, segoe ? u"Segoe UI" : u"Arial", FontStyleRegular},
        {26, u"Arial", FontStyleRegular},
        {1000, u"Arial", FontStyleRegular},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Font> font = CreateFontForStyle(c.style, 12);
        ASSERT_TRUE(font) << c.style;
        EXPECT_EQ(font->GetFamilyName(), c.face) << "style " << c.style;
        EXPECT_EQ(font->GetStyle(), c.fontStyle) << "style " << c.style;
        EXPECT_EQ(font->GetSize(), 12.0f);
        EXPECT_EQ(font->GetUnit(), UnitPixel);
    }
}

TEST(FontForStyle, FamilyFallsBackOnlyWhenNotFound) {
    EXPECT_EQ(CreateFontFamily(u"Arial", u"Times New Roman")->GetFamilyName(), u"Arial");
    EXPECT_EQ(CreateFontFamily(u"No Such Face 123", u"Times New Roman")->GetFamilyName(), u"Times New Roman");
    // The fallback comes as it is, not found either.
    const std::unique_ptr<FontFamily> neither = CreateFontFamily(u"No Such Face 123", u"No Such Face 456");
    EXPECT_EQ(neither->GetFamilyName(), u"No Such Face 456");
    EXPECT_EQ(neither->GetLastStatus(), FontFamilyNotFound);
}

TEST(HatchResources, DiagonalTilesOfTwoColours) {
    for (int id : {kExcludedFromExportHatch, kSupersededHatch, kErrorHatch}) {
        const std::unique_ptr<Bitmap> hatch = LoadBitmapResource(id);
        ASSERT_TRUE(hatch) << id;
        ASSERT_EQ(hatch->GetWidth(), 8u);
        ASSERT_EQ(hatch->GetHeight(), 8u);
        const PixelProbe probe(*hatch);
        // Stripes run along x + y: each anti-diagonal is one colour, and the
        // tile wraps without a seam.
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(probe.At(x, y), probe.At((x + 1) % 8, (y + 7) % 8)) << id << " at " << x << "," << y;
                EXPECT_EQ(probe.At(x, y) >> 24, 0xffu) << "opaque";
            }
        }
        EXPECT_NE(probe.At(0, 0), probe.At(4, 0)) << id << " has two colours";
    }
    EXPECT_FALSE(LoadBitmapResource(6002));
}

TEST(LabelBox, SitsAboveTheAnchorAndCentresWideLabels) {
    const float zoom = 10;
    // A short label starts at the symbol's left edge.
    {
        Canvas canvas(200, 60);
        DrawLabelBox(canvas.graphics, "Gain", PointF{5, 4}, 12, zoom);
        const PixelProbe probe(canvas.bitmap);
        const auto [left, right] = InkColumns(probe);
        const auto [top, bottom] = InkRows(probe);
        EXPECT_NEAR(left, 50, 2);
        EXPECT_LT(right, 50 + 120);
        // The box stands above the anchor's row at 40 px, about 1.4 text lines high.
        EXPECT_LT(top, 40);
        EXPECT_GT(bottom, 40);
        EXPECT_LT(bottom, 60);
        // Text ink in the label colour family (grey, darker than the box).
        int dark = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                dark += (probe.At(x, y) & 0xff) < 0x90 ? 1 : 0;
        EXPECT_GT(dark, 5);
    }
    // A label wider than the symbol hangs over both of its sides equally.
    {
        Canvas canvas(400, 60);
        DrawLabelBox(canvas.graphics, "A rather long module label", PointF{15, 4}, 2, zoom);
        const PixelProbe probe(canvas.bitmap);
        const auto [left, right] = InkColumns(probe);
        const float symbolMiddle = (15 + 1) * zoom;
        EXPECT_LT(left, 150);
        EXPECT_GT(right, 170);
        // Centred on the symbol, with the box's extra 0.6 line heights on the right.
        EXPECT_NEAR((left + right) / 2.0f, symbolMiddle, 8.0f);
    }
    // No label, no box.
    {
        Canvas canvas(100, 40);
        DrawLabelBox(canvas.graphics, "", PointF{2, 3}, 6, zoom);
        const PixelProbe probe(canvas.bitmap);
        EXPECT_EQ(probe.CountOther(kLabelWhite, 0, 0, 100, 40), 0);
    }
}

}  // namespace

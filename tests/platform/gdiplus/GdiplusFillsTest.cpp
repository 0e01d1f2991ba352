// Gradient shapes, wrap modes, closed-curve fill modes and interpolation as
// libgdiplus draws them through our layer: each row probes what GDI+ draws,
// and where libgdiplus draws something else (docs/gdiplus.md), the row holds
// what it draws instead, so that a change either way is noticed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/BrushKinds.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "support/PixelProbe.h"

namespace {

using namespace Gdiplus;
namespace F = GdiplusFlat;

constexpr ARGB kFillBlack = 0xFF000000;
constexpr ARGB kFillWhite = 0xFFFFFFFF;
constexpr ARGB kFillRed = 0xFFFF0000;
constexpr ARGB kGreen = 0xFF00FF00;
constexpr ARGB kBlue = 0xFF0000FF;

struct FillCanvas {
    FillCanvas(int width, int height) : bitmap(width, height, PixelFormat32bppARGB), graphics(bitmap) {
        graphics.Clear(kFillBlack);
    }
    Bitmap bitmap;
    Graphics graphics;
};

int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

bool Near(uint32_t argb, uint32_t want, int tolerance) {
    for (int shift : {0, 8, 16, 24}) {
        if (std::abs(Channel(argb, shift) - Channel(want, shift)) > tolerance)
            return false;
    }
    return true;
}

// A texture probe's pixel as one character.
char Mark(uint32_t pixel) {
    switch (pixel) {
        case kFillRed:
            return 'R';
        case kBlue:
            return '.';
        case kFillBlack:
            return ' ';
        default:
            return '?';
    }
}

ARGB Grey(int level) {
    const auto v = static_cast<ARGB>(level);
    return 0xFF000000u | v << 16 | v << 8 | v;
}

// Black to white across x = 0 .. 100 of a 100 x 4 canvas, set up by the row,
// probed along row 1 to within 8 steps.
TEST(GdiplusFills, LinearGradientBlendShapesAndPresetColours) {
    struct Probe {
        int x;
        ARGB argb;
    };
    struct Case {
        const char* name;
        std::function<F::GpStatus(F::GpBrush*)> setUp;
        std::vector<Probe> probes;
    };
    const float factors[] = {0.0f, 1.0f, 0.0f};
    const float positions[] = {0.0f, 0.5f, 1.0f};
    const ARGB colours[] = {kFillRed, kGreen, kBlue};
    const Case cases[] = {
        {"no blend", [](F::GpBrush*) { return F::Ok; }, {{0, Grey(0)}, {50, Grey(128)}, {99, Grey(253)}}},
        {"blend up and down",
         [&](F::GpBrush* b) { return F::GdipSetLineBlend(b, factors, positions, 3); },
         {{0, Grey(0)}, {25, Grey(128)}, {50, Grey(255)}, {75, Grey(128)}, {99, Grey(3)}}},
        // Up to the scale at the focus, down to 0 at the end.
        {"triangle at 0.2 of 0.5",
         [](F::GpBrush* b) { return F::GdipSetLineLinearBlend(b, 0.2f, 0.5f); },
         {{10, Grey(64)}, {20, Grey(128)}, {60, Grey(64)}, {99, Grey(1)}}},
        {"bell at the middle",
         [](F::GpBrush* b) { return F::GdipSetLineSigmaBlend(b, 0.5f, 1.0f); },
         {{0, Grey(0)}, {30, Grey(171)}, {50, Grey(255)}, {70, Grey(171)}, {99, Grey(0)}}},
        {"preset colours",
         [&](F::GpBrush* b) { return F::GdipSetLinePresetBlend(b, colours, positions, 3); },
         {{0, kFillRed}, {25, 0xFF807F00}, {50, kGreen}, {75, 0xFF007F80}, {99, kBlue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillCanvas canvas(100, 4);
        LinearGradientBrush brush(RectF{0, 0, 100, 4}, kFillBlack, kFillWhite, 0.0f);
        EXPECT_EQ(c.setUp(brush.NativeBrush()), F::Ok);
        canvas.graphics.FillRectangle(brush, RectF{0, 0, 100, 4});
        const PixelProbe probe(canvas.bitmap);
        for (const Probe& p : c.probes) {
            EXPECT_PRED3(Near, probe.At(p.x, 1), p.argb, 8) << "at x " << p.x;
        }
    }
}

// A gradient over x = 0 .. 25, filled over 100 pixels. libgdiplus stretches a
// rectangle's gradient by one unit (it repeats every 26 pixels here), so the
// probes sit where both agree: just inside the second repetition.
TEST(GdiplusFills, LinearGradientWrapModes) {
    struct Case {
        int mode;
        F::GpStatus status;
        bool secondRunFlipped;
    };
    const Case cases[] = {
        {WrapModeTile, F::Ok, false},
        {WrapModeTileFlipX, F::Ok, true},
        // Flipping across y leaves a horizontal gradient as it is.
        {WrapModeTileFlipY, F::Ok, false},
        {WrapModeTileFlipXY, F::Ok, true},
        // A linear gradient cannot clamp: refused, it stays tiled.
        {WrapModeClamp, F::InvalidParameter, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FillCanvas canvas(100, 4);
        LinearGradientBrush brush(RectF{0, 0, 25, 4}, kFillBlack, kFillWhite, 0.0f);
        EXPECT_EQ(F::GdipSetLineWrapMode(brush.NativeBrush(), c.mode), c.status);
        canvas.graphics.FillRectangle(brush, RectF{0, 0, 100, 4});
        const PixelProbe probe(canvas.bitmap);
        EXPECT_PRED3(Near, probe.At(1, 1), Grey(15), 8);
        EXPECT_PRED3(Near, probe.At(28, 1), c.secondRunFlipped ? Grey(230) : Grey(25), 12);
    }
    // What GDI+ starts again at x 25, libgdiplus starts at 26.
    FillCanvas canvas(100, 4);
    LinearGradientBrush brush(RectF{0, 0, 25, 4}, kFillBlack, kFillWhite, 0.0f);
    canvas.graphics.FillRectangle(brush, RectF{0, 0, 100, 4});
    const PixelProbe probe(canvas.bitmap);
    EXPECT_PRED3(Near, probe.At(25, 1), Grey(250), 8);
    EXPECT_PRED3(Near, probe.At(26, 1), Grey(5), 8);
}

// A white centre and black surround over a 40-pixel square. GDI+ fills the
// focus area (the path scaled about the centre) with the centre colour;
// libgdiplus ignores the focus scales and draws the plain gradient.
TEST(GdiplusFills, PathGradientFocusScalesDrawAsWithout) {
    struct Case {
        float scale;
        ARGB atFourteen;
    };
    const Case cases[] = {
        {0.0f, Grey(180)},
        {0.5f, Grey(180)},  // GDI+: white, inside the focus area 10 .. 30
        {1.0f, Grey(180)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        FillCanvas canvas(40, 40);
        GraphicsPath path;
        path.AddRectangle(RectF{0, 0, 40, 40});
        PathGradientBrush brush(path);
        brush.SetCenterColor(kFillWhite);
        const ARGB surround[] = {kFillBlack, kFillBlack, kFillBlack, kFillBlack};
        int count = 4;
        brush.SetSurroundColors(surround, &count);
        EXPECT_EQ(brush.SetFocusScales(c.scale, c.scale), Ok);
        canvas.graphics.FillRectangle(brush, RectF{0, 0, 40, 40});
        const PixelProbe probe(canvas.bitmap);
        EXPECT_PRED3(Near, probe.At(14, 20), c.atFourteen, 12);
        EXPECT_PRED3(Near, probe.At(20, 20), Grey(250), 12);
    }
}

// A 4 x 4 blue texture with a red pixel at (0, 0), over a 16 x 16 fill: the
// red pixels of rows 0 and 7, as R and dots. libgdiplus places every
// flipped copy one pixel short.
TEST(GdiplusFills, TextureWrapModes) {
    struct Case {
        WrapMode mode;
        const char* row0;
        const char* row7;
        const char* drawnRow0;  // nullptr: as GDI+
        const char* drawnRow6;
    };
    const Case cases[] = {
        {WrapModeTile, "R...R...R...R...", "................", nullptr, nullptr},
        {WrapModeTileFlipX, "R......RR......R", "................", "R.....R.R.....R.", nullptr},
        {WrapModeTileFlipY, "R...R...R...R...", "R...R...R...R...", nullptr, "R...R...R...R..."},
        {WrapModeTileFlipXY, "R......RR......R", "R......RR......R", "R.....R.R.....R.", "R.....R.R.....R."},
        {WrapModeClamp, "R...            ", "                ", nullptr, nullptr},
    };
    Bitmap texture(4, 4, PixelFormat32bppARGB);
    {
        Graphics graphics(texture);
        graphics.Clear(kBlue);
        graphics.FillRectangle(SolidBrush(kFillRed), RectF{0, 0, 1, 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FillCanvas canvas(16, 16);
        TextureBrush brush(texture, c.mode);
        EXPECT_EQ(brush.GetLastStatus(), Ok);
        canvas.graphics.FillRectangle(brush, RectF{0, 0, 16, 16});
        const PixelProbe probe(canvas.bitmap);
        auto row = [&](int y) {
            std::string text;
            for (int x = 0; x < 16; ++x) {
                text += Mark(probe.At(x, y));
            }
            return text;
        };
        EXPECT_EQ(row(0), c.drawnRow0 != nullptr ? c.drawnRow0 : c.row0);
        if (c.drawnRow6 != nullptr) {
            EXPECT_EQ(row(6), c.drawnRow6);
            EXPECT_NE(row(7), c.row7);
        } else {
            EXPECT_EQ(row(7), c.row7);
        }
    }
}

// A five-pointed star: the winding rule fills its centre, the alternate rule
// leaves it out, at any tension (0 is the star's own polygon).
TEST(GdiplusFills, ClosedCurveFillModes) {
    struct Case {
        FillMode mode;
        float tension;
        bool centreFilled;
    };
    const Case cases[] = {
        {FillModeAlternate, 0.0f, false},
        {FillModeAlternate, 0.5f, false},
        {FillModeWinding, 0.0f, true},
        {FillModeWinding, 0.5f, true},
        {FillModeWinding, -0.5f, true},
    };
    std::vector<PointF> star;
    for (int i = 0; i < 5; ++i) {
        const double angle = 144.0 * i * std::acos(-1.0) / 180.0;
        star.push_back(PointF{static_cast<float>(20.0 + 18.0 * std::sin(angle)),
                              static_cast<float>(20.0 - 18.0 * std::cos(angle))});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " tension " << c.tension);
        FillCanvas canvas(40, 40);
        EXPECT_EQ(canvas.graphics.FillClosedCurve(SolidBrush(kFillRed), star.data(), 5, c.tension, c.mode), Ok);
        const PixelProbe probe(canvas.bitmap);
        EXPECT_EQ(probe.At(20, 20) == kFillRed, c.centreFilled);
        EXPECT_EQ(probe.At(20, 5), kFillRed);
        EXPECT_EQ(probe.At(2, 38), kFillBlack);
    }
}

// A 2 x 2 checkerboard stretched to 20 x 20, row 2: nearest neighbour keeps
// two hard halves; the smooth modes blend the middle. libgdiplus draws
// bicubic as bilinear and both high-quality modes nearly as nearest
// neighbour (a hard edge softened by one pixel).
TEST(GdiplusFills, InterpolationModesReadBackAndDraw) {
    struct Case {
        int mode;
        int readBack;
        bool smooth;
    };
    const Case cases[] = {
        {0, 3, true},   // default: bilinear
        {1, 3, true},   // low quality: bilinear
        {2, 7, false},  // high quality: high-quality bicubic, drawn hard
        {3, 3, true},   // bilinear
        {4, 4, true},   // bicubic, drawn as bilinear
        {5, 5, false},  // nearest neighbour
        {6, 6, false},  // high-quality bilinear, drawn hard
        {7, 7, false},  // high-quality bicubic, drawn hard
    };
    Bitmap checker(2, 2, PixelFormat32bppARGB);
    {
        Graphics graphics(checker);
        graphics.Clear(kFillBlack);
        const SolidBrush white(kFillWhite);
        graphics.FillRectangle(white, RectF{0, 0, 1, 1});
        graphics.FillRectangle(white, RectF{1, 1, 1, 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FillCanvas canvas(20, 20);
        ASSERT_EQ(F::GdipSetInterpolationMode(canvas.graphics.NativeGraphics(), c.mode), F::Ok);
        int mode = -1;
        F::GdipGetInterpolationMode(canvas.graphics.NativeGraphics(), &mode);
        EXPECT_EQ(mode, c.readBack);
        canvas.graphics.DrawImage(checker, 0, 0, 20, 20);
        const PixelProbe probe(canvas.bitmap);
        int between = 0;
        for (int x = 0; x < 20; ++x) {
            const int level = Channel(probe.At(x, 2), 0);
            between += level > 40 && level < 215 ? 1 : 0;
        }
        EXPECT_EQ(between > 4, c.smooth) << between << " pixels between";
        EXPECT_EQ(probe.At(15, 2), kFillBlack);
    }
}

}  // namespace

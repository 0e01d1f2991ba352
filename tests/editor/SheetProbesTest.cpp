// Probes of the sheet and the selection overlay as the window draws them:
// pixels computed here from the sheet's geometry and colours (the grid with
// its darker fifth line moving with a scroll, the border, the exported look
// without either, the highlight colours while the selection flashes, the
// place of a module's statistics after its copy count).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EditWindowFixture.h"
#include "core/GraphFixture.h"
#include "core/InstCustom.h"
#include "engine/Preferences.h"

namespace {

constexpr Gdiplus::ARGB kOutside = 0xFFD8D8D8;
constexpr Gdiplus::ARGB kSheet = 0xFFD7D7D7;
constexpr Gdiplus::ARGB kGrid = 0xFFCDCDCD;
constexpr Gdiplus::ARGB kGridFifth = 0xFFC0C0C0;
constexpr Gdiplus::ARGB kBorder = 0x32A4A4A4;
constexpr Gdiplus::ARGB kExportedBackground = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kHighlight = 0x964078FF;
constexpr Gdiplus::ARGB kFlashHighlight = 0x46FFFFFF;
constexpr Gdiplus::ARGB kOutline = 0xFFFFFFFF;
constexpr int kSize = 200;

// A colour drawn over an opaque one.
Gdiplus::ARGB Over(Gdiplus::ARGB colour, Gdiplus::ARGB under) {
    const double alpha = static_cast<double>(colour >> 24) / 255.0;
    Gdiplus::ARGB out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const double top = static_cast<double>((colour >> shift) & 0xFF);
        const double bottom = static_cast<double>((under >> shift) & 0xFF);
        out |= static_cast<Gdiplus::ARGB>(std::lround(top * alpha + bottom * (1 - alpha))) << shift;
    }
    return out;
}

bool Near(Gdiplus::ARGB a, Gdiplus::ARGB b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// The sheet's colour at a sheet pixel position on one axis, between lines
// of the other: a line every z pixels, every fifth one darker.
Gdiplus::ARGB GridColour(long position, long z) {
    if (position % z != 0)
        return kSheet;
    return (position / z) % 5 == 0 ? kGridFifth : kGrid;
}

class SheetProbesTest : public EditWindowTest {
protected:
    std::unique_ptr<Gdiplus::Bitmap> Render(bool overlay) {
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(kSize, kSize, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(*bitmap);
        const Gdiplus::RectF view{0, 0, kSize, kSize};
        if (overlay)
            Modifier().RedrawArea(graphics, view, true);
        else
            Modifier().DrawSheetView(graphics, view, false);
        return bitmap;
    }
    static Gdiplus::ARGB Pixel(Gdiplus::Bitmap& bitmap, long x, long y) {
        Gdiplus::ARGB colour = 0;
        bitmap.GetPixel(static_cast<int>(x), static_cast<int>(y), &colour);
        return colour;
    }
};

// Far from every component: a row and a column between lines show the
// other axis's lines at their sheet positions, moved by the scroll.
TEST_F(SheetProbesTest, GridLinesMoveWithTheScroll) {
    for (const long z : {8L, 16L})
        for (const long scroll : {0L, 3L}) {
            SCOPED_TRACE("zoom " + std::to_string(z) + ", scroll " + std::to_string(scroll));
            const long origin = 100 * z + scroll;
            Modifier().SetZoomAndOrigin(Gdiplus::PointF{static_cast<float>(origin), static_cast<float>(origin)},
                                        static_cast<float>(z));
            ASSERT_EQ(Modifier().GetZoom(), static_cast<float>(z));
            std::unique_ptr<Gdiplus::Bitmap> sheet = Render(false);
            // Half a step from a line on the other axis.
            const long between = ((z / 2 - origin) % z + z) % z + z;
            int wrong = 0;
            for (long at = 0; at < kSize; ++at) {
                wrong += Pixel(*sheet, at, between) == GridColour(at + origin, z) ? 0 : 1;
                wrong += Pixel(*sheet, between, at) == GridColour(at + origin, z) ? 0 : 1;
            }
            EXPECT_EQ(wrong, 0);
            // The darker line at sheet position 100 z sits at -scroll, the next
            // one 5 z further.
            const long fifth = 5 * z - scroll;
            EXPECT_EQ(Pixel(*sheet, fifth, between), kGridFifth);
            EXPECT_EQ(Pixel(*sheet, fifth - z, between), kGrid);
            EXPECT_EQ(Pixel(*sheet, fifth + 1, between), kSheet);
        }
}

// Left of and above the sheet: the outside colour, then the border (1.5 z + 4
// wide, inside its rectangle, which starts 0.5 - width before the sheet).
// The exported look shows neither the grid nor the border, all in the
// background colour; a partial repaint keeps the authoring look round the
// sheet in every mode.
TEST_F(SheetProbesTest, BorderAndTheExportedLook) {
    for (const long z : {8L, 16L}) {
        SCOPED_TRACE("zoom " + std::to_string(z));
        const long margin = 60;
        Modifier().SetZoomAndOrigin(Gdiplus::PointF{-static_cast<float>(margin), -static_cast<float>(margin)},
                                    static_cast<float>(z));
        const long width = static_cast<long>(1.5 * static_cast<double>(z) + 4);
        const long inBorder = margin - width / 2;
        const long outside = margin - width - 8;
        const long onFifthLine = margin + 5 * z;
        const long belowTheTop = margin + 2;
        struct Case {
            const char* name;
            int runMode;
            bool repaint;
            Gdiplus::ARGB outside;
            Gdiplus::ARGB border;
            Gdiplus::ARGB line;
        };
        const Case cases[] = {
            {"authoring", 0, false, kOutside, Over(kBorder, kOutside), kGridFifth},
            {"exported", 1, false, kExportedBackground, kExportedBackground, kExportedBackground},
            {"exported, partial repaint", 1, true, kOutside, Over(kBorder, kOutside), kExportedBackground},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            RunMode.store(c.runMode);
            std::unique_ptr<Gdiplus::Bitmap> picture = Render(c.repaint);
            for (long along = 0; along < margin; along += 7) {
                EXPECT_EQ(Pixel(*picture, outside, along), c.outside) << along;
                EXPECT_EQ(Pixel(*picture, along, outside), c.outside) << along;
            }
            for (long along = margin; along < margin + 10; ++along) {
                EXPECT_TRUE(Near(Pixel(*picture, inBorder, along), c.border, 2))
                    << std::hex << Pixel(*picture, inBorder, along) << " " << c.border;
                EXPECT_TRUE(Near(Pixel(*picture, along, inBorder), c.border, 2));
            }
            EXPECT_EQ(Pixel(*picture, onFifthLine, belowTheTop), c.line);
            RunMode.store(0);
        }
    }
}

// One selected component: the highlight under it and its outline, in their
// flash colours while the flash marker is set.
TEST_F(SheetProbesTest, FlashSwitchesTheHighlightColours) {
    CInst* number = ActionsFixture::Add(*f.root, 29, 110, 110, "probed");
    for (const long z : {8L, 16L}) {
        SCOPED_TRACE("zoom " + std::to_string(z));
        Modifier().SetZoomAndOrigin(Gdiplus::PointF{105.0f * z, 105.0f * z}, static_cast<float>(z));
        Select({number});
        const Gdiplus::RectF bounds = CInstHandle(number).GetScaledGridRect(static_cast<float>(z));
        const Gdiplus::PointF origin = Modifier().GetViewOrigin();
        const long left = std::lround(bounds.X - origin.X);
        const long bottom = std::lround(bounds.Y + bounds.Height - origin.Y);
        const long middle = std::lround(bounds.Y + bounds.Height / 2 - origin.Y);
        // Below the component's own drawing, inside the outline.
        const long probeX = left + z / 2 + 1;
        const long probeY = bottom - z / 8 - 2;
        std::unique_ptr<Gdiplus::Bitmap> steady = Render(true);
        EXPECT_TRUE(Near(Pixel(*steady, probeX, probeY), Over(kHighlight, kSheet), 6))
            << std::hex << Pixel(*steady, probeX, probeY);
        EXPECT_TRUE(Near(Pixel(*steady, left, middle), kOutline, 16)) << std::hex << Pixel(*steady, left, middle);
        Modifier().FlashSelection();
        ASSERT_TRUE(Modifier().IsFlashing());
        std::unique_ptr<Gdiplus::Bitmap> flashing = Render(true);
        EXPECT_TRUE(Near(Pixel(*flashing, probeX, probeY), Over(kFlashHighlight, kSheet), 6))
            << std::hex << Pixel(*flashing, probeX, probeY);
        // The outline 0xC84078FF: mostly blue over whatever lies below.
        const Gdiplus::ARGB edge = Pixel(*flashing, left, middle);
        EXPECT_GT(static_cast<int>(edge & 0xFF) - static_cast<int>((edge >> 16) & 0xFF), 80) << std::hex << edge;
        Modifier().ClearSelection(false);
    }
}

// The copy count and the statistics of a selected module sit at the bottom
// of its bounds, starting J z from its left edge: J is 1.25 for the
// statistics alone; with three copies they follow "x3 ", which starts at 3 z.
// Ink is what the statistics add to the same picture without them.
TEST_F(SheetProbesTest, StatisticsFollowTheCopyCount) {
    const float z = 8;
    Modifier().SetZoomAndOrigin(Gdiplus::PointF{100 * z, 100 * z}, z);
    std::vector<CInstCustom*> copies;
    for (short i = 0; i < 3; ++i)
        copies.push_back(static_cast<CInstCustom*>(ActionsFixture::Add(*f.root, 1, 104, 104 + 8 * i, "copy")));
    // Four primitives, three links and a module inside the first copy.
    std::vector<ProbeInst*> parts;
    for (int i = 0; i < 4; ++i) {
        auto* part = new ProbeInst(copies[0]);
        part->AddInput(ConnectorType::Float);
        part->AddOutput(ConnectorType::Float);
        copies[0]->GetContents().AddInst(part);
        parts.push_back(part);
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(copies[0]->LinkPins(&parts[i]->Out(0), &parts[i + 1]->In(0)), nullptr);
    ActionsFixture::Add(*copies[0], 1, 20, 20, "inner");
    const Gdiplus::RectF bounds = CInstHandle(copies[0]).GetScaledGridRect(z);
    const Gdiplus::PointF origin = Modifier().GetViewOrigin();
    const long left = std::lround(bounds.X - origin.X);
    const long right = std::lround(bounds.X + bounds.Width - origin.X);
    const long top = std::lround(bounds.Y - origin.Y);
    const long bottom = std::lround(bounds.Y + bounds.Height - origin.Y);
    const float wide = bounds.Width >= 15 * z ? 12.0f : 0.0f;

    const auto render = [&](bool synchronised, bool statistics) {
        for (CInstCustom* copy : copies)
            copy->m_syncId = synchronised ? 5 : 0;
        GetPreferences().m_showModuleStatistics = statistics;
        Select({copies[0]});
        std::unique_ptr<Gdiplus::Bitmap> picture = Render(true);
        GetPreferences().m_showModuleStatistics = false;
        return picture;
    };
    struct Case {
        const char* name;
        bool synchronised;
        float textStart;
    };
    const Case cases[] = {{"(7/1)", false, 1.25f}, {"x3 (7/1)", true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Gdiplus::Bitmap> without = render(c.synchronised, false);
        std::unique_ptr<Gdiplus::Bitmap> with = render(c.synchronised, true);
        long inkLeft = kSize, inkTop = kSize, inkBottom = -1;
        int outside = 0;
        for (long y = std::max(top, 0L); y < std::min(bottom + 2, static_cast<long>(kSize)); ++y)
            for (long x = std::max(left, 0L); x < std::min(right, static_cast<long>(kSize)); ++x) {
                if (Pixel(*with, x, y) == Pixel(*without, x, y))
                    continue;
                if (y < bottom - 1.5f * z) {
                    ++outside;
                    continue;
                }
                inkLeft = std::min(inkLeft, x);
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
        ASSERT_GE(inkBottom, 0) << "no statistics drawn";
        EXPECT_EQ(outside, 0) << "one line of z pixels at the bottom";
        EXPECT_LE(inkBottom, bottom);
        const float start = static_cast<float>(left) + (c.textStart + wide) * z;
        if (c.synchronised) {
            // After "x3 ": at least the width of two characters of z pixels.
            EXPECT_GE(static_cast<float>(inkLeft), start + z) << "the statistics follow the count";
            EXPECT_LE(static_cast<float>(inkLeft), start + 3 * z);
        } else {
            EXPECT_GE(static_cast<float>(inkLeft), start - 0.5f);
            EXPECT_LE(static_cast<float>(inkLeft), start + 0.3f * z);
        }
    }
}

}  // namespace

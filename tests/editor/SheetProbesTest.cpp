// Probes of the sheet and the selection overlay as the window draws them:
// pixels computed here from the sheet's geometry and colours (the grid with
// its darker fifth line moving with a scroll, the border, the exported look
// without either, the highlight colours while the selection flashes, the
// place of a module's statistics after its copy count, the copy count's
// ink, the pin label tabs and the navigation label). The copy count's ink is
// judged by tests/oracles/pixels.py against the font file; the texts of 1.1 z
// pixels (no whole size at zooms 8 and 16) against the same text drawn alone.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EditWindowFixture.h"
#include "base/Preferences.h"
#include "core/GraphFixture.h"
#include "core/InstCustom.h"
#include "engine/EngineServices.h"
#include "support/PixelOracle.h"
#include "support/TemporaryFolder.h"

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
constexpr Gdiplus::ARGB kInkless = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kInk = 0xFF000000;
const char* const kSansFile = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// The oracle's line for a text anchored at a point, aligned as GDI+ aligns
// it (0 near, 1 centre, 2 far), in a font file at a whole pixel size.
std::string TextFigure(float x, float y, int horizontal, int vertical, float size, const char* font,
                       const char* text) {
    return "text " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(horizontal) + " " +
           std::to_string(vertical) + " " + std::to_string(std::lround(size)) + " " + font + " " + text + "\n";
}

Gdiplus::RectF Measured(const char* text, float size, int style) {
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(scratch);
    return MeasureTextNamedFont(graphics, CString(text), u"Arial", size, style, 1000.0f);
}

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
    std::unique_ptr<Gdiplus::Bitmap> Render(bool overlay, int size = kSize, bool pinLabels = true) {
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(size, size, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(*bitmap);
        const Gdiplus::RectF view{0, 0, static_cast<float>(size), static_cast<float>(size)};
        if (overlay)
            Modifier().RedrawArea(graphics, view, pinLabels);
        else
            Modifier().DrawSheetView(graphics, view, false);
        return bitmap;
    }
    // A picture of the same size, black where the test finds ink, else white.
    static std::unique_ptr<Gdiplus::Bitmap> Blank(Gdiplus::Bitmap& like) {
        auto mask = std::make_unique<Gdiplus::Bitmap>(static_cast<int>(like.GetWidth()), static_cast<int>(like.GetHeight()),
                                                      Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics(*mask).Clear(kInkless);
        return mask;
    }
    // Pixels of a view rectangle, cut to the picture.
    template <typename Visit>
    static void ForEachPixel(Gdiplus::Bitmap& picture, const Gdiplus::RectF& area, Visit visit) {
        const long left = std::max(0L, std::lround(std::floor(area.X)));
        const long top = std::max(0L, std::lround(std::floor(area.Y)));
        const long right = std::min(static_cast<long>(picture.GetWidth()), std::lround(std::ceil(area.X + area.Width)));
        const long bottom =
            std::min(static_cast<long>(picture.GetHeight()), std::lround(std::ceil(area.Y + area.Height)));
        for (long y = top; y < bottom; ++y)
            for (long x = left; x < right; ++x)
                visit(x, y);
    }
    // A sheet rectangle in view pixels.
    Gdiplus::RectF ViewRect(const Gdiplus::RectF& sheet) {
        const Gdiplus::PointF origin = Modifier().GetViewOrigin();
        return Gdiplus::RectF{sheet.X - origin.X, sheet.Y - origin.Y, sheet.Width, sheet.Height};
    }
    // A text drawn alone, dark on a light fill, centred in the rectangle with
    // the overlay's font and smoothing, on a picture the size of another.
    static std::unique_ptr<Gdiplus::Bitmap> TextAlone(Gdiplus::Bitmap& like, const Gdiplus::RectF& rect,
                                                      const char* text, float size, int style) {
        std::unique_ptr<Gdiplus::Bitmap> picture = Blank(like);
        Gdiplus::Graphics graphics(*picture);
        graphics.Clear(0xFFDCDCDC);
        SmoothingScope smoothing(graphics, false);
        DrawStringInRectNamedFont(graphics, rect, CString(text), u"Arial", size, style, 0xFF404040, 1, 1, false);
        return picture;
    }
    // The box round the ink of two masks agree within a pixel.
    static void ExpectInkBoxesAgree(Gdiplus::Bitmap& found, Gdiplus::Bitmap& expected) {
        const std::vector<long> a = InkBox(found);
        const std::vector<long> b = InkBox(expected);
        ASSERT_FALSE(b.empty()) << "the text alone has no ink";
        ASSERT_FALSE(a.empty()) << "no ink";
        for (size_t edge = 0; edge < 4; ++edge)
            EXPECT_LE(std::abs(a[edge] - b[edge]), 1)
                << "ink " << a[0] << ", " << a[1] << " to " << a[2] << ", " << a[3] << "; alone " << b[0] << ", " << b[1]
                << " to " << b[2] << ", " << b[3];
    }
    // Left, top, right and bottom of a mask's ink; empty without ink.
    static std::vector<long> InkBox(Gdiplus::Bitmap& mask) {
        std::vector<long> box;
        const long width = static_cast<long>(mask.GetWidth());
        const long height = static_cast<long>(mask.GetHeight());
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x) {
                if (Pixel(mask, x, y) != kInk)
                    continue;
                if (box.empty())
                    box = {x, y, x, y};
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
        return box;
    }
    // The ink of dark text (every channel below a limit) inside the area.
    static std::unique_ptr<Gdiplus::Bitmap> DarkInk(Gdiplus::Bitmap& picture, const Gdiplus::RectF& area) {
        std::unique_ptr<Gdiplus::Bitmap> mask = Blank(picture);
        ForEachPixel(picture, area, [&](long x, long y) {
            const Gdiplus::ARGB colour = Pixel(picture, x, y);
            if (((colour >> 16) & 0xFF) < 0xA8 && ((colour >> 8) & 0xFF) < 0xA8 && (colour & 0xFF) < 0xA8)
                mask->SetPixel(static_cast<int>(x), static_cast<int>(y), kInk);
        });
        return mask;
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

// "x3 " of three synchronised copies, alone (no statistics): its ink is what
// the synchronised picture adds along the bottom of the bounds from J = 3 z
// on (the copies' sync marker lies left of that), and it sits where the
// font file puts "x3" drawn from there.
TEST_F(SheetProbesTest, CopyCountInkSitsAtItsComputedPlace) {
    std::vector<CInstCustom*> copies;
    for (short i = 0; i < 3; ++i)
        copies.push_back(static_cast<CInstCustom*>(ActionsFixture::Add(*f.root, 1, 104, 104 + 8 * i, "copy")));
    for (const long z : {8L, 16L}) {
        SCOPED_TRACE("zoom " + std::to_string(z));
        const float zoom = static_cast<float>(z);
        Modifier().SetZoomAndOrigin(Gdiplus::PointF{100 * zoom, 100 * zoom}, zoom);
        const Gdiplus::RectF bounds = ViewRect(CInstHandle(copies[0]).GetScaledGridRect(zoom));
        ASSERT_LT(bounds.Width, 15 * zoom) << "a narrow module";
        const float left = bounds.X + 3 * zoom;
        const float bottom = bounds.Y + bounds.Height;
        const auto render = [&](int sync) {
            for (CInstCustom* copy : copies)
                copy->m_syncId = sync;
            Select({copies[0]});
            return Render(true, 400);
        };
        std::unique_ptr<Gdiplus::Bitmap> plain = render(0);
        std::unique_ptr<Gdiplus::Bitmap> synchronised = render(5);
        ASSERT_EQ(copies[0]->CountSyncedCopies(), 3);
        // The text's line: the bottom 2 z of the bounds, to z before the right edge.
        const Gdiplus::RectF line{left, bottom - 2 * zoom, bounds.X + bounds.Width - zoom - left, 2 * zoom + 1};
        std::unique_ptr<Gdiplus::Bitmap> ink = Blank(*synchronised);
        ForEachPixel(*synchronised, line, [&](long x, long y) {
            if (Pixel(*synchronised, x, y) != Pixel(*plain, x, y))
                ink->SetPixel(static_cast<int>(x), static_cast<int>(y), kInk);
        });
        EXPECT_EQ(
            PixelOracleFailures(*ink, "background FFFFFFFF\n" + TextFigure(left, bottom, 0, 2, zoom, kSansFile, "x3")),
            "");
        for (CInstCustom* copy : copies)
            copy->m_syncId = 0;
        Modifier().ClearSelection(false);
    }
}

// The tabs of one selected module: none for the port with no name, only the
// part after the backslash-n pair for the other input, the output's name on
// the right. Everything the pin-labels flag adds lies in the two tabs placed
// by their formula; their text is where the same font puts the shown name
// alone, centred z / 7 low in the tab; the gradient is lighter at the top.
TEST_F(SheetProbesTest, PinLabelTabsShowNamedPinsOnly) {
    auto* module = static_cast<CInstCustom*>(ActionsFixture::Add(*f.root, 1, 110, 110, "tabs"));
    ActionsFixture::Add(*module, 138, 1, 2, "");
    ActionsFixture::Add(*module, 138, 1, 6, "hidden\\nshown");
    ActionsFixture::Add(*module, 139, 30, 2, "out");
    module->ArrangePorts();
    const CInstHandle handle(module);
    ASSERT_EQ(handle.GetInputCount(), 2);
    ASSERT_EQ(handle.GetPinCount(), 3);
    for (const long z : {8L, 16L}) {
        SCOPED_TRACE("zoom " + std::to_string(z));
        const float zoom = static_cast<float>(z);
        const int size = 40 * static_cast<int>(z);
        Modifier().SetZoomAndOrigin(Gdiplus::PointF{(110 - 20) * zoom, (110 - 10) * zoom}, zoom);
        Select({module});
        std::unique_ptr<Gdiplus::Bitmap> without = Render(true, size, false);
        std::unique_ptr<Gdiplus::Bitmap> with = Render(true, size, true);

        // A pin's tab from its point and its shown name.
        const auto tab = [&](int pin, const char* shown) {
            const Gdiplus::RectF text = Measured(shown, 1.1f * zoom, Gdiplus::FontStyleRegular);
            const Gdiplus::PointF p = handle.GetPinPosition(pin, zoom);
            const float top = p.Y - zoom;
            const float height = text.Height + 0.5f * zoom;
            if (handle.IsInputIndex(pin))
                return ViewRect({p.X - 2 * zoom - text.Width, top, text.Width + 0.86f * zoom, height});
            return ViewRect({p.X + 1.14f * zoom, top, text.Width + zoom, height});
        };
        const Gdiplus::RectF unnamed = tab(0, "New Name");
        const Gdiplus::RectF named = tab(1, "shown");
        const Gdiplus::RectF output = tab(2, "out");
        const auto near = [](const Gdiplus::RectF& r, long x, long y) {
            return x >= r.X - 1 && x <= r.X + r.Width + 1 && y >= r.Y - 1 && y <= r.Y + r.Height + 1;
        };
        int added = 0;
        int astray = 0;
        ForEachPixel(*with, Gdiplus::RectF{0, 0, static_cast<float>(size), static_cast<float>(size)},
                     [&](long x, long y) {
                         if (Pixel(*with, x, y) == Pixel(*without, x, y))
                             return;
                         ++added;
                         astray += near(named, x, y) || near(output, x, y) ? 0 : 1;
                     });
        EXPECT_GT(added, 0) << "no tabs";
        EXPECT_EQ(astray, 0) << "drawn outside the named pins' tabs; the unnamed pin's would lie at " << unnamed.X
                             << ", " << unnamed.Y;

        struct Case {
            const char* name;
            Gdiplus::RectF rect;
        };
        for (const Case& c : {Case{"shown", named}, Case{"out", output}}) {
            SCOPED_TRACE(c.name);
            const Gdiplus::RectF lowered{c.rect.X, c.rect.Y + zoom / 7, c.rect.Width, c.rect.Height};
            std::unique_ptr<Gdiplus::Bitmap> alone =
                TextAlone(*with, lowered, c.name, 1.1f * zoom, Gdiplus::FontStyleRegular);
            ExpectInkBoxesAgree(*DarkInk(*with, c.rect), *DarkInk(*alone, c.rect));
        }
        // Inside the outline, off the text: the input tab's end at the module.
        const long x = std::lround(named.X + named.Width) - 2;
        const Gdiplus::ARGB high = Pixel(*with, x, std::lround(named.Y) + 2);
        const Gdiplus::ARGB low = Pixel(*with, x, std::lround(named.Y + named.Height) - 3);
        EXPECT_GT(high & 0xFF, low & 0xFF) << std::hex << high << " " << low;
        Modifier().ClearSelection(false);
    }
}

// Navigation standing on its source: the source is selected, circled, and
// labelled "SOURCE" in a box centred under the circle, its bottom 0.25 z
// below it; the text is where the same bold font puts "SOURCE" alone,
// centred 0.125 z low in the box.
TEST_F(SheetProbesTest, NavigationOnItsSourceSaysSource) {
    CInst* sender = ActionsFixture::Add(*f.root, 401, 110, 110, "far");
    EngineServices* services = f.synth.GetServices();
    ASSERT_NE(services, nullptr);
    for (const long z : {8L, 16L}) {
        SCOPED_TRACE("zoom " + std::to_string(z));
        const float zoom = static_cast<float>(z);
        const int size = 30 * static_cast<int>(z);
        const Gdiplus::RectF sheet = CInstHandle(sender).GetScaledGridRect(zoom);
        // The component in the middle of the picture.
        Modifier().SetZoomAndOrigin(
            Gdiplus::PointF{sheet.X + sheet.Width / 2 - size / 2.0f, sheet.Y + sheet.Height / 2 - size / 2.0f}, zoom);
        Modifier().ClearSelection(false);
        services->m_wirelessSource = sender;
        services->m_wirelessTarget = sender;
        std::unique_ptr<Gdiplus::Bitmap> picture = Render(true, size);
        EXPECT_TRUE(Modifier().IsSelected(CInstHandle(sender)));

        const Gdiplus::RectF bounds = ViewRect(sheet);
        const float radius = std::max(bounds.Width, bounds.Height) / 2 + 5 * zoom;
        const Gdiplus::PointF centre{bounds.X + bounds.Width / 2, bounds.Y + bounds.Height / 2};
        const Gdiplus::RectF text = Measured("SOURCE", 1.1f * zoom, Gdiplus::FontStyleBold);
        const float boxTop = centre.Y + radius + 0.25f * zoom - text.Height - 0.25f * zoom;
        const Gdiplus::RectF box{centre.X - text.Width / 2 - zoom, boxTop, text.Width + 2 * zoom,
                                 text.Height + 0.5f * zoom};
        const Gdiplus::RectF lowered{box.X, box.Y + 0.125f * zoom, box.Width, box.Height};
        std::unique_ptr<Gdiplus::Bitmap> alone = TextAlone(*picture, lowered, "SOURCE", 1.1f * zoom, Gdiplus::FontStyleBold);
        ExpectInkBoxesAgree(*DarkInk(*picture, box), *DarkInk(*alone, box));
        // The box's fill inside its round left end, and the circle's fill
        // 2 z inside its top, off the grid lines.
        const long fillX = std::lround(box.X + 0.6f * zoom);
        const long fillY = std::lround(box.Y + box.Height / 2);
        EXPECT_TRUE(Near(Pixel(*picture, fillX, fillY), 0xFFDCDCDC, 2)) << std::hex << Pixel(*picture, fillX, fillY);
        const Gdiplus::PointF origin = Modifier().GetViewOrigin();
        long circleX = std::lround(centre.X);
        long circleY = std::lround(centre.Y - radius + 2 * zoom);
        while ((circleX + std::lround(origin.X)) % z == 0)
            ++circleX;
        while ((circleY + std::lround(origin.Y)) % z == 0)
            ++circleY;
        EXPECT_TRUE(Near(Pixel(*picture, circleX, circleY), Over(0x324078FF, kSheet), 3))
            << std::hex << Pixel(*picture, circleX, circleY);
        services->m_wirelessSource = nullptr;
        services->m_wirelessTarget = nullptr;
        Modifier().ClearSelection(false);
    }
}

}  // namespace

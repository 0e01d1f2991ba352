// The code component's symbol: the preview shows the parser's colouring in the
// character cells of the text area, the scroll marks, the shadow, the error
// outline and the label, bounds and the text item.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/GuiMouseEvent.h"
#include "core/SymbolSwitches.h"
#include "platform/gdiplus/Graphics.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/StreamRig.h"

namespace {

using Gdiplus::ARGB;

constexpr int kPreviewDspCode = 154;

struct Canvas {
    Canvas(int width, int height) : bitmap(width, height, Gdiplus::PixelFormat32bppARGB), graphics(bitmap) {
        graphics.Clear(0xFF123456);
    }
    ARGB At(int x, int y) {
        ARGB colour = 0;
        bitmap.GetPixel(x, y, &colour);
        return colour;
    }
    int Count(ARGB colour, int left, int top, int right, int bottom) {
        return CountWhere(left, top, right, bottom, [colour](ARGB pixel) { return pixel == colour; });
    }
    // Ink of a colour on white: at least half way from white to the colour,
    // every channel the same part of the way (anti-aliased edges included).
    int CountInk(ARGB colour, int left, int top, int right, int bottom) {
        return CountWhere(left, top, right, bottom, [colour](ARGB pixel) { return IsInkOf(pixel, colour); });
    }
    static bool IsInkOf(ARGB pixel, ARGB colour) {
        double part = -1.0;
        for (int shift : {16, 8, 0}) {
            const int p = static_cast<int>(pixel >> shift & 0xFF);
            const int c = static_cast<int>(colour >> shift & 0xFF);
            if (c == 255) {
                if (p < 235)
                    return false;
                continue;
            }
            const double t = (255.0 - p) / (255.0 - c);
            if (part >= 0.0 && std::fabs(t - part) > 0.12)
                return false;
            part = t;
        }
        return part >= 0.5;
    }
    template <typename Test>
    int CountWhere(int left, int top, int right, int bottom, Test test) {
        int count = 0;
        for (int y = std::max(0, top); y < std::min(bottom, static_cast<int>(bitmap.GetHeight())); ++y)
            for (int x = std::max(0, left); x < std::min(right, static_cast<int>(bitmap.GetWidth())); ++x)
                count += test(At(x, y)) ? 1 : 0;
        return count;
    }
    Gdiplus::Bitmap bitmap;
    Gdiplus::Graphics graphics;
};

class CodePreview : public ::testing::Test {
protected:
    CInstStreamCode* Create() { return dynamic_cast<CInstStreamCode*>(m_rig.Create(kPreviewDspCode)); }
    static void SetState(CInstStreamCode* code, const std::string& text, int topLine) {
        CMultiLineStateData state;
        state.text = CString(text.c_str());
        state.topLine = topLine;
        code->SetData(&state);
    }
    streamtest::Rig m_rig;
};

// Cells from the stand-in of "Courier New" (advance 1229, ascent 1705 and
// descent 615 of 2048 units per em) at a pixel height of 2 x zoom + 0.5.
TEST_F(CodePreview, ColourRangesFillTheirCharacterCells) {
    CInstStreamCode* code = Create();
    const std::string text = "streamin in;\r\nstreamout out;\r\nfloat k=0.5;\r\nout = in*k + 1;";
    SetState(code, text, 0);
    for (const float zoom : {4.0f, 8.0f}) {
        SCOPED_TRACE(zoom);
        Canvas canvas(400, 260);
        const float x = 2.0f;
        const float y = 1.0f;
        canvas.graphics.TranslateTransform(3.0f, 2.0f);
        code->Draw(canvas.graphics, x, y, zoom);
        const int height = static_cast<int>(2.0f * zoom + 0.5f);
        const int w = static_cast<int>(std::lround(height * 1229.0 / 2048.0));
        const int lineHeight = static_cast<int>(std::lround(height * 2320.0 / 2048.0));
        const CMultiLineEditor& preview = code->GetPreviewEditor();
        ASSERT_EQ(preview.GetCharWidth(), w);
        ASSERT_EQ(preview.GetLineHeight(), lineHeight);
        // The text area is 20 units wide: below 40 x zoom the margin is half a cell.
        const int left = static_cast<int>(std::round((x + 1) * zoom + 3.0f)) + w / 2;
        const int top = static_cast<int>(std::round(y * zoom + 2.0f));
        const LineColourTable& table = preview.GetLineColours();
        ASSERT_EQ(table.size(), 4u);
        int coloured = 0;
        for (std::size_t line = 0; line < table.size(); ++line) {
            for (const ColourRange& range : table[line].Ranges()) {
                const ARGB colour = ArgbFromColorRef(range.colour);
                const int cellTop = top + static_cast<int>(line) * lineHeight;
                const int inside = canvas.CountInk(colour, left + range.first * w, cellTop,
                                                   left + (range.last + 1) * w, cellTop + lineHeight);
                if (range.colour != 0) {
                    EXPECT_GT(inside, 0) << "line " << line << " columns " << range.first << ".." << range.last;
                    ++coloured;
                }
                // Nothing of this colour on the line outside the cells of ranges of that colour.
                int elsewhere = 0;
                for (const ColourRange& other : table[line].Ranges()) {
                    if (other.colour == range.colour)
                        continue;
                    elsewhere += canvas.CountInk(colour, left + other.first * w, cellTop, left + (other.last + 1) * w,
                                                 cellTop + lineHeight);
                }
                EXPECT_EQ(elsewhere, 0) << "line " << line << " colour " << std::hex << range.colour;
            }
        }
        EXPECT_GE(coloured, 4);
    }
}

TEST_F(CodePreview, ScrollTriangles) {
    struct Case {
        int lines;
        int topLine;
        bool down;
        bool up;
    };
    const Case cases[] = {{3, 0, false, false}, {40, 0, true, false}, {40, 5, true, true}, {40, 39, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines from " << c.topLine);
        CInstStreamCode* code = Create();
        std::string text;
        for (int i = 0; i < c.lines; ++i)
            text += i == 0 ? "// x" : "\r\n// x";
        SetState(code, text, c.topLine);
        Canvas canvas(260, 200);
        code->Draw(canvas.graphics, 0.0f, 1.0f, 8.0f);
        // Text area: x from 8 to 168, y from 8 to 152; marks 4 px inside the right edge.
        const float right = 8.0f + code->GetTextWidth() * 8.0f;
        const float bottom = 8.0f + code->GetTextHeight() * 8.0f;
        const int centreX = static_cast<int>(right - 4.0f - 2.5f);
        EXPECT_EQ(canvas.At(centreX, static_cast<int>(bottom - 4.0f - 3.0f)) == 0xFF808080u, c.down);
        EXPECT_EQ(canvas.At(centreX, static_cast<int>(8.0f + 4.0f + 3.0f)) == 0xFF808080u, c.up);
    }
}

// At (1, 3) and zoom 8 the body covers x 8..184 and y 20.8..171.2; the shadow
// reaches 3.2 px further right and down, the label box sits above y 20.
TEST_F(CodePreview, ShadowErrorOutlineAndLabel) {
    struct Case {
        bool shadow;
        bool error;
        const char* label;
    };
    const Case cases[] = {{false, false, ""}, {true, false, ""}, {false, true, ""}, {true, true, "Code"}};
    const ARGB background = 0xFF123456;
    const bool savedShadow = SymbolShadowSwitch;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shadow " << c.shadow << ", error " << c.error << ", label " << c.label);
        CInstStreamCode* code = Create();
        SetState(code, "// x", 0);
        ASSERT_EQ(code->GetTextWidth(), 20.0f);
        code->SetError(c.error);
        code->SetLabel(c.label);
        SymbolShadowSwitch = c.shadow;
        Canvas canvas(260, 220);
        code->Draw(canvas.graphics, 1.0f, 3.0f, 8.0f);
        const int bodyBottom = static_cast<int>((3.0f + code->GetTextHeight() + 0.4f) * 8.0f);
        EXPECT_EQ(canvas.At(186, bodyBottom - 4) != background, c.shadow) << "right of the body";
        // Clear of the outline, which reaches a pixel beyond the body.
        EXPECT_EQ(canvas.At(100, bodyBottom + 2) != background, c.shadow) << "below the body";
        // The hatch replaces the body's blue along its left edge.
        const int hatched = bodyBottom - 60 - canvas.Count(0xFF000060u, 8, 60, 9, bodyBottom - 8);
        EXPECT_EQ(hatched > 20, c.error) << hatched << " hatched pixels";
        EXPECT_EQ(canvas.Count(0xFF000060u, 12, 60, 13, bodyBottom - 8), bodyBottom - 68) << "inside stays blue";
        const int aboveBody = 260 * 18 - canvas.Count(background, 0, 0, 260, 18);
        EXPECT_EQ(aboveBody > 30, *c.label != 0) << aboveBody << " pixels above the body";
    }
    SymbolShadowSwitch = savedShadow;
}

TEST_F(CodePreview, BoundsAndTextItem) {
    CInstStreamCode* code = Create();
    code->SetSize(24.0f, 20.0f);
    ASSERT_EQ(code->GetTextWidth(), 20.0f);
    const Gdiplus::RectF bounds = code->GetBoundsRect(2.0f);
    EXPECT_EQ(bounds, (Gdiplus::RectF{98, 18, 48, 2 * (code->GetTextHeight() + 2)}));
    EXPECT_NE(code->GetGuiItemAt({1, 0}), nullptr);
    EXPECT_NE(code->GetGuiItemAt({20.9f, code->GetTextHeight() - 0.1f}), nullptr);
    EXPECT_EQ(code->GetGuiItemAt({0.5f, 1}), nullptr);
    EXPECT_EQ(code->GetGuiItemAt({21, 1}), nullptr);
    EXPECT_EQ(code->GetGuiItemAt({2, code->GetTextHeight()}), nullptr);
    // A press opens nothing until the windowed editor exists, and changes nothing.
    GuiMouseEvent press;
    press.kind = GuiMouseEvent::kLeftDown;
    code->OnGuiMouse(&press);
    EXPECT_EQ(code->GetPreviewEditor().GetTopLine(), 0);
}

// A component without an engine draws its preview but no scroll marks.
TEST_F(CodePreview, WithoutAnEngineNoMarks) {
    std::unique_ptr<CInst> owned(CreateInstById(kPreviewDspCode, nullptr, nullptr, 0, 0));
    auto* code = dynamic_cast<CInstStreamCode*>(owned.get());
    ASSERT_NE(code, nullptr);
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "\r\n";
    SetState(code, text, 3);
    Canvas canvas(260, 200);
    code->Draw(canvas.graphics, 0.0f, 1.0f, 8.0f);
    EXPECT_EQ(canvas.Count(0xFF808080u, 0, 0, 260, 200), 0);
    EXPECT_TRUE(code->GetPreviewEditor().CanScrollDown());
}

}  // namespace

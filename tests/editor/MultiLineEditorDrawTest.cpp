// Windowless drawing of the code editor: the margin, its numbers and marks, the
// colour ranges in their character cells and the bound on work for huge texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/MultiLineEditor.h"
#include "platform/gdiplus/Graphics.h"

namespace {

using Gdiplus::ARGB;

// The fixed-pitch stand-in of "Courier New": advance 1229 of 2048 units per em.
int CellWidth(int pixelHeight) {
    // Rounds to the nearest pixel: a height of 16 gives 9.60, so 10, and 24 gives 14.40, so 14.
    return static_cast<int>(std::lround(pixelHeight * 1229.0 / 2048.0));
}

// A bitmap to draw on, filled with a colour that is not in the editor's table, so a pixel the
// drawing never touched can be recognised afterwards.
struct Canvas {
    Canvas(int width, int height) : bitmap(width, height, Gdiplus::PixelFormat32bppARGB), graphics(bitmap) {
        graphics.Clear(0xFF123456);
    }
    ARGB At(int x, int y) {
        ARGB colour = 0;
        bitmap.GetPixel(x, y, &colour);
        // Forces the alpha to opaque, so comparisons depend on red, green and blue alone.
        return colour | 0xFF000000u;
    }
    // Pixels of exactly this colour inside [left, right) x [top, bottom).
    int Count(ARGB colour, int left, int top, int right, int bottom) {
        int count = 0;
        // The bounds are clamped to the bitmap, so a caller may pass cells that reach past its
        // edge; an empty or inverted rectangle counts 0.
        for (int y = std::max(0, top); y < std::min(bottom, static_cast<int>(bitmap.GetHeight())); ++y)
            for (int x = std::max(0, left); x < std::min(right, static_cast<int>(bitmap.GetWidth())); ++x)
                count += At(x, y) == colour ? 1 : 0;
        return count;
    }
    // Must stay declared before graphics, which is constructed on it: members are initialised in
    // the order of their declaration.
    Gdiplus::Bitmap bitmap;
    Gdiplus::Graphics graphics;
};

// Puts a line end between lines but none after the last, so Lines(3) is "x\r\nx\r\nx" and has
// exactly three lines.
CString Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += i == 0 ? "x" : "\r\nx";
    return CString(text.c_str());
}

TEST(EditorDrawing, MarginShownOnlyWhenWideAndHighEnough) {
    struct Case {
        int width, height;
        bool margin;
    };
    // Each failing size is paired with one that passes: 300 against 400 in width, and 16 against
    // 17 in height, where the height has to exceed the 16-pixel font.
    for (const Case& c : {Case{300, 100, false}, Case{400, 100, true}, Case{400, 16, false}, Case{400, 17, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        CMultiLineEditor editor(nullptr);
        editor.SetText("a");
        Canvas canvas(420, 120);
        editor.DrawToGraphics(canvas.graphics, {0, 0, c.width, c.height}, 8.0f);
        EXPECT_EQ(editor.IsMarginShown(), c.margin);
        EXPECT_EQ(editor.GetFontPixelHeight(), 16);
        const int w = editor.GetCharWidth();
        EXPECT_EQ(w, CellWidth(16));
        // With w = 10 the margin takes 35 pixels; without it a gap of 5 remains to the left of the
        // text.
        EXPECT_EQ(editor.GetMarginWidth(), c.margin ? w * 3 + w / 2 : w / 2);
        // The margin's panel colour shows only with the margin.
        EXPECT_EQ(canvas.At(1, 1), c.margin ? CMultiLineEditor::GetColor(2) : CMultiLineEditor::GetColor(0));
    }
}

TEST(EditorDrawing, LineNumbersZeroPadded) {
    struct Case {
        int lines;
        int digits;
        const char* first;
        const char* last;
    };
    for (const Case& c : {Case{9, 2, "01", "09"}, Case{120, 3, "001", "120"}, Case{1, 2, "01", "01"}}) {
        CMultiLineEditor editor(nullptr);
        editor.SetText(Lines(c.lines));
        // The result tells whether the digit count changed, so the second call, with the same
        // text, returns false.
        EXPECT_TRUE(editor.UpdateLineNumberDigits());
        EXPECT_FALSE(editor.UpdateLineNumberDigits());
        EXPECT_EQ(editor.GetLineNumberDigits(), c.digits);
        // The argument is a line index from 0, while the number shown counts from 1.
        EXPECT_EQ(editor.FormatLineNumber(0), c.first);
        EXPECT_EQ(editor.FormatLineNumber(c.lines - 1), c.last);
    }
    CMultiLineEditor editor(nullptr);
    // A line count passed in is used instead of the text's own; this editor has no text at all.
    EXPECT_TRUE(editor.UpdateLineNumberDigits(12345));
    EXPECT_EQ(editor.GetLineNumberDigits(), 5);
}

TEST(EditorDrawing, ColourTable) {
    const ARGB expected[] = {0xFFFFFFFF, 0xFF000000, 0xFFF8F8F8, 0xFFC8C8C8, 0xFFE6E6E6, 0xFF3269C3,
                             0xFFFFFFFF, 0xFFDCDCDC, 0xFF969696, 0xFF0000DC, 0xFFFFFFFF, 0xFFDCDC00,
                             0xFF000000, 0xFFDC0000, 0xFFFFFFFF};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(CMultiLineEditor::GetColor(i), expected[i]) << i;
    // Indices on either side of the table's 0 to 14 give opaque red instead of reading outside it.
    EXPECT_EQ(CMultiLineEditor::GetColor(15), 0xFFFF0000u);
    EXPECT_EQ(CMultiLineEditor::GetColor(-1), 0xFFFF0000u);
}

// The marker's circle colour and whether its text colour inks the square.
TEST(EditorDrawing, MarginMarkers) {
    struct Case {
        std::int32_t flags;
        int circle;      // colour index, -1 for no marker (a line number)
        int textColour;  // -1 for no text
    };
    // The first five cases set one bit each. 0x00800101 sets three of them at once and must look
    // like 0x00000001 alone, which fixes the order of precedence. Without flags the line keeps its
    // number.
    const Case cases[] = {
        {0x00000001, 13, 14},
        {0x00000100, 11, 12},
        {0x00010000, 9, 10},
        {0x00800000, 7, 8},
        {static_cast<std::int32_t>(0x80000000u), 7, -1},
        {0x00800101, 13, 14},
        {0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        CMultiLineEditor editor(nullptr);
        editor.SetText("a\r\nb");
        editor.SetLineFlags(0, c.flags);
        Canvas canvas(400, 100);
        editor.DrawToGraphics(canvas.graphics, {0, 0, 400, 100}, 8.0f);
        const int w = editor.GetCharWidth();
        const int h = editor.GetLineHeight();
        // The right edge that numbers and markers share. Two lines need two digits, so with w = 10
        // the margin is 35 wide and the edge lies at 35 - 10 - 2 = 23. The marker's square extends
        // leftwards from there, with a side of nine tenths of the line height.
        const int innerRight = editor.GetMarginWidth() - w - w / 4;
        const int side = static_cast<int>(h * 0.9);
        // A number inks many pixels; a marker's anti-aliased edges may hit its colour once or twice.
        if (c.circle < 0) {
            EXPECT_GT(canvas.Count(CMultiLineEditor::GetColor(3), 0, 0, innerRight, h), 10);
            continue;
        }
        const ARGB circle = CMultiLineEditor::GetColor(c.circle);
        // A full circle covers about 78 percent of its square; asking for a third leaves room for
        // the text over it and for blended edge pixels.
        EXPECT_GT(canvas.Count(circle, innerRight - side, 0, innerRight, side), side * side / 3);
        EXPECT_LT(canvas.Count(CMultiLineEditor::GetColor(3), 0, 0, innerRight, h), 4);
        if (c.textColour >= 0) {
            EXPECT_GT(canvas.Count(CMultiLineEditor::GetColor(c.textColour), innerRight - side, 0, innerRight, side),
                      0);
        }
        // The second line keeps its number.
        EXPECT_GT(canvas.Count(CMultiLineEditor::GetColor(3), 0, h, innerRight, 2 * h), 10);
    }
}

// Each family keeps its marks in its own bits of the line's flags: yellow mark 1 is 0x100 shifted
// left by 1, which is 0x200, and blue mark 4 is 0x10000 shifted left by 4, which is 0x100000.
TEST(EditorDrawing, MarkFamilies) {
    CMultiLineEditor editor(nullptr);
    editor.SetText("a\nb\nc");
    editor.SetYellowMark(0, 1);
    editor.SetBlueMark(1, 4);
    editor.SetBlueMark(2, 5);  // beyond the family: nothing
    EXPECT_EQ(editor.GetLineFlags(0), 0x200);
    EXPECT_EQ(editor.GetLineFlags(1), 0x100000);
    EXPECT_EQ(editor.GetLineFlags(2), 0);
    // Passing -1 for both line and mark clears the yellow marks instead of setting one.
    editor.SetYellowMark(-1, -1);
    EXPECT_EQ(editor.GetLineFlags(0), 0);
    editor.ClearBlueMarks(4);
    EXPECT_EQ(editor.GetLineFlags(1), 0);
}

// Ranges from the columns of the colour table land in their character cells.
TEST(EditorDrawing, RangesInTheirCells) {
    // Serves as the editor's owner and as its parser at once. Parse ignores the text and always
    // supplies the same ranges, so the expected cells are known in advance.
    class Painter : public CMultiLineEditorParser, public IEmbeddedEditor {
    public:
        void Parse(CMultiLineEditor&, LineColourTable& table) override {
            // One entry for each of the two lines, indexed from 0.
            table.assign(2, {});
            table[0].Append(0, 2, 0x0000FF);  // red, Windows RGB
            // Both ends of a range are inclusive, so this colours the first two letters of the
            // second word and leaves column 6 uncovered.
            table[0].Append(4, 5, 0xFF0000);  // blue
            table[1].Append(1, 1, 0x00FF00);
        }
        CMultiLineEditorParser* GetParser() override { return this; }
        float GetFontHeight() override { return 16; }
        void OnTextChanged() override {}
        void OnEditEnded(CMultiLineStateData&, CMultiLineStateData&) override {}
    } owner;
    CMultiLineEditor editor(&owner);
    editor.SetText("MMM MMM\r\nMM");
    editor.Recolour();
    Canvas canvas(300, 60);
    // The rectangle starts away from the origin, so cells that were placed relative to the bitmap
    // instead of the rectangle would fail the counts below.
    editor.DrawToGraphics(canvas.graphics, {10, 5, 250, 50}, 8.0f);
    const int w = CellWidth(16);
    const int h = editor.GetLineHeight();
    // At a width of 250 the margin is hidden and only the gap of w / 2 = 5 remains, so column 0
    // starts at x = 15.
    const int left = 10 + editor.GetMarginWidth();
    // Counts a colour in the cells first to last, both included. With w = 10, cells 4 to 5 span x
    // = 55 up to but not including 75.
    auto inCells = [&](ARGB colour, int line, int first, int last) {
        return canvas.Count(colour, left + first * w, 5 + line * h, left + (last + 1) * w, 5 + (line + 1) * h);
    };
    EXPECT_GT(inCells(0xFFFF0000, 0, 0, 2), 0);
    // Looks far past the end of the text as well, so a range painted too wide is caught.
    EXPECT_EQ(inCells(0xFFFF0000, 0, 3, 20), 0);
    EXPECT_GT(inCells(0xFF0000FF, 0, 4, 5), 0);
    EXPECT_EQ(inCells(0xFF0000FF, 0, 0, 3) + inCells(0xFF0000FF, 0, 6, 20), 0);
    // Column 6 lies in no range: not drawn.
    EXPECT_EQ(inCells(0xFF000000, 0, 6, 6), 0);
    EXPECT_GT(inCells(0xFF00FF00, 1, 1, 1), 0);
    EXPECT_EQ(inCells(0xFF00FF00, 1, 0, 0), 0);
    // Nothing is drawn outside the rectangle.
    EXPECT_EQ(canvas.At(5, 2), 0xFF123456u);
    // The rectangle ends at x = 260 and y = 55, so this point lies just beyond its lower right
    // corner, as the one above lies before its upper left.
    EXPECT_EQ(canvas.At(265, 57), 0xFF123456u);
}

// A huge text costs only what fits: the lines and columns of the rectangle.
TEST(EditorDrawing, HugeTextsDrawOnlyWhatFits) {
    CMultiLineEditor editor(nullptr);
    editor.SetText(Lines(200000));
    Canvas canvas(400, 100);
    editor.DrawToGraphics(canvas.graphics, {0, 0, 400, 100}, 8.0f);
    const int fit = 100 / editor.GetLineHeight();
    // The extra line allows for one that is only partly visible at the bottom.
    EXPECT_LE(editor.GetLastDrawnLineCount(), fit + 1);
    EXPECT_TRUE(editor.CanScrollDown());
    // 199999 is the index of the last line, so this shows exactly the last lines that fit. With a
    // fit of 6, for example, the top would be 199994 and nothing would be left below.
    editor.SetTopLine(199999 - fit + 1);
    editor.DrawToGraphics(canvas.graphics, {0, 0, 400, 100}, 8.0f);
    EXPECT_FALSE(editor.CanScrollDown());

    // A single line of 4,194,304 characters, which tests the limit on columns as the text above
    // tests the one on lines.
    editor.SetText(CString(std::string(4 << 20, 'x').c_str()));
    editor.DrawToGraphics(canvas.graphics, {0, 0, 400, 100}, 8.0f);
    EXPECT_EQ(editor.GetLastDrawnLineCount(), 1);
    // At 10 pixels per cell this allows 41 cells, the last one possibly cut by the edge.
    EXPECT_LE(editor.GetLastDrawnCellCount(), 400 / editor.GetCharWidth() + 1);
}

TEST(EditorDrawing, FontHeightBelowTwoBecomesOne) {
    CMultiLineEditor editor(nullptr);
    editor.SetFontByName(u"Courier New", 0);
    EXPECT_EQ(editor.GetFontPixelHeight(), 1);
    // From 2 upwards the height is kept, and the cell width follows it: 14 pixels for 24.
    editor.SetFontByName(u"Courier New", 24);
    EXPECT_EQ(editor.GetFontPixelHeight(), 24);
    EXPECT_EQ(editor.GetCharWidth(), CellWidth(24));
}

}  // namespace

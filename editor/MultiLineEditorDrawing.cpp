// Windowless drawing of the code editor: the text with its colour ranges and the
// margin with line numbers and marks, painted into a pixel rectangle of a graphics.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "editor/MultiLineEditor.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Codepage.h"

namespace {

constexpr int kTabSize = 4;

// Colour indices of the view's table.
enum ColourIndex {
    kTextBackground = 0,
    kNormalText = 1,
    kMargin = 2,
    kLineNumbers = 3,
    kMarginEdge = 4,
    kBookmarkCircle = 7,
    kBookmarkText = 8,
    kBlueMark = 9,
    kBlueMarkText = 10,
    kYellowMark = 11,
    kYellowMarkText = 12,
    kErrorMark = 13,
    kErrorMarkText = 14,
};

// Zero and negative values count as one digit; 100 goes through 10 to 1 and gives 3.
int CountDigits(int value) {
    int digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

// The marker a line's flags choose in the margin; later families win.
struct Marker {
    bool shown = false;
    int circle = 0;
    int textColour = 0;
    char16_t text = 0;
};

// Later tests overwrite the whole marker. With bits 23 and 0 set, the bookmark "2" is chosen first
// and then replaced by the error circle with "!".
Marker ChooseMarker(std::int32_t flags) {
    Marker marker;
    const auto bits = static_cast<std::uint32_t>(flags);
    if ((bits & static_cast<std::uint32_t>(kBookmarkBits)) != 0) {
        marker = {true, kBookmarkCircle, kBookmarkText, 0};
        if ((bits & static_cast<std::uint32_t>(kUnnumberedBookmarkBit)) == 0) {
            // Bits 21 to 30 stand for the digits 0 to 9, and the lowest one set wins: bit 23 gives
            // "2". Bit 31 skips this search and leaves the circle without a text.
            for (int i = 0; i < 10; ++i) {
                if ((bits & 1u << (21 + i)) != 0) {
                    marker.text = static_cast<char16_t>(u'0' + i);
                    break;
                }
            }
        }
    }
    if ((flags & kBlueMarkBits) != 0)
        marker = {true, kBlueMark, kBlueMarkText, u'?'};
    if ((flags & kYellowMarkBits) != 0)
        marker = {true, kYellowMark, kYellowMarkText, u'?'};
    if ((flags & kErrorMarkBits) != 0)
        marker = {true, kErrorMark, kErrorMarkText, u'!'};
    return marker;
}

// Puts back the graphics' transform, clip and text settings the drawing changes.
class DeviceDrawingScope {
public:
    explicit DeviceDrawingScope(Gdiplus::Graphics& graphics)
        : m_graphics(graphics), m_smoothing(graphics.GetSmoothingMode()), m_hint(graphics.GetTextRenderingHint()) {
        graphics.GetTransform(m_transform);
        // The transform is reset before the clip is read, so the clip is recorded in device
        // coordinates.
        graphics.ResetTransform();
        graphics.GetClip(m_clip);
    }
    ~DeviceDrawingScope() {
        // The clip goes back while the transform is still the identity, matching how it was read.
        // Restoring the transform first would scale or shift the clip.
        m_graphics.SetClip(m_clip);
        m_graphics.SetTransform(m_transform);
        m_graphics.SetSmoothingMode(m_smoothing);
        m_graphics.SetTextRenderingHint(m_hint);
    }
    DeviceDrawingScope(const DeviceDrawingScope&) = delete;
    DeviceDrawingScope& operator=(const DeviceDrawingScope&) = delete;

private:
    Gdiplus::Graphics& m_graphics;
    Gdiplus::Matrix m_transform;
    Gdiplus::Region m_clip;
    Gdiplus::SmoothingMode m_smoothing;
    Gdiplus::TextRenderingHint m_hint;
};

Gdiplus::RectF ToRectF(const Gdiplus::Rect& rect) {
    return {static_cast<float>(rect.X), static_cast<float>(rect.Y), static_cast<float>(rect.Width),
            static_cast<float>(rect.Height)};
}

}  // namespace

// The table holds plain RGB and the alpha is added on return, so index 4 gives 0xFFE6E6E6. An
// index outside the table gives opaque red.
Gdiplus::ARGB CMultiLineEditor::GetColor(int index) {
    static constexpr std::array<std::uint32_t, 15> kColours{
        0xFFFFFF,
        0x000000,
        0xF8F8F8,
        0xC8C8C8,
        0xE6E6E6,
        0x3269C3,
        0xFFFFFF,
        0xDCDCDC,
        0x969696,
        0x0000DC,
        0xFFFFFF,
        0xDCDC00,
        0x000000,
        0xDC0000,
        0xFFFFFF,
    };
    if (index < 0 || index >= static_cast<int>(kColours.size()))
        return 0xFFFF0000;
    return 0xFF000000u | kColours[static_cast<std::size_t>(index)];
}

void CMultiLineEditor::SetFontByName(const std::u16string& faceName, int pixelHeight) {
    pixelHeight = pixelHeight < 2 ? 1 : pixelHeight;
    // The font pointer is tested too, because the name member starts out as a real face before a
    // font has been made. Repeated drawings at one zoom skip the measuring below.
    if (m_font && faceName == m_fontName && pixelHeight == m_fontHeight)
        return;
    m_fontName = faceName;
    m_fontHeight = pixelHeight;
    const Gdiplus::FontFamily family(faceName);
    m_font = std::make_unique<Gdiplus::Font>(family, static_cast<float>(pixelHeight), Gdiplus::FontStyleRegular,
                                             Gdiplus::UnitPixel);
    // A fixed-pitch face: the cell is the advance of one character, in whole
    // pixels as the text is laid out cell by cell.
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics measuring(scratch);
    const Gdiplus::RectF layout{0.0f, 0.0f, 100000.0f, 100000.0f};
    Gdiplus::RectF one;
    Gdiplus::RectF eleven;
    measuring.MeasureString(u"0", *m_font, layout, nullptr, one);
    measuring.MeasureString(u"00000000000", *m_font, layout, nullptr, eleven);
    // MeasureString adds a fixed padding around a string. Subtracting the one-character width from
    // that of eleven cancels it and leaves ten advances: widths 10 and 70 give an advance of 6.
    const float advance = (eleven.Width - one.Width) / 10.0f;
    m_charWidth = std::max(1, static_cast<int>(std::lround(advance)));
    // A line is the face's ascent and descent at this em size.
    const int em = family.GetEmHeight(Gdiplus::FontStyleRegular);
    const int cell = family.GetCellAscent(Gdiplus::FontStyleRegular) + family.GetCellDescent(Gdiplus::FontStyleRegular);
    // The design units are scaled to pixels: height 16 with a cell of 2320 on an em of 2048 gives
    // 18.125, a line of 18. Without an em size the measured height serves instead.
    const double lineHeight = em > 0 ? static_cast<double>(pixelHeight) * cell / em : one.Height;
    // Line height and character width stay at least 1, since both are used as divisors in the
    // drawing.
    m_lineHeight = std::max(1, static_cast<int>(std::lround(lineHeight)));
    // Half of what MeasureString adds: widths of 10 against an advance of 6 give 2. The drawing
    // moves a character's box left by this much so that the glyph falls on its cell.
    m_glyphPadding = std::max(0.0f, (one.Width - advance) / 2.0f);
}

bool CMultiLineEditor::UpdateLineNumberDigits(int lines) {
    if (lines < 0)
        lines = GetLineCount();
    const int digits = std::max(2, CountDigits(lines));
    const bool changed = digits != m_lineNumberDigits;
    m_lineNumberDigits = digits;
    return changed;
}

// Zero digits means they were not counted yet. With a cell of 8 and 3 digits the margin is 8 * 4 +
// 4 = 36 pixels; when hidden, 4 pixels remain as a gap before the text.
int CMultiLineEditor::GetMarginWidth() {
    if (m_lineNumberDigits == 0)
        UpdateLineNumberDigits();
    const int w = m_charWidth;
    return m_marginShown ? w * (m_lineNumberDigits + 1) + w / 2 : w / 2;
}

CString CMultiLineEditor::FormatLineNumber(int line) const {
    char format[16];
    // The first call writes a format such as "%03d", the second applies it: line index 6 then
    // gives "007". The digit count must be up to date before this is called.
    std::snprintf(format, sizeof format, "%%0%dd", m_lineNumberDigits);
    char text[32];
    std::snprintf(text, sizeof text, format, line + 1);
    return CString(text);
}

void CMultiLineEditor::DrawToGraphics(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect, float zoom) {
    // Reset ahead of the early return, so a drawing that is refused reports zero lines and cells.
    m_lastDrawnLines = 0;
    m_lastDrawnCells = 0;
    // Written as a negated comparison so that a zoom that is not a number is refused as well.
    if (rect.Width <= 0 || rect.Height <= 0 || !(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    DeviceDrawingScope scope(graphics);
    // Intersecting keeps the caller's own clip in force inside the rectangle.
    graphics.SetClip(ToRectF(rect), Gdiplus::CombineModeIntersect);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintSingleBitPerPixelGridFit);
    // At zoom 8 the margin needs more than 320 by 16 pixels, and the font is 16 pixels high.
    // Margin flag, font and digits are all settled before GetMarginWidth reads them.
    m_marginShown = static_cast<float>(rect.Width) > 40.0f * zoom && static_cast<float>(rect.Height) > 2.0f * zoom;
    SetFontByName(u"Courier New", static_cast<int>(std::min(2.0f * zoom + 0.5f, 100000.0f)));
    UpdateLineNumberDigits();

    const Gdiplus::SolidBrush background(GetColor(kTextBackground));
    graphics.FillRectangle(background, ToRectF(rect));
    const int marginWidth = GetMarginWidth();
    const int bottom = rect.Y + rect.Height;
    const int right = rect.X + rect.Width;
    const int lineCount = GetLineCount();
    int line = std::max(0, TopLine());
    // A last line that fits in part is drawn too, and the clip cuts it off.
    for (int top = rect.Y; top < bottom && line < lineCount; top += m_lineHeight, ++line) {
        DrawMargin(graphics, {rect.X, top, marginWidth, m_lineHeight}, line);
        DrawLineRanges(graphics, rect.X + marginWidth, top, right, line);
    }
    // Whole lines are counted here: a height of 100 with lines of 18 draws 6 lines but fits 5, so
    // a sixth line still counts as more below.
    const int linesThatFit = rect.Height / m_lineHeight;
    m_moreBelow = static_cast<long long>(TopLine()) + linesThatFit < lineCount;
}

void CMultiLineEditor::DrawMargin(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect, int line) {
    graphics.FillRectangle(Gdiplus::SolidBrush(GetColor(kTextBackground)), ToRectF(rect));
    if (!m_marginShown)
        return;
    const int w = m_charWidth;
    // The panel stops one character short of the rectangle, leaving a blank column between the
    // margin and the text.
    const Gdiplus::Rect panel{rect.X, rect.Y, rect.Width - w, rect.Height};
    graphics.FillRectangle(Gdiplus::SolidBrush(GetColor(kMargin)), ToRectF(panel));
    const float edge = static_cast<float>(rect.X + rect.Width - w) + 0.5f;
    graphics.DrawLine(Gdiplus::Pen(GetColor(kMarginEdge), 1.0f), edge, static_cast<float>(rect.Y), edge,
                      static_cast<float>(rect.Y + rect.Height));
    // Insets a quarter cell on both sides. For a margin of 36 with cells of 8, the panel is 28 and
    // the inner part 24, just the room for three digits.
    const Gdiplus::Rect inner{panel.X + w / 4, panel.Y, panel.Width - 2 * (w / 4), panel.Height};
    // A negative line gets the empty panel without number or mark.
    if (line < 0)
        return;
    const Marker marker = ChooseMarker(GetLineFlags(line));
    const int innerRight = inner.X + inner.Width;
    if (!marker.shown) {
        const CString number = FormatLineNumber(line);
        Gdiplus::Region outer;
        // The outer clip is kept because the narrower one for the number must not reach the text
        // drawn next.
        graphics.GetClip(outer);
        graphics.SetClip(ToRectF(inner), Gdiplus::CombineModeIntersect);
        const Gdiplus::SolidBrush ink(GetColor(kLineNumbers));
        // The number ends at the inner right edge and is placed digit by digit, so the digits keep
        // to whole cells like the text.
        const int left = innerRight - number.GetLength() * w;
        for (int i = 0; i < number.GetLength(); ++i) {
            const char16_t digit[1] = {static_cast<char16_t>(number[i])};
            // The box starts one padding early and is two paddings and a pixel wider than the
            // cell, which leaves DrawString room for its own padding without moving or cutting the
            // digit.
            const Gdiplus::RectF cell{static_cast<float>(left + i * w) - m_glyphPadding, static_cast<float>(inner.Y),
                                      static_cast<float>(w) + 2.0f * m_glyphPadding + 1.0f,
                                      static_cast<float>(m_lineHeight)};
            graphics.DrawString(std::u16string_view(digit, 1), *m_font, cell, nullptr, ink);
        }
        graphics.SetClip(outer);
        return;
    }
    // The circle and its character are smoothed, while the text around them uses single-bit
    // rendering; both settings are put back at the end.
    const Gdiplus::SmoothingMode smoothing = graphics.GetSmoothingMode();
    const Gdiplus::TextRenderingHint hint = graphics.GetTextRenderingHint();
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    const float h = static_cast<float>(rect.Height) * 0.9f;
    // The circle is 0.9 of the line height and sits against the inner right edge: a line of 20
    // gives 18 pixels.
    const Gdiplus::RectF square{static_cast<float>(innerRight) - h, static_cast<float>(rect.Y), h, h};
    graphics.FillEllipse(Gdiplus::SolidBrush(GetColor(marker.circle)), square);
    // A bookmark without a digit has text 0 and stays a bare circle.
    if (marker.text != 0 && h * 0.8f > 0.0f) {
        const Gdiplus::FontFamily arial(u"Arial");
        const Gdiplus::Font font(arial, h * 0.8f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
        Gdiplus::StringFormat centred;
        centred.SetAlignment(Gdiplus::StringAlignmentCenter);
        centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        // Shifts the centred character slightly right and down: for a circle of 18, by 0.72 and
        // 2.16 pixels.
        const Gdiplus::RectF moved{square.X + h * 0.04f, square.Y + h * 0.12f, h, h};
        const char16_t text[1] = {marker.text};
        graphics.DrawString(std::u16string_view(text, 1), font, moved, &centred,
                            Gdiplus::SolidBrush(GetColor(marker.textColour)));
    }
    graphics.SetSmoothingMode(smoothing);
    graphics.SetTextRenderingHint(hint);
}

// Draws a line's characters range by range in the ranges' colours; a line
// without a list in the colour table is drawn in the normal text colour. Only
// the columns left of `right` are drawn.
void CMultiLineEditor::DrawLineRanges(Gdiplus::Graphics& graphics, int left, int top, int right, int line) {
    // Counted before the length is looked at, so empty lines count as drawn.
    ++m_lastDrawnLines;
    const int length = GetLineLength(line);
    if (line >= static_cast<int>(m_lineColours.size()) || line < 0) {
        DrawCharacters(graphics, left, top, right, line, 0, length, GetColor(kNormalText));
        return;
    }
    for (const ColourRange& range : m_lineColours[static_cast<std::size_t>(line)].Ranges()) {
        // Both ends of a range are inclusive and are cut to the line's present length. In a line
        // of 10 characters, a range from 6 to 20 draws 4 from column 6, and one starting at 10
        // draws nothing. Characters outside the ranges are not drawn.
        const int first = std::max(0, range.first);
        const int last = std::min(range.last, length - 1);
        if (last >= first)
            DrawCharacters(graphics, left, top, right, line, first, last - first + 1, ArgbFromColorRef(range.colour));
    }
}

int CMultiLineEditor::GetLineLength(int line) const {
    if (line < 0 || line >= GetLineCount())
        return 0;
    return static_cast<int>(LineEnd(line) - LineStart(line));
}

// The columns are character positions in the line, not screen columns. The caller must keep
// firstColumn + count within the line, since the text is read through a plain pointer.
void CMultiLineEditor::DrawCharacters(Gdiplus::Graphics& graphics, int left, int top, int right, int line,
                                      int firstColumn, int count, Gdiplus::ARGB colour) {
    const char* text = Text().data() + LineStart(line);
    const Gdiplus::SolidBrush ink(colour);
    // Tabs move to the next multiple of the tab size; the screen column of a
    // character is found from the start of the line, but never past the right edge.
    const int visibleColumns = (right - left) / m_charWidth + 1;
    int screen = 0;
    // Walks the characters before the range for their widths alone. In "a", tab, "b", the tab
    // moves from column 1 to 4, so a range starting at "b" is drawn at column 4.
    for (int i = 0; i < firstColumn && screen < visibleColumns; ++i)
        screen = text[i] == '\t' ? (screen / kTabSize + 1) * kTabSize : screen + 1;
    for (int i = firstColumn; i < firstColumn + count && screen < visibleColumns; ++i) {
        const char c = text[i];
        if (c == '\t') {
            screen = (screen / kTabSize + 1) * kTabSize;
            continue;
        }
        // Spaces advance the column without a drawing call, so they are missing from the cell
        // count, as are tabs.
        if (c != ' ') {
            // The text holds one byte per character in code page 1252, so a single byte converts
            // by itself.
            const char16_t glyph = Cp1252ToUtf16(std::string_view(&c, 1)).front();
            const Gdiplus::RectF cell{static_cast<float>(left + screen * m_charWidth) - m_glyphPadding,
                                      static_cast<float>(top), static_cast<float>(m_charWidth) + 2.0f * m_glyphPadding + 1.0f,
                                      static_cast<float>(m_lineHeight)};
            graphics.DrawString(std::u16string_view(&glyph, 1), *m_font, cell, nullptr, ink);
            ++m_lastDrawnCells;
        }
        ++screen;
    }
}

void DrawEditorScrollMarks(Gdiplus::Graphics& graphics, const Gdiplus::RectF& textArea, float zoom, bool linesBelow, bool linesAbove) {
    constexpr Gdiplus::ARGB kScrollMark = 0xFF808080;
    constexpr float kSide = 0.625f;
    constexpr float kMargin = 0.5f;
    // Sizes are in grid units and grow with the zoom. At zoom 16 the side is 10 and the gap 8; in
    // an area ending at (200, 100) the lower mark has its top corners at (182, 82) and (192, 82)
    // and its tip at (187, 92).
    const float s = kSide * zoom;
    const float m = kMargin * zoom;
    const float right = textArea.X + textArea.Width;
    const float bottom = textArea.Y + textArea.Height;
    const float top = textArea.Y;
    const Gdiplus::SolidBrush fill(kScrollMark);
    const Gdiplus::Pen outline(kScrollMark, 0.2f * zoom);
    auto triangle = [&](Gdiplus::PointF a, Gdiplus::PointF b, Gdiplus::PointF c) {
        Gdiplus::GraphicsPath path;
        path.AddLine(a.X, a.Y, b.X, b.Y);
        path.AddLine(b.X, b.Y, c.X, c.Y);
        // Closing the figure supplies the third side, which the outline needs.
        path.CloseFigure();
        graphics.FillPath(fill, path);
        graphics.DrawPath(outline, path);
    };
    if (linesBelow)
        triangle({right - s - m, bottom - s - m}, {right - m, bottom - s - m}, {right - m - s / 2, bottom - m});
    if (linesAbove)
        triangle({right - s - m, top + m + s}, {right - m, top + m + s}, {right - m - s / 2, top + m});
}

Gdiplus::Rect DevicePixelsOfArea(Gdiplus::Graphics& graphics, const Gdiplus::RectF& area) {
    Gdiplus::Matrix transform;
    graphics.GetTransform(transform);
    float elements[6] = {1, 0, 0, 1, 0, 0};
    transform.GetElements(elements);
    // Far-off or broken coordinates stay within an int's range.
    auto pixel = [](float value) {
        // The limit also keeps the differences below in range: at most 2.0e9, which an int still
        // holds.
        return std::isfinite(value) ? std::clamp(std::round(value), -1.0e9f, 1.0e9f) : 0.0f;
    };
    // The transform's offset is added before rounding. With no offset, X 10.4 and width 5.3 give
    // edges 10 and 16, a width of 6, so neighbouring areas meet without a gap.
    const float left = pixel(area.X + elements[4]);
    const float top = pixel(area.Y + elements[5]);
    const float right = pixel(area.X + area.Width + elements[4]);
    const float bottom = pixel(area.Y + area.Height + elements[5]);
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

void CMultiLineEditor::DrawLines(Gdiplus::Graphics& graphics, int first, int last) {
    const int width = ClientWidth();
    for (int line = first; line < last; ++line) {
        const int top = (line - TopLine()) * m_lineHeight;
        if (m_marginShown)
            DrawMargin(graphics, {0, top, m_textLeft, m_lineHeight}, line);
        // Without the focus, a coloured line shows neither selection nor caret.
        if (line < static_cast<int>(m_lineColours.size()) && !HasFocus()) {
            DrawLineRanges(graphics, m_textLeft, top, width, line);
        } else if (line < static_cast<int>(m_lineColours.size())) {
            // The selection is painted first so the characters stay readable on it, and the caret
            // last so they do not cover it.
            DrawSelection(graphics, line, top);
            DrawLineRanges(graphics, m_textLeft, top, width, line);
            DrawCaret(graphics, line, top);
        } else {
            // Lines past the end of the colour table, such as all lines before the first
            // colouring, are left to the view's plain drawing.
            DrawPlainLine(graphics, line, top, GetColor(kNormalText));
        }
    }
}

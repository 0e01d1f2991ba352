/*
 * Draws a label as text on a rounded, shaded box sized from the measured text. Everything is
 * derived from the zoom: the anchor and symbol width are multiplied by it, the font is 1.1 times
 * it, and padding, corners and outline follow from the text height.
 */
#include "drawing/LabelBox.h"

#include <cmath>

#include "drawing/DrawingHelpers.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Codepage.h"

using namespace Gdiplus;

namespace {

// An alpha of 0xc8 lets what lies beneath show through the fill; the outline and text are opaque.
constexpr ARGB kBoxTop = 0xc8d2d2d2;
constexpr ARGB kBoxBottom = 0xc8e6e6e6;
constexpr ARGB kBoxOutline = 0xffc0c0c0;
constexpr ARGB kLabelInk = 0xff404040;
constexpr float kMeasureWidth = 1000.0f;

float RoundHalfAway(float value) {
    return std::round(value);
}

}  // namespace

// Opening the family is itself the test for whether it exists.
std::unique_ptr<FontFamily> CreateFontFamily(std::u16string_view first, std::u16string_view fallback) {
    auto family = std::make_unique<FontFamily>(first);
    if (family->GetLastStatus() != Ok)
        family = std::make_unique<FontFamily>(fallback);
    return family;
}

void DrawLabelBox(Graphics& graphics, const CString& text, const PointF& anchor, float symbolWidth, float zoom) {
    // Components without a label show no box.
    if (text.IsEmpty())
        return;
    SmoothingScope smoothing(graphics, true);
    PointF p{anchor.X * zoom, anchor.Y * zoom};
    const std::unique_ptr<FontFamily> family = CreateFontFamily(u"Arial", u"Arial");
    const Font font(*family, 1.1f * zoom, FontStyleRegular, UnitPixel);
    const std::u16string text16 = Cp1252ToUtf16(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
    RectF measured;
    // Leaving early is fine for the drawing state, as the smoothing scope restores it on every
    // return.
    if (graphics.MeasureString(text16, font, RectF{0, 0, kMeasureWidth, kMeasureWidth}, nullptr, measured) != Ok)
        return;
    const float w = measured.Width;
    const float h = measured.Height;
    // Half the excess moves to the left: text 60 pixels wide over a symbol of 4 units at zoom 10
    // shifts by 10.
    if (w > symbolWidth * zoom)
        p.X -= (w - symbolWidth * zoom) / 2;
    // The extra 0.6 h of width becomes 0.3 h on each side of the text. Of the extra 0.4 h of
    // height, 0.3 lies above the text and 0.1 below.
    const RectF box{p.X + measured.X, p.Y + measured.Y - 0.3f * h, 0.6f * h + w, 1.4f * h};

    GraphicsPath path;
    // Corner radius a fifth of the height: the helper takes the diameter.
    AddRoundRectToPath(path, box, 0.4f * box.Height);
    const LinearGradientBrush fill(box, kBoxTop, kBoxBottom, 270.0f, false);
    graphics.FillPath(fill, path);
    const Pen outline(kBoxOutline, 0.05f * h);
    graphics.DrawPath(outline, path);

    const SolidBrush ink(kLabelInk);
    // Undoes the padding to find the text's corner, then rounds it to whole pixels.
    const PointF at{RoundHalfAway(box.X + 0.3f * h), RoundHalfAway(box.Y + 0.3f * h)};
    graphics.DrawString(text16, font, RectF{at.X, at.Y, kMeasureWidth, kMeasureWidth}, nullptr, ink);
}

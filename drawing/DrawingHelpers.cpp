/*
 * Wraps GDI+ for the painting code: the scope classes change drawing state and put it back in
 * their destructors, and the free functions compute geometry, build paths, draw or measure text
 * and blend colours. Shapes go through one path builder each, which the outline and fill functions
 * share. The text-drawing functions end in one helper that converts Windows-1252 to UTF-16 and
 * sets the alignment. Fonts, brushes and paths made here live only for the call, while those
 * passed in stay the caller's.
 */
#include "drawing/DrawingHelpers.h"

#include <algorithm>
#include <cmath>

#include "platform/gdiplus/ImageAttributes.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Codepage.h"

using namespace Gdiplus;

namespace {

// The length is passed explicitly, so a zero character inside the text does not end it early.
std::u16string ToUtf16(const CString& text) {
    return Cp1252ToUtf16(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
}

// The alignment numbers are cast straight to the GDI+ enumeration, so callers must keep them to 0,
// 1 or 2.
void DrawStringWithFormat(Graphics& graphics, const RectF& layout, const CString& text, const Font& font, ARGB colour,
                          int horizontal, int vertical, bool noWrap) {
    StringFormat format(0, 0);
    format.SetAlignment(static_cast<StringAlignment>(horizontal));
    format.SetLineAlignment(static_cast<StringAlignment>(vertical));
    // The flag is added to those the format already has, not set in their place.
    if (noWrap)
        format.SetFormatFlags(format.GetFormatFlags() | StringFormatFlagsNoWrap);
    SolidBrush brush(colour);
    graphics.DrawString(ToUtf16(text), font, layout, &format, brush);
}

// The same rectangle with its origin moved so that width and height are not negative.
template <typename Rectangle>
Rectangle WithPositiveSize(Rectangle result) {
    if (result.Width < 0) {
        // The origin moves while the width is still negative: X 10 with width -4 becomes X 6 with
        // width 4. Flipping the sign first would move it the wrong way.
        result.X += result.Width;
        result.Width = -result.Width;
    }
    if (result.Height < 0) {
        result.Y += result.Height;
        result.Height = -result.Height;
    }
    return result;
}

}  // namespace

void StartGdiPlus() { EnsureGdiplusStarted(); }

SmoothingScope::SmoothingScope(Graphics& graphics, bool clearType)
    : SmoothingScope(graphics, SmoothingModeHighQuality,
                     clearType ? TextRenderingHintClearTypeGridFit : TextRenderingHintAntiAlias) {}

// The scope cannot be copied, but the returned temporary is built directly in the caller's
// variable. The old modes are therefore restored once, when that variable goes out of scope. A
// caller that ignores the result gets them restored at once.
SmoothingScope SmoothingScope::ConstructNoSmoothing(Graphics& graphics, bool clearType) {
    return SmoothingScope(graphics, SmoothingModeNone,
                          clearType ? TextRenderingHintClearTypeGridFit : TextRenderingHintSystemDefault);
}

// Both public ways of making a scope end here. The initialiser list reads the old modes before the
// body overwrites them. Only a reference to the graphics is kept, so it must outlive the scope.
SmoothingScope::SmoothingScope(Graphics& graphics, SmoothingMode mode, TextRenderingHint hint)
    : m_graphics(graphics), m_savedMode(graphics.GetSmoothingMode()), m_savedHint(graphics.GetTextRenderingHint()) {
    m_graphics.SetSmoothingMode(mode);
    m_graphics.SetTextRenderingHint(hint);
}

SmoothingScope::~SmoothingScope() {
    m_graphics.SetSmoothingMode(m_savedMode);
    m_graphics.SetTextRenderingHint(m_savedHint);
}

ClipScope::ClipScope(Graphics& graphics, const RectF& rect)
    : m_graphics(graphics), m_savedClip(std::make_unique<Region>()) {
    m_graphics.GetClip(*m_savedClip);
    // Replaces the clip and does not intersect with it, so a nested scope can draw outside the
    // rectangle of the outer one until it ends.
    m_graphics.SetClip(rect, CombineModeReplace);
}

ClipScope::~ClipScope() { m_graphics.SetClip(*m_savedClip, CombineModeReplace); }

PointF ScalePoint(const PointF& point, float zoom) { return PointF{point.X * zoom, point.Y * zoom}; }

RectF ScaleRect(const RectF& rect, float zoom, bool scaleOrigin) {
    // {2, 3, 4, 5} at zoom 2 gives {2, 3, 8, 10}, and {4, 6, 8, 10} when the origin is scaled too.
    RectF scaled{rect.X, rect.Y, rect.Width * zoom, rect.Height * zoom};
    if (scaleOrigin) {
        scaled.X *= zoom;
        scaled.Y *= zoom;
    }
    return scaled;
}

Rect NormalizeRect(const Rect& rect) {
    return WithPositiveSize(rect);
}

// Skipping empty rectangles lets a caller start from {0, 0, 0, 0} and add to it without pulling
// the origin into the result. When both are empty, b comes back unchanged. Negative sizes are not
// normalised here.
RectF UnionRects(const RectF& a, const RectF& b) {
    const bool aEmpty = a.Width == 0 || a.Height == 0;
    const bool bEmpty = b.Width == 0 || b.Height == 0;
    if (aEmpty)
        return b;
    if (bEmpty)
        return a;
    const float left = std::min(a.X, b.X);
    const float top = std::min(a.Y, b.Y);
    const float right = std::max(a.X + a.Width, b.X + b.Width);
    const float bottom = std::max(a.Y + a.Height, b.Y + b.Height);
    return RectF{left, top, right - left, bottom - top};
}

// Same rule for empty rectangles as UnionRects, with whole numbers.
Rect UnionRectsInt(const Rect& a, const Rect& b) {
    if (a.Width == 0 || a.Height == 0)
        return b;
    if (b.Width == 0 || b.Height == 0)
        return a;
    // In 64 bits: stored rectangles may sit anywhere in the int range.
    const int64_t left = std::min(a.X, b.X);
    const int64_t top = std::min(a.Y, b.Y);
    // An X of 2000000000 plus a width of 2000000000 exceeds an int, so the far edges are added up
    // in 64 bits. The near edges are the smaller of two ints and always fit.
    const int64_t right = std::max(int64_t{a.X} + a.Width, int64_t{b.X} + b.Width);
    const int64_t bottom = std::max(int64_t{a.Y} + a.Height, int64_t{b.Y} + b.Height);
    auto clampInt = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // Only the size can leave the int range, as when one rectangle lies far left and the other far
    // right; it then stops at the largest int.
    return Rect{static_cast<int>(left), static_cast<int>(top), clampInt(right - left), clampInt(bottom - top)};
}

// Goes clockwise from the left end of the top-left arc. GDI+ measures angles clockwise from the
// positive x axis, so 180 with a sweep of 90 runs from the left side to the top. The parameter d
// is the arc's diameter, yet the straight edges start a full d from the corner; GDI+ joins the
// arc's end to the edge with a straight line.
void AddRoundRectToPath(GraphicsPath& path, const RectF& rect, float d, bool squareBottomLeft) {
    const float x = rect.X;
    const float y = rect.Y;
    const float w = rect.Width;
    const float h = rect.Height;
    path.StartFigure();
    path.AddArc(RectF{x, y, d, d}, 180, 90);
    // An edge is left out when nothing remains between the two corners: a width of 10 with d 5
    // leaves 0. Without the test a narrow rectangle would get an edge running backwards.
    if (w - 2 * d > 0)
        path.AddLine(x + d, y, x + w - d, y);
    path.AddArc(RectF{x + w - d, y, d, d}, 270, 90);
    if (h - 2 * d > 0)
        path.AddLine(x + w, y + d, x + w, y + h - d);
    path.AddArc(RectF{x + w - d, y + h - d, d, d}, 0, 90);
    if (!squareBottomLeft) {
        if (w - 2 * d > 0)
            path.AddLine(x + w - d, y + h, x + d, y + h);
        path.AddArc(RectF{x, y + h - d, d, d}, 90, 90);
        if (h - 2 * d > 0)
            path.AddLine(x, y + h - d, x, y + d);
    } else {
        // Only one end of this edge has an arc, so a single d is taken off. The line runs right to
        // the corner point, where the left edge takes over.
        if (w - d > 0)
            path.AddLine(x + w - d, y + h, x, y + h);
        if (h - d > 0)
            path.AddLine(x, y + h, x, y + d);
    }
    path.CloseFigure();
}

namespace {

// Shared by the two outline functions, which differ only in the square flag.
void OutlineRoundRect(Graphics& graphics, const Pen& pen, const RectF& rect, float d, bool square) {
    GraphicsPath path(FillModeAlternate);
    AddRoundRectToPath(path, rect, d, square);
    graphics.DrawPath(pen, path);
}

void FillRoundRectFigure(Graphics& graphics, const Brush& brush, const RectF& rect, float d, bool square) {
    GraphicsPath path(FillModeAlternate);
    AddRoundRectToPath(path, rect, d, square);
    graphics.FillPath(brush, path);
}

}  // namespace

void DrawRoundRect(Graphics& graphics, const Pen& pen, const RectF& rect, float d) {
    OutlineRoundRect(graphics, pen, rect, d, false);
}

void DrawRoundRectSquareCorner(Graphics& graphics, const Pen& pen, const RectF& rect, float d) {
    OutlineRoundRect(graphics, pen, rect, d, true);
}

void FillRoundRect(Graphics& graphics, const Brush& brush, const RectF& rect, float d) {
    FillRoundRectFigure(graphics, brush, rect, d, false);
}

void FillRoundRectSquareCorner(Graphics& graphics, const Brush& brush, const RectF& rect, float d) {
    FillRoundRectFigure(graphics, brush, rect, d, true);
}

// The points are first laid out from 0,0 for an arrow to the right or down, then moved to the
// rectangle. The fractions h and s are not clamped, so values outside 0..1 put points outside the
// rectangle or cross the outline.
void AddArrowToPath(GraphicsPath& path, const RectF& rect, int direction, float h, float s) {
    const float W = rect.Width;
    const float H = rect.Height;
    PointF points[7];
    if (direction == 1 || direction == 4) {
        // Half the breadth, which is also the height of the tip. With W 100, H 40, h 0.25 and s
        // 0.5 the shaft spans y 10 to 30, the head begins at x 75 and the tip is at 100, 20.
        const float b = H / 2;
        const PointF local[7] = {{0, (1 - s) * b}, {(1 - h) * W, (1 - s) * b}, {(1 - h) * W, 0}, {W, b}, {(1 - h) * W, H}, {(1 - h) * W, (1 + s) * b}, {0, (1 + s) * b}};
        std::copy(std::begin(local), std::end(local), points);
    } else {
        const float b = W / 2;
        const PointF local[7] = {{(1 - s) * b, 0}, {(1 - s) * b, (1 - h) * H}, {0, (1 - h) * H}, {b, H}, {W, (1 - h) * H}, {(1 + s) * b, (1 - h) * H}, {(1 + s) * b, 0}};
        std::copy(std::begin(local), std::end(local), points);
    }
    // Left and up are right and down turned half round the centre: the tip at 100, 20 in a 100 by
    // 40 rectangle lands at 0, 20. The arrow is symmetrical about its axis, so the turn looks the
    // same as a mirror image.
    const bool mirrored = direction == 1 || direction == 2;
    for (PointF& point : points)
        point = mirrored ? PointF{rect.X + W - point.X, rect.Y + H - point.Y} : PointF{rect.X + point.X, rect.Y + point.Y};
    path.StartFigure();
    path.AddLines(points, 7);
    path.CloseFigure();
}

void FillArrow(Graphics& graphics, const Brush& brush, const RectF& rect, int direction, float headLength,
               float shaftWidth) {
    GraphicsPath path(FillModeAlternate);
    AddArrowToPath(path, rect, direction, headLength, shaftWidth);
    graphics.FillPath(brush, path);
}

void DrawStringAtPoint(Graphics& graphics, const PointF& point, const CString& text, const Font& font, ARGB colour,
                       int horizontal, int vertical) {
    // GDI+ treats a layout rectangle of zero size as unbounded, so the text is neither wrapped nor
    // cut and the alignment works relative to the point.
    DrawStringWithFormat(graphics, RectF{point.X, point.Y, 0, 0}, text, font, colour, horizontal, vertical, false);
}

// The family name is Windows-1252 here and gets converted; DrawStringInRectNamedFont takes UTF-16
// and uses it directly.
void DrawStringAtPointNamedFont(Graphics& graphics, const PointF& point, const CString& text, const CString& familyName,
                                float emSize, int style, ARGB colour, int horizontal, int vertical) {
    const FontFamily family(ToUtf16(familyName));
    const Font font(family, emSize, style, UnitPixel);
    DrawStringAtPoint(graphics, point, text, font, colour, horizontal, vertical);
}

void DrawStringInRect(Graphics& graphics, const RectF& rect, const CString& text, const Font& font, ARGB colour,
                      int horizontal, int vertical, bool wrap) {
    // Callers say whether to wrap, the helper whether not to, hence the negation.
    DrawStringWithFormat(graphics, rect, text, font, colour, horizontal, vertical, !wrap);
}

void DrawStringInRectNamedFont(Graphics& graphics, const RectF& rect, const CString& text,
                               std::u16string_view familyName, float emSize, int style, ARGB colour, int horizontal,
                               int vertical, bool wrap) {
    const FontFamily family(familyName);
    const Font font(family, emSize, style, UnitPixel);
    DrawStringInRect(graphics, rect, text, font, colour, horizontal, vertical, wrap);
}

RectF MeasureText(Graphics& graphics, const CString& text, const Font& font, float layoutWidth) {
    RectF bounds;
    // Text wraps at layoutWidth, and the layout is 1000 high, which limits what is measured of
    // very long text. On failure a zero rectangle is returned in place of whatever bounds holds.
    if (graphics.MeasureString(ToUtf16(text), font, RectF{0, 0, layoutWidth, 1000}, nullptr, bounds) != Ok)
        return RectF{};
    return bounds;
}

RectF MeasureTextFamily(Graphics& graphics, const CString& text, const FontFamily& family, float emSize, int style,
                        float layoutWidth) {
    const Font font(family, emSize, style, UnitPixel);
    return MeasureText(graphics, text, font, layoutWidth);
}

RectF MeasureTextNamedFont(Graphics& graphics, const CString& text, std::u16string_view familyName, float emSize,
                           int style, float layoutWidth) {
    const FontFamily family(familyName);
    return MeasureTextFamily(graphics, text, family, emSize, style, layoutWidth);
}

void DrawImageDimmed(Graphics& graphics, Bitmap* bitmap, float x, float y, float opacity, float greyness) {
    // Written as a negation so that an opacity that is not a number also draws nothing.
    if (bitmap == nullptr || !(opacity > 0))
        return;
    // The plain call is enough when no colour changes. A greyness that is not a number fails this
    // comparison and takes the matrix route.
    if (opacity >= 1 && greyness <= 0) {
        graphics.DrawImage(*bitmap, x, y);
        return;
    }
    const float o = std::min(opacity, 1.0f);
    // A greyness that is not a number draws the colours unchanged.
    const float g = std::isnan(greyness) ? 0.0f : std::clamp(greyness, 0.0f, 1.0f);
    // Each output channel is k times itself plus m times each of the other two. As k + 2m is 1,
    // greys and white keep their value. Greyness 0 gives k 1 and m 0, 0.5 gives 0.5 and 0.25, and
    // 1 gives a third for all, the plain average.
    const float k = 1 / (1 + 2 * g);
    const float m = g * k;
    const ColorMatrix matrix{{{k, m, m, 0, 0}, {m, k, m, 0, 0}, {m, m, k, 0, 0}, {0, 0, 0, o, 0}, {0, 0, 0, 0, 1}}};
    ImageAttributes attributes;
    attributes.SetColorMatrix(matrix, ColorAdjustTypeBitmap);
    const float width = static_cast<float>(bitmap->GetWidth());
    const float height = static_cast<float>(bitmap->GetHeight());
    // Source and destination have the same size, so the image is not scaled.
    graphics.DrawImage(*bitmap, RectF{x, y, width, height}, RectF{0, 0, width, height}, UnitPixel, &attributes);
}

ARGB LerpColour(ARGB a, ARGB b, float t) {
    ARGB result = 0;
    // Alpha is the fourth byte and is blended like the colours. From 0x10 to 0x20 at t 0.5 a
    // channel goes 16 to 24, which is 0x18.
    for (int shift = 0; shift < 32; shift += 8) {
        const float from = static_cast<float>((a >> shift) & 0xff);
        const float to = static_cast<float>((b >> shift) & 0xff);
        float channel = from + (to - from) * t;
        // NaN and out-of-range values clamp instead of converting unchecked.
        channel = std::isnan(channel) ? 0.0f : std::clamp(channel, 0.0f, 255.0f);
        result |= static_cast<ARGB>(channel) << shift;
    }
    return result;
}

float GetLuminance(ARGB colour) {
    const float red = static_cast<float>((colour >> 16) & 0xff);
    const float green = static_cast<float>((colour >> 8) & 0xff);
    const float blue = static_cast<float>(colour & 0xff);
    // The weights add up to 1, so white gives about 1, black 0 and pure green 0.59.
    return (0.3f * red + 0.59f * green + 0.11f * blue) / 255.0f;
}

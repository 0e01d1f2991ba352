/*
 * Creates native GDI+ brushes and passes their settings on through the flat API. Each constructor
 * makes sure GDI+ is started, then lets Adopt run the creating call, so m_brush stays null after
 * any failure. Later calls test m_brush first: setters then answer InvalidParameter, while getters
 * return a default and leave the kept status alone. The base destructor releases the handle for
 * every kind.
 */
#include "platform/gdiplus/Brush.h"

#include "platform/gdiplus/GraphicsPath.h"

namespace Gdiplus {

namespace F = GdiplusFlat;

Brush::~Brush() {
    if (m_brush != nullptr)
        F::GdipDeleteBrush(m_brush);
}

SolidBrush::SolidBrush(ARGB color) {
    if (Keep(EnsureGdiplusStarted()) == Ok)
        Adopt([&](F::GpBrush** brush) { return F::GdipCreateSolidFill(color, brush); });
}

// Gives 0, fully transparent black, when there is no brush or the call writes nothing.
ARGB SolidBrush::GetColor() const {
    ARGB color = 0;
    if (m_brush != nullptr)
        Keep(F::GdipGetSolidFillColor(m_brush, &color));
    return color;
}

LinearGradientBrush::LinearGradientBrush(const PointF& from, const PointF& to, ARGB fromColor, ARGB toColor) {
    // Tiling repeats the gradient beyond the two points.
    if (Keep(EnsureGdiplusStarted()) == Ok)
        Adopt([&](F::GpBrush** brush) { return F::GdipCreateLineBrush(&from, &to, fromColor, toColor, WrapModeTile, brush); });
}

LinearGradientBrush::LinearGradientBrush(const RectF& rect, ARGB fromColor, ARGB toColor, float angle,
                                         bool angleIsScalable) {
    if (Keep(EnsureGdiplusStarted()) == Ok)
        Adopt([&](F::GpBrush** brush) { return F::GdipCreateLineBrushFromRectWithAngle(&rect, fromColor, toColor, angle, angleIsScalable ? 1 : 0,
                                                                                       WrapModeTile, brush); });
}

PathGradientBrush::PathGradientBrush(const GraphicsPath& path) {
    // Checked before startup, so a path without a native handle fails without touching GDI+.
    if (path.NativePath() == nullptr) {
        Keep(InvalidParameter);
        return;
    }
    if (Keep(EnsureGdiplusStarted()) == Ok)
        Adopt([&](F::GpBrush** brush) { return F::GdipCreatePathGradientFromPath(path.NativePath(), brush); });
}

Status PathGradientBrush::SetCenterColor(ARGB color) {
    return m_brush ? Keep(F::GdipSetPathGradientCenterColor(m_brush, color)) : Keep(InvalidParameter);
}

// colors must hold at least *count entries. The pointer itself is passed on, so the flat call can
// write through it.
Status PathGradientBrush::SetSurroundColors(const ARGB* colors, int* count) {
    return m_brush ? Keep(F::GdipSetPathGradientSurroundColorsWithCount(m_brush, colors, count)) : Keep(InvalidParameter);
}

Status PathGradientBrush::SetCenterPoint(const PointF& point) {
    return m_brush ? Keep(F::GdipSetPathGradientCenterPoint(m_brush, &point)) : Keep(InvalidParameter);
}

PointF PathGradientBrush::GetCenterPoint() const {
    PointF point;
    if (m_brush != nullptr)
        Keep(F::GdipGetPathGradientCenterPoint(m_brush, &point));
    return point;
}

Status PathGradientBrush::SetFocusScales(float xScale, float yScale) {
    return m_brush ? Keep(F::GdipSetPathGradientFocusScales(m_brush, xScale, yScale)) : Keep(InvalidParameter);
}

void PathGradientBrush::GetFocusScales(float& xScale, float& yScale) const {
    // Set first, so the caller's variables are defined even without a brush.
    xScale = 0.0f;
    yScale = 0.0f;
    if (m_brush != nullptr)
        Keep(F::GdipGetPathGradientFocusScales(m_brush, &xScale, &yScale));
}

TextureBrush::TextureBrush(Bitmap& image, WrapMode mode) {
    if (image.NativeBitmap() == nullptr) {
        Keep(InvalidParameter);
        return;
    }
    // The flat call takes the image type, of which a bitmap is one kind, hence the cast.
    if (Keep(EnsureGdiplusStarted()) == Ok)
        Adopt([&](F::GpBrush** brush) { return F::GdipCreateTexture(reinterpret_cast<F::GpImage*>(image.NativeBitmap()), mode, brush); });
}

// The order decides whether the scaling applies before (prepend) or after (append) the transform
// the brush already has.
Status TextureBrush::ScaleTransform(float sx, float sy, MatrixOrder order) {
    if (m_brush == nullptr)
        return Keep(InvalidParameter);
    return Keep(F::GdipScaleTextureTransform(m_brush, sx, sy, order));
}

}  // namespace Gdiplus

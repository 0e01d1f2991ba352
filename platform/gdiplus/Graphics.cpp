#include "platform/gdiplus/Graphics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/ImageAttributes.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"

namespace Gdiplus {

namespace F = GdiplusFlat;

namespace {

F::GpImage* ImageOf(Bitmap& bitmap) { return reinterpret_cast<F::GpImage*>(bitmap.NativeBitmap()); }

constexpr uint8_t kPathTypeMask = 0x07;
constexpr uint8_t kPathCloseFlag = 0x80;

}  // namespace

Graphics::Graphics(Bitmap& image) {
    if (Keep(EnsureGdiplusStarted()) != Ok)
        return;
    if (image.NativeBitmap() == nullptr) {
        Keep(InvalidParameter);
        return;
    }
    if (Keep(F::GdipGetImageGraphicsContext(ImageOf(image), &m_graphics)) != Ok)
        m_graphics = nullptr;
}

Graphics::~Graphics() {
    if (m_graphics != nullptr)
        F::GdipDeleteGraphics(m_graphics);
}

#define TESSARK_GRAPHICS_CALL(call) return m_graphics ? Keep(call) : Keep(InvalidParameter)

Status Graphics::SetSmoothingMode(SmoothingMode mode) { TESSARK_GRAPHICS_CALL(F::GdipSetSmoothingMode(m_graphics, mode)); }

SmoothingMode Graphics::GetSmoothingMode() const {
    int mode = SmoothingModeNone;
    if (m_graphics != nullptr)
        Keep(F::GdipGetSmoothingMode(m_graphics, &mode));
    return static_cast<SmoothingMode>(mode);
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
    const TextRenderingHint native = hint == TextRenderingHintClearTypeGridFit ? TextRenderingHintAntiAlias : hint;
    if (m_graphics == nullptr)
        return Keep(InvalidParameter);
    const Status status = Keep(F::GdipSetTextRenderingHint(m_graphics, native));
    if (status == Ok)
        m_hint = hint;
    return status;
}

TextRenderingHint Graphics::GetTextRenderingHint() const { return m_hint; }

Status Graphics::SetCompositingMode(CompositingMode mode) { TESSARK_GRAPHICS_CALL(F::GdipSetCompositingMode(m_graphics, mode)); }

Status Graphics::SetClip(const RectF& rect, CombineMode mode) {
    TESSARK_GRAPHICS_CALL(F::GdipSetClipRect(m_graphics, rect.X, rect.Y, rect.Width, rect.Height, mode));
}

Status Graphics::SetClip(const Region& region, CombineMode mode) {
    if (region.NativeRegion() == nullptr)
        return Keep(InvalidParameter);
    TESSARK_GRAPHICS_CALL(F::GdipSetClipRegion(m_graphics, region.NativeRegion(), mode));
}

Status Graphics::SetClip(const GraphicsPath& path, CombineMode mode) {
    if (path.NativePath() == nullptr)
        return Keep(InvalidParameter);
    TESSARK_GRAPHICS_CALL(F::GdipSetClipPath(m_graphics, path.NativePath(), mode));
}

Status Graphics::GetClip(Region& region) const {
    if (region.NativeRegion() == nullptr)
        return Keep(InvalidParameter);
    TESSARK_GRAPHICS_CALL(F::GdipGetClip(m_graphics, region.NativeRegion()));
}

Status Graphics::GetClipBounds(RectF& bounds) const {
    bounds = RectF{};
    TESSARK_GRAPHICS_CALL(F::GdipGetClipBounds(m_graphics, &bounds));
}

Status Graphics::ResetClip() { TESSARK_GRAPHICS_CALL(F::GdipResetClip(m_graphics)); }

Status Graphics::TranslateTransform(float dx, float dy, MatrixOrder order) {
    TESSARK_GRAPHICS_CALL(F::GdipTranslateWorldTransform(m_graphics, dx, dy, order));
}

Status Graphics::ScaleTransform(float sx, float sy, MatrixOrder order) {
    TESSARK_GRAPHICS_CALL(F::GdipScaleWorldTransform(m_graphics, sx, sy, order));
}

Status Graphics::RotateTransform(float angle, MatrixOrder order) {
    TESSARK_GRAPHICS_CALL(F::GdipRotateWorldTransform(m_graphics, angle, order));
}

Status Graphics::MultiplyTransform(const Matrix& matrix, MatrixOrder order) {
    if (matrix.NativeMatrix() == nullptr)
        return Keep(InvalidParameter);
    TESSARK_GRAPHICS_CALL(F::GdipMultiplyWorldTransform(m_graphics, matrix.NativeMatrix(), order));
}

Status Graphics::SetTransform(const Matrix& matrix) {
    if (matrix.NativeMatrix() == nullptr)
        return Keep(InvalidParameter);
    TESSARK_GRAPHICS_CALL(F::GdipSetWorldTransform(m_graphics, matrix.NativeMatrix()));
}

Status Graphics::GetTransform(Matrix& matrix) const {
    if (matrix.NativeMatrix() == nullptr)
        return Keep(InvalidParameter);
    TESSARK_GRAPHICS_CALL(F::GdipGetWorldTransform(m_graphics, matrix.NativeMatrix()));
}

Status Graphics::ResetTransform() { TESSARK_GRAPHICS_CALL(F::GdipResetWorldTransform(m_graphics)); }

Status Graphics::Clear(ARGB color) { TESSARK_GRAPHICS_CALL(F::GdipGraphicsClear(m_graphics, color)); }

Status Graphics::FillRectangle(const Brush& brush, const RectF& rect) {
    TESSARK_GRAPHICS_CALL(F::GdipFillRectangle(m_graphics, brush.NativeBrush(), rect.X, rect.Y, rect.Width, rect.Height));
}

Status Graphics::DrawRectangle(const Pen& pen, const RectF& rect) {
    TESSARK_GRAPHICS_CALL(F::GdipDrawRectangle(m_graphics, pen.NativePen(), rect.X, rect.Y, rect.Width, rect.Height));
}

namespace {

// libgdiplus strokes both ends with the start cap and draws neither triangles
// nor arrow heads: such pens draw their lines with flat ends, and the ends
// are filled here.
bool DrawsOwnCaps(const Pen& pen) {
    const LineCap start = pen.GetStartCap();
    const LineCap end = pen.GetEndCap();
    const auto ours = [](LineCap cap) { return cap == LineCapTriangle || cap == LineCapArrowAnchor; };
    return start != end || ours(start) || ours(end);
}

std::unique_ptr<Pen> FlatEnded(const Pen& pen) {
    std::unique_ptr<Pen> flat = pen.Clone();
    flat->SetStartCap(LineCapFlat);
    flat->SetEndCap(LineCapFlat);
    return flat;
}

}  // namespace

Status Graphics::DrawLine(const Pen& pen, float x1, float y1, float x2, float y2) {
    if (m_graphics == nullptr)
        return Keep(InvalidParameter);
    if (!DrawsOwnCaps(pen))
        return Keep(F::GdipDrawLine(m_graphics, pen.NativePen(), x1, y1, x2, y2));
    const std::unique_ptr<Pen> flat = FlatEnded(pen);
    const Status status = Keep(F::GdipDrawLine(m_graphics, flat->NativePen(), x1, y1, x2, y2));
    if (status == Ok) {
        FillLineCap(pen, pen.GetStartCap(), PointF{x2, y2}, PointF{x1, y1});
        FillLineCap(pen, pen.GetEndCap(), PointF{x1, y1}, PointF{x2, y2});
    }
    return status;
}

Status Graphics::FillEllipse(const Brush& brush, const RectF& rect) {
    TESSARK_GRAPHICS_CALL(F::GdipFillEllipse(m_graphics, brush.NativeBrush(), rect.X, rect.Y, rect.Width, rect.Height));
}

Status Graphics::DrawEllipse(const Pen& pen, const RectF& rect) {
    TESSARK_GRAPHICS_CALL(F::GdipDrawEllipse(m_graphics, pen.NativePen(), rect.X, rect.Y, rect.Width, rect.Height));
}

Status Graphics::DrawArc(const Pen& pen, const RectF& rect, float startAngle, float sweepAngle) {
    TESSARK_GRAPHICS_CALL(F::GdipDrawArc(m_graphics, pen.NativePen(), rect.X, rect.Y, rect.Width, rect.Height,
                                         startAngle, sweepAngle));
}

Status Graphics::FillPath(const Brush& brush, const GraphicsPath& path) {
    TESSARK_GRAPHICS_CALL(F::GdipFillPath(m_graphics, brush.NativeBrush(), path.NativePath()));
}

Status Graphics::DrawPath(const Pen& pen, const GraphicsPath& path) {
    if (m_graphics == nullptr)
        return Keep(InvalidParameter);
    if (!DrawsOwnCaps(pen))
        return Keep(F::GdipDrawPath(m_graphics, pen.NativePen(), path.NativePath()));
    const std::unique_ptr<Pen> flat = FlatEnded(pen);
    const Status status = Keep(F::GdipDrawPath(m_graphics, flat->NativePen(), path.NativePath()));
    if (status != Ok)
        return status;
    // Every open figure gets its caps, along its first and last segments.
    const std::vector<PointF> points = path.GetPoints();
    const std::vector<uint8_t> types = path.GetTypes();
    size_t first = 0;
    for (size_t i = 0; i < points.size() && i < types.size(); ++i) {
        if ((types[i] & kPathTypeMask) == 0)
            first = i;
        const bool figureEnds = i + 1 == points.size() || (types[i + 1] & kPathTypeMask) == 0;
        if (!figureEnds || (types[i] & kPathCloseFlag) != 0 || i == first)
            continue;
        FillLineCap(pen, pen.GetStartCap(), points[first + 1], points[first]);
        FillLineCap(pen, pen.GetEndCap(), points[i - 1], points[i]);
    }
    return status;
}

Status Graphics::FillRegion(const Brush& brush, const Region& region) {
    TESSARK_GRAPHICS_CALL(F::GdipFillRegion(m_graphics, brush.NativeBrush(), region.NativeRegion()));
}

void Graphics::FillLineCap(const Pen& pen, int cap, PointF from, PointF to) {
    if (cap == LineCapArrowAnchor) {
        DrawArrowAnchor(pen, from, to);
        return;
    }
    const float dx = to.X - from.X;
    const float dy = to.Y - from.Y;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float half = pen.GetWidth() / 2;
    if (!(length > 0.0f) || !std::isfinite(length) || !(half > 0.0f))
        return;
    // Along the line and across it, half a pen width long.
    const float ax = dx / length * half, ay = dy / length * half;
    const float nx = -ay, ny = ax;
    GraphicsPath shape;
    switch (cap) {
        case LineCapRound:
            shape.AddEllipse(RectF{to.X - half, to.Y - half, 2 * half, 2 * half});
            break;
        case LineCapSquare: {
            const PointF square[4] = {{to.X + nx, to.Y + ny},
                                      {to.X + nx + ax, to.Y + ny + ay},
                                      {to.X - nx + ax, to.Y - ny + ay},
                                      {to.X - nx, to.Y - ny}};
            shape.AddPolygon(square, 4);
            break;
        }
        case LineCapTriangle: {
            const PointF triangle[3] = {{to.X + nx, to.Y + ny}, {to.X + ax, to.Y + ay}, {to.X - nx, to.Y - ny}};
            shape.AddPolygon(triangle, 3);
            break;
        }
        default:
            return;
    }
    SolidBrush brush(pen.GetColor());
    Keep(F::GdipFillPath(m_graphics, brush.NativeBrush(), shape.NativePath()));
}

// A filled triangle of side four pen widths, its tip on the line's end.
void Graphics::DrawArrowAnchor(const Pen& pen, PointF from, PointF to) {
    const float dx = to.X - from.X;
    const float dy = to.Y - from.Y;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float width = std::max(pen.GetWidth(), 1.0f);
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    const float ux = dx / length;
    const float uy = dy / length;
    const float back = width * 2.0f * std::sqrt(3.0f);
    const float half = width * 2.0f;
    const PointF base{to.X - ux * back, to.Y - uy * back};
    const PointF head[3] = {to, {base.X - uy * half, base.Y + ux * half}, {base.X + uy * half, base.Y - ux * half}};
    GraphicsPath path;
    path.AddPolygon(head, 3);
    SolidBrush brush(pen.GetColor());
    Keep(F::GdipFillPath(m_graphics, brush.NativeBrush(), path.NativePath()));
}

Status Graphics::DrawImage(Bitmap& image, int x, int y) { TESSARK_GRAPHICS_CALL(F::GdipDrawImageI(m_graphics, ImageOf(image), x, y)); }

Status Graphics::DrawImage(Bitmap& image, float x, float y) {
    TESSARK_GRAPHICS_CALL(F::GdipDrawImage(m_graphics, ImageOf(image), x, y));
}

Status Graphics::DrawImage(Bitmap& image, int x, int y, int width, int height) {
    TESSARK_GRAPHICS_CALL(F::GdipDrawImageRectI(m_graphics, ImageOf(image), x, y, width, height));
}

Status Graphics::DrawImage(Bitmap& image, const RectF& destination, const RectF& source, Unit sourceUnit,
                           const ImageAttributes* attributes) {
    TESSARK_GRAPHICS_CALL(F::GdipDrawImageRectRect(m_graphics, ImageOf(image), destination.X, destination.Y,
                                                   destination.Width, destination.Height, source.X, source.Y,
                                                   source.Width, source.Height, sourceUnit,
                                                   attributes ? attributes->NativeAttributes() : nullptr, nullptr,
                                                   nullptr));
}

Status Graphics::DrawCachedBitmap(CachedBitmap& cached, int x, int y) {
    if (cached.Copy() == nullptr)
        return Keep(InvalidParameter);
    return DrawImage(*cached.Copy(), x, y);
}

Status Graphics::DrawString(std::u16string_view text, const Font& font, const RectF& layout, const StringFormat* format,
                            const Brush& brush) {
    const std::u16string terminated(text);
    TESSARK_GRAPHICS_CALL(F::GdipDrawString(m_graphics, terminated.c_str(), static_cast<int>(terminated.size()),
                                            font.NativeFont(), &layout, format ? format->NativeFormat() : nullptr,
                                            brush.NativeBrush()));
}

Status Graphics::MeasureString(std::u16string_view text, const Font& font, const RectF& layout,
                               const StringFormat* format, RectF& bounds) const {
    bounds = RectF{};
    const std::u16string terminated(text);
    int fitted = 0;
    int lines = 0;
    TESSARK_GRAPHICS_CALL(F::GdipMeasureString(m_graphics, terminated.c_str(), static_cast<int>(terminated.size()),
                                               font.NativeFont(), &layout, format ? format->NativeFormat() : nullptr,
                                               &bounds, &fitted, &lines));
}

#undef TESSARK_GRAPHICS_CALL

CachedBitmap::CachedBitmap(Bitmap& bitmap, Graphics& graphics) {
    if (graphics.NativeGraphics() == nullptr || bitmap.NativeBitmap() == nullptr) {
        Keep(InvalidParameter);
        return;
    }
    m_copy = bitmap.Clone(0, 0, static_cast<int>(bitmap.GetWidth()), static_cast<int>(bitmap.GetHeight()),
                          PixelFormat32bppPARGB);
    if (m_copy == nullptr)
        Keep(bitmap.GetLastStatus() != Ok ? bitmap.GetLastStatus() : GenericError);
}

}  // namespace Gdiplus

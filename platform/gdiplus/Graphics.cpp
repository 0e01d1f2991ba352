/*
 * Draws shapes, paths, images and text into a bitmap by forwarding to the flat functions on one
 * native graphics handle, which the constructor obtains and the destructor deletes. Without that
 * handle the drawing methods answer InvalidParameter, and statuses pass through Keep on their way
 * to the caller. Lines and paths take a longer route when the pen's caps are beyond libgdiplus: a
 * flat-ended clone strokes the line, shortened if a custom cap asks for it, and the caps are then
 * filled as separate outlines at the original ends. A cached bitmap is a converted copy that is
 * drawn like any other image.
 */
#include "platform/gdiplus/Graphics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/CustomLineCap.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/GdiplusFlatFills.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/ImageAttributes.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"

namespace Gdiplus {

namespace F = GdiplusFlat;

namespace {

// The flat API treats a bitmap as a kind of image, so the same handle serves under both pointer
// types; nothing is converted and ownership stays with the Bitmap.
F::GpImage* ImageOf(Bitmap& bitmap) { return reinterpret_cast<F::GpImage*>(bitmap.NativeBitmap()); }

// The low three bits of a path type byte give the kind of point, with 0 starting a figure; the
// higher bits are flags. For 0x81 the mask leaves 1, a line point, and the close flag is set.
constexpr uint8_t kPathTypeMask = 0x07;
constexpr uint8_t kPathCloseFlag = 0x80;

}  // namespace

// Failure does not throw: it is passed to Keep, and the object stays usable in the sense that its
// methods report InvalidParameter. GDI+ has to be started before any other flat call, hence the
// order.
Graphics::Graphics(Bitmap& image) {
    if (Keep(EnsureGdiplusStarted()) != Ok)
        return;
    if (image.NativeBitmap() == nullptr) {
        Keep(InvalidParameter);
        return;
    }
    // The handle is set back to null on failure, whatever the call left in it, because the
    // destructor and the guards in the methods go by null alone.
    if (Keep(F::GdipGetImageGraphicsContext(ImageOf(image), &m_graphics)) != Ok)
        m_graphics = nullptr;
}

Graphics::~Graphics() {
    if (m_graphics != nullptr)
        F::GdipDeleteGraphics(m_graphics);
}

// Expands to a whole return statement, so nothing after it on the same path runs. The call sits in
// one branch of a conditional and its arguments are evaluated only when there is a graphics.
#define TESSARK_GRAPHICS_CALL(call) return m_graphics ? Keep(call) : Keep(InvalidParameter)

Status Graphics::SetSmoothingMode(SmoothingMode mode) { TESSARK_GRAPHICS_CALL(F::GdipSetSmoothingMode(m_graphics, mode)); }

// The starting value is what callers get when there is no graphics, so a mode is returned even
// then; only the kept status tells the two cases apart.
SmoothingMode Graphics::GetSmoothingMode() const {
    int mode = SmoothingModeNone;
    if (m_graphics != nullptr)
        Keep(F::GdipGetSmoothingMode(m_graphics, &mode));
    return static_cast<SmoothingMode>(mode);
}

Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode) {
    TESSARK_GRAPHICS_CALL(F::GdipSetPixelOffsetMode(m_graphics, mode));
}

PixelOffsetMode Graphics::GetPixelOffsetMode() const {
    int mode = PixelOffsetModeDefault;
    if (m_graphics != nullptr)
        Keep(F::GdipGetPixelOffsetMode(m_graphics, &mode));
    return static_cast<PixelOffsetMode>(mode);
}

// ClearType is handed to the library as plain antialiasing, while m_hint remembers what the caller
// asked for. It changes only on success, so a rejected hint leaves the earlier one reported.
Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
    const TextRenderingHint native = hint == TextRenderingHintClearTypeGridFit ? TextRenderingHintAntiAlias : hint;
    if (m_graphics == nullptr)
        return Keep(InvalidParameter);
    const Status status = Keep(F::GdipSetTextRenderingHint(m_graphics, native));
    if (status == Ok)
        m_hint = hint;
    return status;
}

// Answered from m_hint, not the library, which would report antialiasing after ClearType had been
// set. Code that saves and restores the hint depends on this.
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
    // A null result means the path can be used as it stands. Otherwise the substitute must stay
    // alive until the native call has returned, which the local owner ensures.
    const std::unique_ptr<GraphicsPath> winding = path.WindingEquivalent();
    TESSARK_GRAPHICS_CALL(F::GdipSetClipPath(m_graphics, (winding ? *winding : path).NativePath(), mode));
}

// The clip is written into the native region the caller's object already holds, so that object
// must have been constructed successfully first.
Status Graphics::GetClip(Region& region) const {
    if (region.NativeRegion() == nullptr)
        return Keep(InvalidParameter);
    TESSARK_GRAPHICS_CALL(F::GdipGetClip(m_graphics, region.NativeRegion()));
}

Status Graphics::GetClipBounds(RectF& bounds) const {
    // Cleared before the guard, so that a call without a graphics leaves an empty rectangle and
    // not the caller's old values.
    bounds = RectF{};
    TESSARK_GRAPHICS_CALL(F::GdipGetClipBounds(m_graphics, &bounds));
}

Status Graphics::ResetClip() { TESSARK_GRAPHICS_CALL(F::GdipResetClip(m_graphics)); }

// The order matters once another transform is set: with a scale of 2 in place, a prepended move of
// 10 shifts the drawing by 20, an appended one by 10.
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

// Fills the caller's matrix in place; as in the other matrix methods, its handle is checked before
// the graphics is.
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
    // libgdiplus strokes an inset pen on the outline itself: the stroke is
    // kept inside by outlining a rectangle half a width smaller.
    if (pen.GetAlignment() == PenAlignmentInset && pen.GetWidth() > 0.0f) {
        // With width 4 and a rectangle at 10, 10 of 100 by 50, half is 2 and the outline becomes
        // 12, 12 of 96 by 46. The stroke reaches 2 outwards again, so its outer edge falls on the
        // requested rectangle.
        const float half = pen.GetWidth() / 2;
        std::unique_ptr<Pen> centred = pen.Clone();
        // The alignment is changed on a clone because the caller's pen is const and must stay
        // inset for its next use.
        centred->SetAlignment(PenAlignmentCenter);
        // The size is held at zero when the pen is wider than the rectangle: 3 wide with a pen of
        // 4 would otherwise give -1.
        TESSARK_GRAPHICS_CALL(F::GdipDrawRectangle(m_graphics, centred->NativePen(), rect.X + half, rect.Y + half,
                                                   std::max(rect.Width - 2 * half, 0.0f),
                                                   std::max(rect.Height - 2 * half, 0.0f)));
    }
    TESSARK_GRAPHICS_CALL(F::GdipDrawRectangle(m_graphics, pen.NativePen(), rect.X, rect.Y, rect.Width, rect.Height));
}

namespace {

// libgdiplus strokes both ends with the start cap and draws no triangles,
// anchors or custom caps: such pens draw their lines with flat ends, and the
// ends are filled here.
bool DrawsOwnCaps(const Pen& pen) {
    const LineCap start = pen.GetStartCap();
    const LineCap end = pen.GetEndCap();
    const auto ours = [](LineCap cap) {
        // The range test relies on the square, round, diamond and arrow anchors having consecutive
        // values just above LineCapNoAnchor.
        return cap == LineCapTriangle || (cap > LineCapNoAnchor && cap <= LineCapArrowAnchor) || cap == LineCapCustom;
    };
    // Two equal flat, round or square caps are left to the library. A flat start with a round end
    // is not, since the library would use the start cap for both.
    return start != end || ours(start) || ours(end);
}

// Works on a clone, so the caller's pen keeps the caps that FillLineCap is given afterwards.
std::unique_ptr<Pen> FlatEnded(const Pen& pen) {
    std::unique_ptr<Pen> flat = pen.Clone();
    flat->SetStartCap(LineCapFlat);
    flat->SetEndCap(LineCapFlat);
    return flat;
}

// How far a custom cap's base inset pulls the line's end back, in pixels.
float CapInset(const Pen& pen, LineCap cap, const CustomCapShape* shape) {
    if (cap != LineCapCustom || shape == nullptr)
        return 0.0f;
    // A base inset of 2, a width scale of 1 and a pen 3 wide pull the end back by 6.
    const float inset = shape->baseInset * shape->widthScale * pen.GetWidth();
    // A negative, infinite or NaN product counts as no inset, which leaves the line at full
    // length.
    return std::isfinite(inset) && inset > 0.0f ? inset : 0.0f;
}

// `to` moved towards `from` by `distance`, never past it.
PointF PulledBack(PointF from, PointF to, float distance) {
    const float dx = to.X - from.X;
    const float dy = to.Y - from.Y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // The comparisons are negated so that NaN also ends up here. A zero length has no direction
    // and would divide by zero below.
    if (!(distance > 0.0f) || !(length > 0.0f) || !std::isfinite(length))
        return to;
    // From 0, 0 to 10, 0 a distance of 3 keeps 0.7 of the length and gives 7, 0; a distance of 15
    // is clamped and gives the starting point.
    const float keep = std::max(0.0f, length - distance) / length;
    return PointF{from.X + dx * keep, from.Y + dy * keep};
}

}  // namespace

// The returned status is that of the line itself. Caps are added only after it has been drawn, and
// a failure while filling one does not change the result.
Status Graphics::DrawLine(const Pen& pen, float x1, float y1, float x2, float y2) {
    if (m_graphics == nullptr)
        return Keep(InvalidParameter);
    if (!DrawsOwnCaps(pen))
        return Keep(F::GdipDrawLine(m_graphics, pen.NativePen(), x1, y1, x2, y2));
    const std::unique_ptr<Pen> flat = FlatEnded(pen);
    const PointF start{x1, y1};
    const PointF end{x2, y2};
    // The arguments are swapped for the start, because the point to be capped always comes second
    // and the direction must lead out of the line there.
    const PointF from = PulledBack(end, start, CapInset(pen, pen.GetStartCap(), pen.GetCustomStartShape()));
    const PointF to = PulledBack(start, end, CapInset(pen, pen.GetEndCap(), pen.GetCustomEndShape()));
    const Status status = Keep(F::GdipDrawLine(m_graphics, flat->NativePen(), from.X, from.Y, to.X, to.Y));
    if (status == Ok) {
        // The caps get the requested ends, not the pulled back ones: the inset makes room for the
        // cap without moving it.
        FillLineCap(pen, pen.GetStartCap(), pen.GetCustomStartShape(), end, start);
        FillLineCap(pen, pen.GetEndCap(), pen.GetCustomEndShape(), start, end);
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

Status Graphics::FillClosedCurve(const Brush& brush, const PointF* points, int count, float tension, FillMode mode) {
    // A closed curve without tension is made of straight segments, so the polygon call fills the
    // same shape.
    if (tension == 0.0f) {
        TESSARK_GRAPHICS_CALL(F::GdipFillPolygon(m_graphics, brush.NativeBrush(), points, count, mode));
    }
    TESSARK_GRAPHICS_CALL(F::GdipFillClosedCurve2(m_graphics, brush.NativeBrush(), points, count, tension, mode));
}

// For pens with caps of our own, this first collects the two ends of each open figure, then
// strokes the path with flat ends, pulled back if need be, and finally fills the caps at the ends
// collected.
Status Graphics::DrawPath(const Pen& pen, const GraphicsPath& path) {
    if (m_graphics == nullptr)
        return Keep(InvalidParameter);
    if (!DrawsOwnCaps(pen))
        return Keep(F::GdipDrawPath(m_graphics, pen.NativePen(), path.NativePath()));
    const std::unique_ptr<Pen> flat = FlatEnded(pen);
    std::vector<PointF> points = path.GetPoints();
    const std::vector<uint8_t> types = path.GetTypes();
    // Types are read by point index below, so lists of different lengths cannot be walked; the
    // path is then stroked with flat ends and no caps.
    if (points.size() != types.size())
        return Keep(F::GdipDrawPath(m_graphics, flat->NativePen(), path.NativePath()));
    // Open figures: each end as drawn before a custom cap's inset, and the
    // segment it ends.
    struct End {
        PointF from;
        PointF to;
        size_t index;
    };
    std::vector<std::pair<End, End>> ends;
    // Index of the point that started the current figure.
    size_t first = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if ((types[i] & kPathTypeMask) == 0)
            first = i;
        // A figure ends at the last point or just before the next start point. The bound is tested
        // first, so types[i + 1] is read only when it exists.
        const bool figureEnds = i + 1 == points.size() || (types[i + 1] & kPathTypeMask) == 0;
        // Closed figures have no ends to cap, and a figure of one point has no direction.
        if (!figureEnds || (types[i] & kPathCloseFlag) != 0 || i == first)
            continue;
        // Types 0, 1, 1, 0, 1 give two figures, with ends at points 0 and 2 and at 3 and 4. The
        // neighbouring point sets the direction; on a Bezier segment that is the control point,
        // which lies on the tangent at the end.
        ends.push_back({End{points[first + 1], points[first], first}, End{points[i - 1], points[i], i}});
    }
    const float startInset = CapInset(pen, pen.GetStartCap(), pen.GetCustomStartShape());
    const float endInset = CapInset(pen, pen.GetEndCap(), pen.GetCustomEndShape());
    Status status = Ok;
    if (startInset > 0.0f || endInset > 0.0f) {
        for (const auto& [start, end] : ends) {
            // Only the copied points move. The saved ends stay as they were, so in a figure of two
            // points the first change does not affect the second, and the caps still find their
            // original places.
            points[start.index] = PulledBack(start.from, start.to, startInset);
            points[end.index] = PulledBack(end.from, end.to, endInset);
        }
        F::GpPath* inset = nullptr;
        // The shortened path is a temporary native one, owned here and deleted right after the
        // stroke. If it cannot be created there is nothing to delete.
        status = Keep(F::GdipCreatePath2(points.data(), types.data(), static_cast<int>(points.size()),
                                         path.GetFillMode(), &inset));
        if (status != Ok)
            return status;
        status = Keep(F::GdipDrawPath(m_graphics, flat->NativePen(), inset));
        F::GdipDeletePath(inset);
    } else {
        status = Keep(F::GdipDrawPath(m_graphics, flat->NativePen(), path.NativePath()));
    }
    if (status != Ok)
        return status;
    for (const auto& [start, end] : ends) {
        FillLineCap(pen, pen.GetStartCap(), pen.GetCustomStartShape(), start.from, start.to);
        FillLineCap(pen, pen.GetEndCap(), pen.GetCustomEndShape(), end.from, end.to);
    }
    return status;
}

Status Graphics::FillRegion(const Brush& brush, const Region& region) {
    TESSARK_GRAPHICS_CALL(F::GdipFillRegion(m_graphics, brush.NativeBrush(), region.NativeRegion()));
}

// Builds the cap as an outline around the line's end and fills it with the pen's colour. The
// direction runs from the inner point to the end, and a line without length gets no cap.
void Graphics::FillLineCap(const Pen& pen, int cap, const CustomCapShape* custom, PointF from, PointF to) {
    const float dx = to.X - from.X;
    const float dy = to.Y - from.Y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    // Along the line, out of its end, and across it.
    const PointF along{dx / length, dy / length};
    // Along turned by a quarter: for a line running right, along is 1, 0 and across is 0, -1,
    // which points up on a y axis that runs down.
    const PointF across{along.Y, -along.X};
    GraphicsPath outline;
    // A polygon of (across, along) offsets from the end, in units of `unit`.
    const auto polygon = [&](std::initializer_list<PointF> offsets, float unit) {
        // With the end at 10, 0, a line running right and a unit of 2, the offset 1, 1 lands at
        // 12, -2: one unit outwards and one across.
        std::vector<PointF> corners;
        for (const PointF& o : offsets)
            corners.push_back(PointF{to.X + (across.X * o.X + along.X * o.Y) * unit,
                                     to.Y + (across.Y * o.X + along.Y * o.Y) * unit});
        outline.AddPolygon(corners.data(), static_cast<int>(corners.size()));
    };
    // Ordinary caps use half the pen width and anchors the whole, but at least 1: a pen 4 wide
    // gives 2 and 4, a pen 0.2 wide gives 0.1 and 1.
    const float half = pen.GetWidth() / 2;
    // Anchors stay visible on hairline pens.
    const float anchor = std::max(pen.GetWidth(), 1.0f);
    switch (cap) {
        case LineCapRound:
            // A pen without width has no cap to fill; the negated test also catches NaN.
            if (!(half > 0.0f))
                return;
            // A full circle is enough, as its inner half lies over the stroke, which is just as
            // wide.
            outline.AddEllipse(RectF{to.X - half, to.Y - half, 2 * half, 2 * half});
            break;
        case LineCapSquare:
            if (!(half > 0.0f))
                return;
            // Starts level with the end and reaches half a width beyond it, so it meets the
            // flat-ended stroke edge to edge.
            polygon({{-1, 0}, {-1, 1}, {1, 1}, {1, 0}}, half);
            break;
        case LineCapTriangle:
            if (!(half > 0.0f))
                return;
            polygon({{-1, 0}, {0, 1}, {1, 0}}, half);
            break;
        // The anchors are centred on the end, one pen width out each way.
        case LineCapSquareAnchor:
            // A pen 4 wide gives a square of 8 by 8, half of it beyond the end.
            polygon({{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}, anchor);
            break;
        case LineCapRoundAnchor:
            outline.AddEllipse(RectF{to.X - anchor, to.Y - anchor, 2 * anchor, 2 * anchor});
            break;
        case LineCapDiamondAnchor:
            polygon({{0, -1}, {-1, 0}, {0, 1}, {1, 0}}, anchor);
            break;
        // A triangle of side four pen widths, its tip on the end.
        case LineCapArrowAnchor:
            // The base corners lie 2 units to each side and 2 * sqrt(3) back, so each slanted side
            // is sqrt(4 + 12) = 4 units, equal to the base.
            polygon({{0, 0}, {-2, -2 * std::sqrt(3.0f)}, {2, -2 * std::sqrt(3.0f)}}, anchor);
            break;
        case LineCapCustom:
            if (custom != nullptr)
                DrawCustomCap(pen, *custom, to, along, across);
            // Leaves the method instead of the switch, because DrawCustomCap does its own painting
            // and the outline here is still empty.
            return;
        default:
            // Flat ends and LineCapNoAnchor arrive here and add nothing to the line.
            return;
    }
    SolidBrush brush(pen.GetColor());
    Keep(F::GdipFillPath(m_graphics, brush.NativeBrush(), outline.NativePath()));
}

// The cap's fill path filled, or its stroke path outlined with the line's
// colour and width, scaled by the pen's width times the cap's width scale.
void Graphics::DrawCustomCap(const Pen& pen, const CustomCapShape& shape, PointF to, PointF along, PointF across) {
    // Fill points take precedence: the stroke points are used only when there are none.
    const bool fills = !shape.fillPoints.empty();
    const std::vector<PointF>& source = fills ? shape.fillPoints : shape.strokePoints;
    const std::vector<uint8_t>& types = fills ? shape.fillTypes : shape.strokeTypes;
    const float unit = pen.GetWidth() * shape.widthScale;
    // The native call below takes one count for both arrays, so they must match in length. An
    // infinite or NaN unit would spoil every point.
    if (source.empty() || source.size() != types.size() || !std::isfinite(unit))
        return;
    std::vector<PointF> points;
    points.reserve(source.size());
    // Cap coordinates have x across the line and y along it, with positive y beyond the end.
    // Scaling by unit makes the cap grow with the pen.
    for (const PointF& p : source)
        points.push_back(PointF{to.X + (across.X * p.X + along.X * p.Y) * unit,
                                to.Y + (across.Y * p.X + along.Y * p.Y) * unit});
    F::GpPath* native = nullptr;
    // A failure here is not passed to Keep; the cap is simply left out.
    if (F::GdipCreatePath2(points.data(), types.data(), static_cast<int>(points.size()), FillModeWinding, &native) !=
        Ok)
        return;
    if (fills) {
        SolidBrush brush(pen.GetColor());
        Keep(F::GdipFillPath(m_graphics, brush.NativeBrush(), native));
    } else {
        GraphicsPath outline;
        // DrawPath takes a GraphicsPath, so the native points are added to one. The last argument,
        // 0, asks for no line joining them to an earlier figure.
        Keep(F::GdipAddPathPath(outline.NativePath(), native, 0));
        // The stroke has the line's own width; the cap's width scale applies to the shape's points
        // alone.
        Pen stroke(pen.GetColor(), pen.GetWidth());
        stroke.SetStartCap(shape.strokeStartCap);
        stroke.SetEndCap(shape.strokeEndCap);
        stroke.SetLineJoin(shape.strokeJoin);
        // Going back through DrawPath lets the cap's stroke have caps that the library does not
        // draw itself.
        DrawPath(stroke, outline);
    }
    // Reached from both branches, as the native path is only needed until its points have been
    // filled or added to the outline.
    F::GdipDeletePath(native);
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
    // Attributes are optional and become a null handle when absent. The last two arguments are the
    // abort callback and its data, which are not used.
    TESSARK_GRAPHICS_CALL(F::GdipDrawImageRectRect(m_graphics, ImageOf(image), destination.X, destination.Y,
                                                   destination.Width, destination.Height, source.X, source.Y,
                                                   source.Width, source.Height, sourceUnit,
                                                   attributes ? attributes->NativeAttributes() : nullptr, nullptr,
                                                   nullptr));
}

Status Graphics::DrawCachedBitmap(CachedBitmap& cached, int x, int y) {
    // The copy is null when the cached bitmap could not be made, so the check must come before it
    // is dereferenced.
    if (cached.Copy() == nullptr)
        return Keep(InvalidParameter);
    return DrawImage(*cached.Copy(), x, y);
}

Status Graphics::DrawString(std::u16string_view text, const Font& font, const RectF& layout, const StringFormat* format,
                            const Brush& brush) {
    // A view need not end in a null character, so the text is copied into a string that does. The
    // length is passed as well.
    const std::u16string terminated(text);
    TESSARK_GRAPHICS_CALL(F::GdipDrawString(m_graphics, terminated.c_str(), static_cast<int>(terminated.size()),
                                            font.NativeFont(), &layout, format ? format->NativeFormat() : nullptr,
                                            brush.NativeBrush()));
}

Status Graphics::MeasureString(std::u16string_view text, const Font& font, const RectF& layout,
                               const StringFormat* format, RectF& bounds) const {
    bounds = RectF{};
    const std::u16string terminated(text);
    // The library reports how many characters and lines fit through these two; callers are given
    // only the bounds.
    int fitted = 0;
    int lines = 0;
    TESSARK_GRAPHICS_CALL(F::GdipMeasureString(m_graphics, terminated.c_str(), static_cast<int>(terminated.size()),
                                               font.NativeFont(), &layout, format ? format->NativeFormat() : nullptr,
                                               &bounds, &fitted, &lines));
}

#undef TESSARK_GRAPHICS_CALL

// The graphics only has to be valid: the copy is made from the bitmap alone, in a premultiplied
// 32-bit format.
CachedBitmap::CachedBitmap(Bitmap& bitmap, Graphics& graphics) {
    if (graphics.NativeGraphics() == nullptr || bitmap.NativeBitmap() == nullptr) {
        Keep(InvalidParameter);
        return;
    }
    m_copy = bitmap.Clone(0, 0, static_cast<int>(bitmap.GetWidth()), static_cast<int>(bitmap.GetHeight()),
                          PixelFormat32bppPARGB);
    // If the bitmap itself reports Ok, GenericError stands in, so that a missing copy is not
    // recorded as a success.
    if (m_copy == nullptr)
        Keep(bitmap.GetLastStatus() != Ok ? bitmap.GetLastStatus() : GenericError);
}

}  // namespace Gdiplus

/*
 * Draws the basic symbol shapes with GDI+. Each OnDraw takes the object's rectangle in grid units,
 * adds the position, multiplies by the zoom and paints with a pen, brush or font made for that
 * call, so none of these is kept between draws. Box-shaped objects and text go through Placed, the
 * line scales its two end points itself, and both path shapes share DrawStretchedPath, which
 * transforms a clone and leaves the stored path as it was.
 */
#include "catalogue/ShapeObjects.h"

#include <cmath>

#include "drawing/DrawingHelpers.h"
#include "drawing/FontStyles.h"

namespace {

// The object's rectangle moved by the position and scaled, origin included.
Gdiplus::RectF Placed(const CGraphicsObj& obj, float zoom, const Gdiplus::PointF& position) {
    // The position is in grid units too, because it is added before the scaling: X = 2 at position
    // 3 and zoom 8 ends at 40.
    Gdiplus::RectF r = obj.GetRect();
    r.X += position.X;
    r.Y += position.Y;
    return ScaleRect(r, zoom, true);
}

// A pen of the object's colour, pen width x zoom and dash style.
class ShapePen : public Gdiplus::Pen {
public:
    ShapePen(Gdiplus::ARGB colour, float zoom, float penWidth, int dashStyle)
        : Gdiplus::Pen(colour, zoom * penWidth, Gdiplus::UnitWorld) {
        // The shapes keep the dash style as a plain int; the cast does not check it, so it must be
        // a Gdiplus::DashStyle value.
        SetDashStyle(static_cast<Gdiplus::DashStyle>(dashStyle));
    }
};

// Draws the path stretched from its bounds into the object's rectangle, or
// nothing when the bounds have no extent (the scale would not be finite).
template <typename Paint>
void DrawStretchedPath(const CGraphicsObj& obj, const Gdiplus::GraphicsPath& path, float zoom,
                       const Gdiplus::PointF& position, Paint&& paint) {
    Gdiplus::RectF b;
    // A straight horizontal or vertical path has no extent on one axis and stops here, before the
    // divisions below.
    if (path.GetBounds(b) != Gdiplus::Ok || !(b.Width != 0) || !(b.Height != 0))
        return;
    const Gdiplus::RectF r = obj.GetRect();
    const float sx = r.Width / b.Width * zoom;
    const float sy = r.Height / b.Height * zoom;
    // Catches what the zero test lets through, such as a NaN bound or an overflow from dividing by
    // a tiny extent.
    if (!std::isfinite(sx) || !std::isfinite(sy))
        return;
    Gdiplus::Matrix matrix;
    // The prepended scale acts on the points before this shift. As the rectangle is the path's own
    // bounds, sx and sy equal the zoom and r - b is zero, so a point at 3 with position 2 and zoom
    // 8 lands at 40.
    matrix.Translate((r.X - b.X + position.X) * zoom, (r.Y - b.Y + position.Y) * zoom);
    matrix.Scale(sx, sy, Gdiplus::MatrixOrderPrepend);
    // Transform changes a path in place; on the stored path the zoom and position would add up
    // from draw to draw.
    std::unique_ptr<Gdiplus::GraphicsPath> placed = path.Clone();
    placed->Transform(matrix);
    paint(*placed);
}

}  // namespace

CGOArc::CGOArc(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour, float penWidth, float startAngle,
               float sweepAngle, int dashStyle)
    : CGraphicsObj(rect, colour),
      m_penWidth(penWidth),
      m_startAngle(startAngle),
      m_sweepAngle(sweepAngle),
      m_dashStyle(dashStyle) {
}

void CGOArc::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    const ShapePen pen(GetColour(), zoom, m_penWidth, m_dashStyle);
    // The angles are degrees clockwise from the x axis and need no scaling; only the box and the
    // pen width follow the zoom.
    g.DrawArc(pen, Placed(*this, zoom, position), m_startAngle, m_sweepAngle);
}

CGOEllipse::CGOEllipse(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour, float penWidth, int dashStyle)
    : CGraphicsObj(rect, colour), m_penWidth(penWidth), m_dashStyle(dashStyle) {
}

void CGOEllipse::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    const ShapePen pen(GetColour(), zoom, m_penWidth, m_dashStyle);
    g.DrawEllipse(pen, Placed(*this, zoom, position));
}

CGOEllipseFilled::CGOEllipseFilled(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour)
    : CGraphicsObj(rect, colour) {
}

void CGOEllipseFilled::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    const Gdiplus::SolidBrush brush(GetColour());
    g.FillEllipse(brush, Placed(*this, zoom, position));
}

CGOLine::CGOLine(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour, float penWidth, int dashStyle)
    : CGraphicsObj(rect, colour), m_penWidth(penWidth), m_dashStyle(dashStyle) {
}

void CGOLine::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    ShapePen pen(GetColour(), zoom, m_penWidth, m_dashStyle);
    pen.SetStartCap(Gdiplus::LineCapRound);
    pen.SetEndCap(Gdiplus::LineCapRound);
    const Gdiplus::RectF r = GetRect();
    const Gdiplus::PointF from = ScalePoint({r.X + position.X, r.Y + position.Y}, zoom);
    const Gdiplus::PointF to = ScalePoint({r.X + r.Width + position.X, r.Y + r.Height + position.Y}, zoom);
    g.DrawLine(pen, from.X, from.Y, to.X, to.Y);
}

namespace {

// Gives the base class its rectangle in the initialiser lists of both path shapes, from the
// caller's path, since m_path does not exist yet at that point.
Gdiplus::RectF PathBounds(const Gdiplus::GraphicsPath& path) {
    Gdiplus::RectF bounds;
    path.GetBounds(bounds);
    return bounds;
}

}  // namespace

CGOPath::CGOPath(const Gdiplus::GraphicsPath& path, const Gdiplus::ARGB& colour, float penWidth, int dashStyle)
    : CGraphicsObj(PathBounds(path), colour), m_path(path.Clone()), m_penWidth(penWidth), m_dashStyle(dashStyle) {
}

// Destroying m_path needs the complete GraphicsPath type, which the header need not provide.
CGOPath::~CGOPath() = default;

void CGOPath::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    DrawStretchedPath(*this, *m_path, zoom, position, [&](const Gdiplus::GraphicsPath& placed) {
        // The pen is applied after the path has been transformed, so its width is scaled once, by
        // the zoom here.
        const ShapePen pen(GetColour(), zoom, m_penWidth, m_dashStyle);
        g.DrawPath(pen, placed);
    });
}

CGOPathFilled::CGOPathFilled(const Gdiplus::GraphicsPath& path, const Gdiplus::ARGB& colour)
    : CGraphicsObj(PathBounds(path), colour), m_path(path.Clone()) {
}

CGOPathFilled::~CGOPathFilled() = default;

void CGOPathFilled::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    DrawStretchedPath(*this, *m_path, zoom, position, [&](const Gdiplus::GraphicsPath& placed) {
        const Gdiplus::SolidBrush brush(GetColour());
        g.FillPath(brush, placed);
    });
}

CGORectFilled::CGORectFilled(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour) : CGraphicsObj(rect, colour) {}

void CGORectFilled::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    const Gdiplus::SolidBrush brush(GetColour());
    g.FillRectangle(brush, Placed(*this, zoom, position));
}

CGOSingleLineText::CGOSingleLineText(const Gdiplus::RectF& rect, const CString& text, int textStyle, float textSize,
                                     const Gdiplus::ARGB& colour)
    : CGraphicsObj(rect, colour), m_text(text), m_textStyle(textStyle), m_textSize(textSize) {
}

Gdiplus::SizeF CGOSingleLineText::GetSize(Gdiplus::Graphics* g) const {
    if (g == nullptr)
        return {0, 0};
    // A text size of 1.65 is measured with a 13.2 font; multiplying by 0.125 turns the result back
    // into grid units, so a measured width of 40 returns 5.
    const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(m_textStyle, m_textSize * 8.0f);
    const Gdiplus::RectF measured = MeasureText(*g, m_text, *font, 1000.0f);
    return {measured.Width * 0.125f, measured.Height * 0.125f};
}

void CGOSingleLineText::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(m_textStyle, zoom * m_textSize);
    DrawStringInRect(g, Placed(*this, zoom, position), m_text, *font, GetColour(), m_horizontal, m_vertical, false);
}

/*
 * Drawing objects hold their state in unit coordinates and paint through one overridable step.
 * Draw and DrawShadow check visibility and then call OnDraw, so a subclass supplies only the
 * painting, and a shadow is that same painting with the main colour swapped for a moment.
 * Primitive bodies take their fill from one process-wide colour.
 */
#include "catalogue/GraphicsObj.h"

#include <atomic>

#include "drawing/DrawingHelpers.h"

namespace {

// Relaxed access is enough because this is a single value that publishes no other data.
std::atomic<Gdiplus::ARGB> g_stdPrimitiveBackgroundColour{0xff606060};

}  // namespace

CGraphicsObj::CGraphicsObj(const Gdiplus::RectF& rect) : m_rect(rect) {}

CGraphicsObj::CGraphicsObj(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour)
    : m_rect(rect), m_colour(colour) {
}

bool CGraphicsObj::SetVisible(bool visible) {
    if (m_visible == visible)
        return false;
    m_visible = visible;
    return true;
}

Gdiplus::SizeF CGraphicsObj::GetSize(Gdiplus::Graphics*) const {
    return {m_rect.Width, m_rect.Height};
}

bool CGraphicsObj::SetColour(const Gdiplus::ARGB& colour) {
    if (m_colour == colour)
        return false;
    m_colour = colour;
    return true;
}

bool CGraphicsObj::SetColour2(const Gdiplus::ARGB& colour) {
    if (m_colour2 == colour)
        return false;
    m_colour2 = colour;
    return true;
}

bool CGraphicsObj::SetShadowOffset(float offset) {
    // A NaN never compares equal, so it always counts as a change.
    if (m_shadowOffset == offset)
        return false;
    m_shadowOffset = offset;
    return true;
}

void CGraphicsObj::OnDraw(Gdiplus::Graphics&, float, const Gdiplus::PointF&) {}

void CGraphicsObj::Draw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    if (IsVisible())
        OnDraw(g, zoom, position);
}

// The grey goes through the virtual SetColour so that an object made of parts can pass it on. It
// shows only where OnDraw paints with the main colour.
void CGraphicsObj::DrawShadow(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    if (!IsVisible())
        return;
    const Gdiplus::ARGB saved = GetColour();
    const Gdiplus::ARGB alpha = saved >> 24;
    // Halves the alpha and replaces the rest with mid grey: 0xff606060 becomes 0x7f808080.
    SetColour(((alpha >> 1) << 24) | 0x808080);
    const float offset = GetShadowOffset();
    OnDraw(g, zoom, {position.X + offset, position.Y + offset});
    SetColour(saved);
}

// The point is compared in the object's own units, without position or zoom. With X 0 and Width 2,
// 0 hits and 2 does not, so two touching rectangles never both claim their shared edge.
CGraphicsObj* CGraphicsObj::HitTest(const Gdiplus::PointF& p) {
    if (!IsVisible())
        return nullptr;
    const Gdiplus::RectF r = GetRect();
    const bool inX = r.X <= p.X && p.X < r.X + r.Width;
    const bool inY = r.Y <= p.Y && p.Y < r.Y + r.Height;
    return inX && inY ? this : nullptr;
}

CGORoundRectFilled::CGORoundRectFilled(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour)
    : CGraphicsObj(rect, colour) {
}

void CGORoundRectFilled::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    Gdiplus::RectF r = GetRect();
    r.X += position.X;
    r.Y += position.Y;
    const Gdiplus::SolidBrush brush(GetColour());
    // Corners of one unit across at any zoom.
    FillRoundRect(g, brush, ScaleRect(r, zoom, true), zoom);
}

// The colour is copied here, so a later SetStdPrimitiveBackgroundColour leaves existing bodies
// unchanged.
CGOStdPrimitiveBackground::CGOStdPrimitiveBackground(const Gdiplus::RectF& rect)
    : CGORoundRectFilled(rect, GetStdPrimitiveBackgroundColour()) {
}

Gdiplus::ARGB GetStdPrimitiveBackgroundColour() {
    return g_stdPrimitiveBackgroundColour.load(std::memory_order_relaxed);
}

void SetStdPrimitiveBackgroundColour(Gdiplus::ARGB colour) {
    g_stdPrimitiveBackgroundColour.store(colour, std::memory_order_relaxed);
}

/*
 * Paints a connector symbol as an ordered list of owned shapes, later ones over earlier ones, and
 * derives a highlight from its link colour.
 */
#include "catalogue/InOutSymbol.h"

#include <algorithm>

#include "drawing/DrawingHelpers.h"

CInOutSymbol::CInOutSymbol(int id, const CString& name, const Gdiplus::ARGB& colour)
    : m_id(id), m_name(name), m_colour(colour) {
}

CInOutSymbol::~CInOutSymbol() = default;

void CInOutSymbol::AddShape(std::unique_ptr<CGraphicsObj> shape, bool background) {
    m_shapes.push_back({std::move(shape), background});
}

void CInOutSymbol::Draw(Gdiplus::Graphics& g, float zoom, float x, float y, bool shadowed) const {
    const Gdiplus::PointF position{x, y};
    for (const Shape& shape : m_shapes) {
        if (shadowed && shape.background)
            shape.object->DrawShadow(g, zoom, position);
        else
            shape.object->Draw(g, zoom, position);
    }
}

void CInOutSymbol::DrawInRect(Gdiplus::Graphics& g, const Gdiplus::RectF& r, bool shadowed) const {
    const float scale = 0.5f * std::min(r.Width, r.Height);
    if (!(scale > 0.0f))
        return;
    // Dividing the centre by the scale cancels the zoom applied in drawing: a 40 x 20 rectangle at
    // (10, 20) gives scale 10 and position (3, 3), which lands on pixel (30, 30).
    Draw(g, scale, (r.X + r.Width / 2) / scale, (r.Y + r.Height / 2) / scale, shadowed);
}

Gdiplus::ARGB CInOutSymbol::GetHighlightColour(float amount) const {
    if (!(amount > 0.0f))
        return m_colour;
    const float t = std::min(amount, 1.0f);
    const Gdiplus::ARGB rgb = m_colour & 0x00ffffff;
    // Alpha is masked off, so the colour alone picks the direction. Darkening is capped: amount
    // 0.5 gives weight 0.375, and 1 gives 0.75.
    const bool light = rgb == 0x00ffffff || rgb == 0x00ffff80;
    if (light)
        return LerpColour(m_colour, 0xffffffff, t);
    return LerpColour(m_colour, 0xff000000, 0.75f * t);
}

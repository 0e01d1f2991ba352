#include "platform/gdiplus/Pen.h"

namespace Gdiplus {

Pen::Pen(ARGB color, float width, Unit unit) {
    if (Keep(EnsureGdiplusStarted()) != Ok)
        return;
    if (Keep(GdiplusFlat::GdipCreatePen1(color, width, unit, &m_pen)) != Ok)
        m_pen = nullptr;
}

Pen::~Pen() {
    if (m_pen != nullptr)
        GdiplusFlat::GdipDeletePen(m_pen);
}

Status Pen::Keep(Status status) const {
    if (status != Ok)
        m_lastStatus = status;
    return status;
}

Status Pen::SetDashStyle(DashStyle style) {
    if (m_pen == nullptr)
        return Keep(InvalidParameter);
    return Keep(GdiplusFlat::GdipSetPenDashStyle(m_pen, style));
}

ARGB Pen::GetColor() const {
    ARGB color = 0;
    if (m_pen != nullptr)
        Keep(GdiplusFlat::GdipGetPenColor(m_pen, &color));
    return color;
}

float Pen::GetWidth() const {
    float width = 0.0f;
    if (m_pen != nullptr)
        Keep(GdiplusFlat::GdipGetPenWidth(m_pen, &width));
    return width;
}

Unit Pen::GetUnit() const {
    GdiplusFlat::GpUnit unit = UnitWorld;
    if (m_pen != nullptr)
        Keep(GdiplusFlat::GdipGetPenUnit(m_pen, &unit));
    return static_cast<Unit>(unit);
}

DashStyle Pen::GetDashStyle() const {
    GdiplusFlat::GpDashStyle style = DashStyleSolid;
    if (m_pen != nullptr)
        Keep(GdiplusFlat::GdipGetPenDashStyle(m_pen, &style));
    return static_cast<DashStyle>(style);
}

}  // namespace Gdiplus

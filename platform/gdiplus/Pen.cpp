#include "platform/gdiplus/Pen.h"

#include "platform/gdiplus/Brush.h"

namespace Gdiplus {

Pen::Pen(ARGB color, float width, Unit unit) {
    if (Keep(EnsureGdiplusStarted()) != Ok)
        return;
    if (Keep(GdiplusFlat::GdipCreatePen1(color, width, unit, &m_pen)) != Ok)
        m_pen = nullptr;
}

Pen::Pen(const Brush& brush, float width, Unit unit) {
    if (Keep(EnsureGdiplusStarted()) != Ok)
        return;
    if (brush.NativeBrush() == nullptr) {
        Keep(InvalidParameter);
        return;
    }
    if (Keep(GdiplusFlat::GdipCreatePen2(brush.NativeBrush(), width, unit, &m_pen)) != Ok)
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

std::unique_ptr<Pen> Pen::Clone() const {
    std::unique_ptr<Pen> copy(new Pen);
    if (m_pen == nullptr) {
        copy->m_lastStatus = m_lastStatus == Ok ? InvalidParameter : m_lastStatus;
        return copy;
    }
    if (copy->Keep(GdiplusFlat::GdipClonePen(m_pen, &copy->m_pen)) != Ok)
        copy->m_pen = nullptr;
    return copy;
}

Status Pen::SetLineJoin(LineJoin join) {
    return m_pen ? Keep(GdiplusFlat::GdipSetPenLineJoin(m_pen, join)) : Keep(InvalidParameter);
}

LineJoin Pen::GetLineJoin() const {
    int join = LineJoinMiter;
    if (m_pen != nullptr)
        Keep(GdiplusFlat::GdipGetPenLineJoin(m_pen, &join));
    return static_cast<LineJoin>(join);
}

Status Pen::SetDashPattern(const float* lengths, int count) {
    if (m_pen == nullptr)
        return Keep(InvalidParameter);
    return Keep(GdiplusFlat::GdipSetPenDashArray(m_pen, lengths, count));
}

Status Pen::SetDashStyle(DashStyle style) {
    if (m_pen == nullptr)
        return Keep(InvalidParameter);
    return Keep(GdiplusFlat::GdipSetPenDashStyle(m_pen, style));
}

Status Pen::SetWidth(float width) {
    return m_pen ? Keep(GdiplusFlat::GdipSetPenWidth(m_pen, width)) : Keep(InvalidParameter);
}

Status Pen::SetColor(ARGB color) {
    return m_pen ? Keep(GdiplusFlat::GdipSetPenColor(m_pen, color)) : Keep(InvalidParameter);
}

Status Pen::SetStartCap(LineCap cap) {
    return m_pen ? Keep(GdiplusFlat::GdipSetPenStartCap(m_pen, cap)) : Keep(InvalidParameter);
}

Status Pen::SetAlignment(PenAlignment alignment) {
    return m_pen ? Keep(GdiplusFlat::GdipSetPenMode(m_pen, alignment)) : Keep(InvalidParameter);
}

Status Pen::SetEndCap(LineCap cap) {
    return m_pen ? Keep(GdiplusFlat::GdipSetPenEndCap(m_pen, cap)) : Keep(InvalidParameter);
}

LineCap Pen::GetEndCap() const {
    int cap = LineCapFlat;
    if (m_pen != nullptr)
        Keep(GdiplusFlat::GdipGetPenEndCap(m_pen, &cap));
    return static_cast<LineCap>(cap);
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

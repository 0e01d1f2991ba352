/*
 * Wraps one native GDI+ pen, made from a colour, a brush or another pen, and forwards settings to
 * the flat API. Statuses pass through Keep, which remembers the latest failure. Without a handle,
 * setters report InvalidParameter and getters return a default without recording anything. The
 * dash cap and the custom cap shapes are also held in members beside the native pen, so code that
 * changes or copies a pen has to keep both in step.
 */
#include "platform/gdiplus/Pen.h"

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/CustomLineCap.h"
#include "platform/gdiplus/GraphicsPath.h"

namespace Gdiplus {

Pen::Pen(ARGB color, float width, Unit unit) {
    if (Keep(EnsureGdiplusStarted()) != Ok)
        return;
    // A failed create puts the handle back to null whatever the call left in it, because the
    // destructor and the other methods take non-null as a live pen.
    if (Keep(GdiplusFlat::GdipCreatePen1(color, width, unit, &m_pen)) != Ok)
        m_pen = nullptr;
}

Pen::Pen(const Brush& brush, float width, Unit unit) {
    if (Keep(EnsureGdiplusStarted()) != Ok)
        return;
    // A brush without a handle is refused before the native call, which leaves this pen without a
    // handle and with InvalidParameter as its status.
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

// Stores failures only, so a later success does not clear an earlier error. It hands the status
// back unchanged so that calls can be wrapped in place, and is const over a mutable field so that
// getters can record failures too.
Status Pen::Keep(Status status) const {
    if (status != Ok)
        m_lastStatus = status;
    return status;
}

std::unique_ptr<Pen> Pen::Clone() const {
    std::unique_ptr<Pen> copy(new Pen);
    if (m_pen == nullptr) {
        // A copy without a handle must not report Ok, so InvalidParameter stands in when this pen
        // has no failure of its own to pass on.
        copy->m_lastStatus = m_lastStatus == Ok ? InvalidParameter : m_lastStatus;
        return copy;
    }
    if (copy->Keep(GdiplusFlat::GdipClonePen(m_pen, &copy->m_pen)) != Ok)
        copy->m_pen = nullptr;
    else {
        // The native clone does not fill these members, so they are copied by hand. The two pens
        // share the cap shapes, which works because the shapes are const and a setter replaces the
        // pointer instead of editing the shape.
        copy->m_dashCap = m_dashCap;
        copy->m_customStart = m_customStart;
        copy->m_customEnd = m_customEnd;
    }
    return copy;
}

Status Pen::SetLineJoin(LineJoin join) {
    return m_pen ? Keep(GdiplusFlat::GdipSetPenLineJoin(m_pen, join)) : Keep(InvalidParameter);
}

// The local starts at the value returned when there is no handle, here a miter join. The flat call
// writes a plain int, which is cast back to the enum; the other enum getters work the same way.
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

LineCap Pen::GetStartCap() const {
    int cap = LineCapFlat;
    if (m_pen != nullptr)
        Keep(GdiplusFlat::GdipGetPenStartCap(m_pen, &cap));
    return static_cast<LineCap>(cap);
}

PenAlignment Pen::GetAlignment() const {
    int mode = PenAlignmentCenter;
    if (m_pen != nullptr)
        Keep(GdiplusFlat::GdipGetPenMode(m_pen, &mode));
    return static_cast<PenAlignment>(mode);
}

// The accepted values are 0, 2 and 3, so a cast 1 is refused before the native call. The member
// changes only after the native call succeeds, since GetDashCap answers from it and not from the
// native pen.
Status Pen::SetDashCap(DashCap cap) {
    if (m_pen == nullptr || (cap != DashCapFlat && cap != DashCapRound && cap != DashCapTriangle))
        return Keep(InvalidParameter);
    const Status status = Keep(GdiplusFlat::GdipSetPenDashCap197819(m_pen, cap));
    if (status == Ok)
        m_dashCap = cap;
    return status;
}

DashCap Pen::GetDashCap() const { return m_pen != nullptr ? m_dashCap : DashCapFlat; }

Status Pen::SetMiterLimit(float limit) {
    return m_pen ? Keep(GdiplusFlat::GdipSetPenMiterLimit(m_pen, limit)) : Keep(InvalidParameter);
}

float Pen::GetMiterLimit() const {
    float limit = 0.0f;
    if (m_pen != nullptr)
        Keep(GdiplusFlat::GdipGetPenMiterLimit(m_pen, &limit));
    return limit;
}

Status Pen::ScaleTransform(float sx, float sy, int order) {
    return m_pen ? Keep(GdiplusFlat::GdipScalePenTransform(m_pen, sx, sy, order)) : Keep(InvalidParameter);
}

Status Pen::ResetTransform() {
    return m_pen ? Keep(GdiplusFlat::GdipResetPenTransform(m_pen)) : Keep(InvalidParameter);
}

Status Pen::GetTransform(float elements[6]) const {
    Matrix matrix;
    if (m_pen == nullptr || matrix.NativeMatrix() == nullptr)
        return Keep(InvalidParameter);
    // Keep has just stored this failure, so GetLastStatus returns the same status. The caller's
    // array is handed on only after this call succeeds.
    if (Keep(GdiplusFlat::GdipGetPenTransform(m_pen, matrix.NativeMatrix())) != Ok)
        return GetLastStatus();
    return Keep(matrix.GetElements(elements));
}

Status Pen::SetCustomStartCap(const CustomLineCap& cap) {
    if (m_pen == nullptr || cap.NativeCap() == nullptr)
        return Keep(InvalidParameter);
    const Status status = Keep(GdiplusFlat::GdipSetPenCustomStartCap(m_pen, cap.NativeCap()));
    if (status == Ok) {
        // The shape is recorded only once the native pen has taken the cap, so a refused cap
        // leaves the previous shape in place. SetStartCap does not clear it later, so a non-null
        // shape alone does not mean that the start is still LineCapCustom.
        m_customStart = std::make_shared<const CustomCapShape>(cap.Shape());
        if (GetStartCap() != LineCapCustom)
            SetStartCap(LineCapCustom);
    }
    return status;
}

Status Pen::SetCustomEndCap(const CustomLineCap& cap) {
    if (m_pen == nullptr || cap.NativeCap() == nullptr)
        return Keep(InvalidParameter);
    const Status status = Keep(GdiplusFlat::GdipSetPenCustomEndCap(m_pen, cap.NativeCap()));
    if (status == Ok) {
        m_customEnd = std::make_shared<const CustomCapShape>(cap.Shape());
        // Sets the cap kind explicitly when the native pen does not report it as custom. The
        // returned status is that of the cap call above; a failure here shows only in
        // GetLastStatus.
        if (GetEndCap() != LineCapCustom)
            SetEndCap(LineCapCustom);
    }
    return status;
}

Status Pen::SetBrush(const Brush& brush) {
    if (m_pen == nullptr || brush.NativeBrush() == nullptr)
        return Keep(InvalidParameter);
    return Keep(GdiplusFlat::GdipSetPenBrushFill(m_pen, brush.NativeBrush()));
}

PenType Pen::GetPenType() const {
    int type = PenTypeSolidColor;
    if (m_pen != nullptr)
        Keep(GdiplusFlat::GdipGetPenFillType(m_pen, &type));
    return static_cast<PenType>(type);
}

}  // namespace Gdiplus

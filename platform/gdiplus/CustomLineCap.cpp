/*
 * Owns a native line cap and mirrors its settings in m_shape for drawing. The constructor creates
 * the native cap first and copies the path data only once that worked. Setters call GDI+ first and
 * change m_shape only on Ok, so a refused value never reaches the drawing side. Getters ask the
 * native cap, not the mirror.
 */
#include "platform/gdiplus/CustomLineCap.h"

#include "platform/gdiplus/GraphicsPath.h"

namespace Gdiplus {

namespace F = GdiplusFlat;

CustomLineCap::CustomLineCap(const GraphicsPath* fillPath, const GraphicsPath* strokePath, LineCap baseCap,
                             float baseInset) {
    if (Keep(EnsureGdiplusStarted()) != Ok)
        return;
    F::GpPath* fill = fillPath ? fillPath->NativePath() : nullptr;
    F::GpPath* stroke = strokePath ? strokePath->NativePath() : nullptr;
    // A path object whose native handle is null counts as no path at all.
    if (fill == nullptr && stroke == nullptr) {
        Keep(InvalidParameter);
        return;
    }
    if (Keep(F::GdipCreateCustomLineCap(fill, stroke, baseCap, baseInset, &m_cap)) != Ok) {
        // Keeps the destructor from deleting anything a failed call may have written here.
        m_cap = nullptr;
        return;
    }
    // GDI+ ignores the fill path when both are given.
    if (stroke != nullptr) {
        m_shape.strokePoints = strokePath->GetPoints();
        m_shape.strokeTypes = strokePath->GetTypes();
    } else {
        // fillPath can't be null here: the check above requires one native path, and stroke is
        // null.
        m_shape.fillPoints = fillPath->GetPoints();
        m_shape.fillTypes = fillPath->GetTypes();
    }
    m_shape.baseInset = baseInset;
}

CustomLineCap::~CustomLineCap() {
    if (m_cap != nullptr)
        F::GdipDeleteCustomLineCap(m_cap);
}

Status CustomLineCap::SetWidthScale(float scale) {
    if (m_cap == nullptr)
        return Keep(InvalidParameter);
    const Status status = Keep(F::GdipSetCustomLineCapWidthScale(m_cap, scale));
    // If a scale of 2 is refused on a new cap, widthScale stays 1.
    if (status == Ok)
        m_shape.widthScale = scale;
    return status;
}

float CustomLineCap::GetWidthScale() const {
    float scale = 0.0f;
    if (m_cap != nullptr)
        Keep(F::GdipGetCustomLineCapWidthScale(m_cap, &scale));
    return scale;
}

Status CustomLineCap::SetStrokeCaps(LineCap startCap, LineCap endCap) {
    if (m_cap == nullptr)
        return Keep(InvalidParameter);
    const Status status = Keep(F::GdipSetCustomLineCapStrokeCaps(m_cap, startCap, endCap));
    if (status == Ok) {
        m_shape.strokeStartCap = startCap;
        m_shape.strokeEndCap = endCap;
    }
    return status;
}

Status CustomLineCap::GetStrokeCaps(LineCap& startCap, LineCap& endCap) const {
    // The flat call writes plain ints, so the enums are filled by casting afterwards. Without a
    // cap the caller's variables stay untouched; after a failed call they still receive these
    // locals, flat unless overwritten.
    int start = LineCapFlat;
    int end = LineCapFlat;
    if (m_cap == nullptr)
        return Keep(InvalidParameter);
    const Status status = Keep(F::GdipGetCustomLineCapStrokeCaps(m_cap, &start, &end));
    startCap = static_cast<LineCap>(start);
    endCap = static_cast<LineCap>(end);
    return status;
}

Status CustomLineCap::SetStrokeJoin(LineJoin join) {
    if (m_cap == nullptr)
        return Keep(InvalidParameter);
    const Status status = Keep(F::GdipSetCustomLineCapStrokeJoin(m_cap, join));
    if (status == Ok)
        m_shape.strokeJoin = join;
    return status;
}

LineJoin CustomLineCap::GetStrokeJoin() const {
    // Miter is the answer when there is no cap, matching the default in m_shape.
    int join = LineJoinMiter;
    if (m_cap != nullptr)
        Keep(F::GdipGetCustomLineCapStrokeJoin(m_cap, &join));
    return static_cast<LineJoin>(join);
}

}  // namespace Gdiplus

/*
 * Splits an area into floats, builds one from floats, joins two, and scales lengths and areas
 * between grid units and pixels. Work is done on demand: a pull at an output pulls the inputs with
 * the same id and computes the answer afresh. Triggers mostly just pass the id on, but
 * CInstAreaToFloat also takes its input's area first. Area answers are pointers, usually to the
 * component's own m_area, so a caller has to use the values before pulling again.
 */
#include "components/values/InstAreaConversions.h"

#include <algorithm>

#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

constexpr float kPixelsPerGridUnit = 8.0f;
// Exactly 1/8, so both factors are powers of two and scaling there and back brings no rounding: 3
// units give 24 pixels, and 24 * 0.125 gives 3 again.
constexpr float kGridUnitsPerPixel = 0.125f;
constexpr int32_t kNeverPulled = -2;

}  // namespace

// ---------------------------------------------------------------------------
// Area to floats.

void CInstAreaToFloat::TakeArea(uint32_t id) {
    // The values are copied because the record belongs to the component that answered and its next
    // pull may overwrite it.
    if (const Gdiplus::RectF* area = m_inputs[0]->R2L_GetArea(id)) m_area = *area;
}

float CInstAreaToFloat::R2L_GetFloat(uint32_t id, int pin) {
    // The area is taken anew for each pin, so reading all four outputs pulls the input four times.
    TakeArea(id);
    switch (pin) {
        case 0:
            return m_area.X;
        case 1:
            return m_area.Y;
        case 2:
            return m_area.Width;
        case 3:
            return m_area.Height;
        default:
            return 0.0f;
    }
}

void CInstAreaToFloat::L2R_TriggerId(uint32_t id, int) {
    // Done before sending, so m_area is up to date even if no receiver pulls.
    TakeArea(id);
    for (auto& output : m_outputs)
        output->SendTrigger(id);
}

// ---------------------------------------------------------------------------
// Union.

Gdiplus::RectF* CInstAreaUnion::R2L_GetArea(uint32_t id, int) {
    Gdiplus::RectF* first = m_inputs[0]->R2L_GetArea(id);
    Gdiplus::RectF* second = m_inputs[1]->R2L_GetArea(id);
    // Both inputs have been pulled by now; if neither has an area, this returns null.
    if (first == nullptr) return second;
    if (second == nullptr) return first;
    // Works on edges, since widths cannot be compared directly: (0, 0, 4, 2) and (3, 1, 5, 5) have
    // right edges 4 and 8 and bottom edges 2 and 6, which gives (0, 0, 8, 6).
    const float left = std::min(first->X, second->X);
    const float top = std::min(first->Y, second->Y);
    const float right = std::max(first->X + first->Width, second->X + second->Width);
    const float bottom = std::max(first->Y + first->Height, second->Y + second->Height);
    m_area = {left, top, right - left, bottom - top};
    return &m_area;
}

void CInstAreaUnion::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

// ---------------------------------------------------------------------------
// Floats to area.

Gdiplus::RectF* CInstFloatToArea::R2L_GetArea(uint32_t id, int) {
    // The values are taken as they come, so a negative width or height is passed on.
    m_area.X = m_inputs[0]->GetFloat(id);
    m_area.Y = m_inputs[1]->GetFloat(id);
    m_area.Width = m_inputs[2]->GetFloat(id);
    m_area.Height = m_inputs[3]->GetFloat(id);
    return &m_area;
}

void CInstFloatToArea::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

// ---------------------------------------------------------------------------
// Grid units and pixels.

namespace {

// The scaled area of the input into the record, or all 0 without one.
Gdiplus::RectF* ScaleArea(CConnectorIn& input, uint32_t id, float factor, Gdiplus::RectF& record) {
    // Cleared first, so a missing area gives zeros and not the values of an earlier pull.
    record = {};
    if (const Gdiplus::RectF* area = input.R2L_GetArea(id))
        record = {area->X * factor, area->Y * factor, area->Width * factor, area->Height * factor};
    // Never null, so a union fed from here counts the zero area as a real one: joined with (5, 5,
    // 2, 2) it gives (0, 0, 7, 7).
    return &record;
}

}  // namespace

CInstGridToPixel::CInstGridToPixel(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    m_lastTriggerId = kNeverPulled;
}

float CInstGridToPixel::R2L_GetFloat(uint32_t id, int) {
    return m_inputs[0]->GetFloat(id) * kPixelsPerGridUnit;
}

void CInstGridToPixel::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

CInstPixelToGrid::CInstPixelToGrid(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    m_lastTriggerId = kNeverPulled;
}

float CInstPixelToGrid::R2L_GetFloat(uint32_t id, int) {
    return m_inputs[0]->GetFloat(id) * kGridUnitsPerPixel;
}

void CInstPixelToGrid::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

CInstGridToPixelArea::CInstGridToPixelArea(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    m_lastTriggerId = kNeverPulled;
}

Gdiplus::RectF* CInstGridToPixelArea::R2L_GetArea(uint32_t id, int) {
    return ScaleArea(*m_inputs[0], id, kPixelsPerGridUnit, m_area);
}

void CInstGridToPixelArea::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

CInstPixelToGridArea::CInstPixelToGridArea(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    m_lastTriggerId = kNeverPulled;
}

Gdiplus::RectF* CInstPixelToGridArea::R2L_GetArea(uint32_t id, int) {
    return ScaleArea(*m_inputs[0], id, kGridUnitsPerPixel, m_area);
}

void CInstPixelToGridArea::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

/*
 * Turns triggers into repaint requests to the view at input 0. The immediate flag is read at init,
 * when its links change and when its pin is triggered, then kept in an atomic that each redraw
 * trigger consults. RedrawNow sends the request itself, and the area version first settles which
 * rectangle to name.
 */
#include "components/graphics/InstDrawInvalidate.h"

#include <algorithm>

#include "core/ConnectorIn.h"
#include "engine/Ticker.h"

namespace {

// The smallest rectangle around both: {0, 0, 10, 10} and {20, 5, 10, 10} give {0, 0, 30, 15}.
Gdiplus::RectF Union(const Gdiplus::RectF& a, const Gdiplus::RectF& b) {
    const float left = std::min(a.X, b.X);
    const float top = std::min(a.Y, b.Y);
    const float right = std::max(a.X + a.Width, b.X + b.Width);
    const float bottom = std::max(a.Y + a.Height, b.Y + b.Height);
    return {left, top, right - left, bottom - top};
}

}  // namespace

CInstDrawInvalidate::CInstDrawInvalidate(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstDrawRedraw(id, engine, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstDrawInvalidate::OnInit() { m_immediate.store(m_inputs[2]->GetBoolean(NewTriggerId())); }

void CInstDrawInvalidate::OnInputLinksChanged(int pin) {
    if (pin == 2)
        OnInit();
}

void CInstDrawInvalidate::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 1) {
        if (m_immediate.load())
            RedrawSoon();
        else
            RequestRedraw();
    } else if (pin == 2) {
        m_immediate.store(m_inputs[2]->GetBoolean(id));
    }
}

void CInstDrawInvalidate::RedrawNow() {
    if (GetSynth() != nullptr)
        m_inputs[0]->R2L_Redraw(NewTriggerId());
}

CInstDrawInvalidateArea::CInstDrawInvalidateArea(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstDrawRedraw(id, engine, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstDrawInvalidateArea::OnInit() { m_immediate.store(m_inputs[3]->GetBoolean(NewTriggerId())); }

void CInstDrawInvalidateArea::OnInputLinksChanged(int pin) {
    if (pin == 3)
        OnInit();
}

void CInstDrawInvalidateArea::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 3) {
        m_immediate.store(m_inputs[3]->GetBoolean(id));
        return;
    }
    if (pin != 2)
        return;
    if (m_immediate.load()) {
        RedrawSoon();
        return;
    }
    // The request already pending serves this trigger too, and the area is not pulled again.
    if (IsRedrawPending())
        return;
    // The area is kept only while redraws are deferred, and before the request, so that RedrawNow
    // can cover where it was as well as where it is.
    if (g_deferRedraw.load() != 0)
        if (const Gdiplus::RectF* area = m_inputs[1]->R2L_GetArea(id)) {
            std::lock_guard<std::mutex> lock(m_areaMutex);
            m_area = *area;
            m_haveArea = true;
        }
    RequestRedraw();
}

void CInstDrawInvalidateArea::RedrawNow() {
    if (GetSynth() == nullptr)
        return;
    const uint32_t id = NewTriggerId();
    const Gdiplus::RectF* now = m_inputs[1]->R2L_GetArea(id);
    Gdiplus::RectF area;
    {
        std::lock_guard<std::mutex> lock(m_areaMutex);
        // Without an area now, the last one stored is used again.
        if (now != nullptr)
            m_area = m_haveArea ? Union(m_area, *now) : *now;
        m_haveArea = false;
        area = m_area;
    }
    // Called after the lock is released, as the request runs code in other components.
    m_inputs[0]->R2L_RedrawArea(id, area);
}

// Redraw triggers: a trigger asks whatever shows the view above to repaint
// all of it, or an area of it; at once, or at the next tick while host or
// device events are being delivered.
#pragma once

#include <mutex>

#include "components/generic/TickerInst.h"

// Inputs: 0 view, 1 redraw trigger, 2 immediate.
class CInstDrawInvalidate : public CInstDrawRedraw {
public:
    CInstDrawInvalidate(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void OnInputLinksChanged(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void RedrawNow() override;

private:
    std::atomic<bool> m_immediate{false};
};

// Inputs: 0 view, 1 area, 2 redraw trigger, 3 immediate. A repaint put off
// to the tick covers the area at the trigger and the area at the tick.
class CInstDrawInvalidateArea : public CInstDrawRedraw {
public:
    CInstDrawInvalidateArea(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void OnInputLinksChanged(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void RedrawNow() override;

private:
    std::atomic<bool> m_immediate{false};
    // The area kept for a repaint put off; a leaf lock, held for copies only.
    std::mutex m_areaMutex;
    Gdiplus::RectF m_area{};
    bool m_haveArea = false;
};

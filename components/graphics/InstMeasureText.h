// The box a text takes in a layout area with a font and a string format,
// measured once per event id however many components pull it.
#pragma once

#include "core/Inst.h"
#include "platform/gdiplus/Gdiplus.h"

// Inputs: String text, Area layout, Font, StringFormat. Output: Area.
class CInstMeasureText : public CInst {
public:
    using CInst::CInst;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void Measure(uint32_t id);

    Gdiplus::RectF m_area{0, 0, 0, 0};
    int32_t m_lastMeasureId = -1;
};

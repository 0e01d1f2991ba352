// Colours to and from four channel integers, and to and from hue,
// saturation and value. Every pull recomputes from the inputs.
#pragma once

#include "core/Inst.h"
#include "platform/gdiplus/GdiplusFwd.h"

// Inputs alpha, red, green, blue; only the low byte of each counts.
class CInstIntToColour : public CInst {
public:
    using CInst::CInst;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    Gdiplus::ARGB m_colour = 0xFF000000;
};

// Outputs alpha, red, green, blue; no colour gives 0.
class CInstColourToInt : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// Outputs "h,s,v", hue, saturation, value.
class CInstColourToHSV : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The text "h,s,v" when it has exactly three parts, else the three Int inputs.
class CInstHSVToColour : public CInst {
public:
    using CInst::CInst;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    Gdiplus::ARGB m_colour = 0xFF000000;
};

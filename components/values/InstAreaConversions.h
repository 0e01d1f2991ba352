// Areas (left, top, width, height in grid units) to and from floats, the
// union of two areas, and lengths and areas between grid units and pixels
// (8 pixels a grid unit, whatever the zoom). An area pull answers a record
// the answering component owns until its next area pull, or none.
#pragma once

#include "core/Inst.h"
#include "platform/gdiplus/GdiplusFwd.h"

// The four values of the last area seen; kept when the input loses its link.
class CInstAreaToFloat : public CInst {
public:
    using CInst::CInst;
    float R2L_GetFloat(uint32_t id, int pin) override;
    // Sends on every output, in pin order, on every arrival.
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void TakeArea(uint32_t id);

    Gdiplus::RectF m_area;
};

// The smallest area holding both; with one input giving none, the other's own answer.
class CInstAreaUnion : public CInst {
public:
    using CInst::CInst;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    Gdiplus::RectF m_area;
};

class CInstFloatToArea : public CInst {
public:
    using CInst::CInst;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    Gdiplus::RectF m_area;
};

// Lengths: grid units times 8, pixels times 0.125.
class CInstGridToPixel : public CInst {
public:
    CInstGridToPixel(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstPixelToGrid : public CInst {
public:
    CInstPixelToGrid(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// Areas: each of the four values scaled; (0, 0, 0, 0) without an area.
class CInstGridToPixelArea : public CInst {
public:
    CInstGridToPixelArea(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    Gdiplus::RectF m_area;
};

class CInstPixelToGridArea : public CInst {
public:
    CInstPixelToGridArea(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    Gdiplus::RectF m_area;
};

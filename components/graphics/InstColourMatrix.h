// Colour matrices made from their text form, and one element of a matrix
// changed on its way downstream.
#pragma once

#include <array>

#include "core/Inst.h"
#include "platform/gdiplus/ImageAttributes.h"

// Inputs: String matrix text, Trigger parse. Outputs: ColourMatrix, Boolean text valid.
class CInstColourMatrix : public CInst {
public:
    CInstColourMatrix(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::ColorMatrix* R2L_GetColourMatrix(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;

private:
    void Parse(uint32_t id);

    // The matrix of the last valid text; the identity before the first one.
    Gdiplus::ColorMatrix m_matrix;
    // Handed out and refreshed at every pull, so a puller may change it.
    Gdiplus::ColorMatrix m_matrixOut;
    bool m_parsedOk = false;
};

// Inputs: ColourMatrix, Int row, Int column, Float value. Writes the value
// into the pulled matrix when row and column are 0..4.
class CInstColourMatrixSet : public CInst {
public:
    using CInst::CInst;
    Gdiplus::ColorMatrix* R2L_GetColourMatrix(uint32_t id, int pin) override;
};

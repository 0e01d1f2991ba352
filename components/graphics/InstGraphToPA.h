// Two float arrays paired into a point array; the count is the shorter length.
#pragma once

#include <vector>

#include "core/Inst.h"
#include "core/PointArray.h"

// Inputs: FloatArray x, FloatArray y. Output: PointArray.
class CInstGraphToPA : public CInst {
public:
    using CInst::CInst;
    PointArray* R2L_GetPointArray(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;

private:
    PointArray m_points;
    std::vector<float> m_x;
    std::vector<float> m_y;
};

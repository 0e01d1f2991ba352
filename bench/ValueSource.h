// One output answering a fixed value of its type, for benches that draw a
// component fed from its pins.
#pragma once

#include <memory>
#include <vector>

#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/String.h"

class BenchValueSource : public CInst {
public:
    BenchValueSource(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(type);
    }
    Gdiplus::RectF* R2L_GetArea(uint32_t, int) override { return &area; }
    Gdiplus::ARGB* R2L_GetColor(uint32_t, int, int) override { return &colour; }
    float R2L_GetFloat(uint32_t, int) override { return value; }
    CString R2L_GetString(uint32_t, int) override { return text; }
    std::vector<float>* R2L_GetFloatArray(uint32_t, int) override { return &values; }

    Gdiplus::RectF area;
    Gdiplus::ARGB colour = 0xFF000000;
    float value = 0;
    CString text;
    std::vector<float> values;
};

// Float arrays that a front panel edits value by value and hands on through
// a FloatArray output: one sets single values by index, the other draws
// strokes into its array from pen positions, with straight lines between
// successive positions. Both store their array with the schematic.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Inst.h"

class CInstCustomGraph : public CInst {
public:
    static constexpr short kId = 182;

    CInstCustomGraph(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    const std::vector<float>& GetValues() const { return m_values; }

private:
    void Resize();
    void SetValue();

    std::vector<float> m_values;
};

class CInstFloatArrayDraw : public CInst {
public:
    static constexpr short kId = 613;

    using CInst::CInst;

    void L2R_TriggerId(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    const std::vector<float>& GetValues() const { return m_values; }

private:
    void Resize(uint32_t id);
    void DrawStroke(uint32_t id);
    void SetFrom(uint32_t id);

    std::vector<float> m_values;
    int32_t m_lastIndex = 0;
    float m_lastValue = 0.0f;
    bool m_bWasDown = false;
    bool m_bDrawing = false;
};

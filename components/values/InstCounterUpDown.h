// An up/down counter between a minimum and a maximum, counting up, down or
// back and forth, with triggers when it reaches a limit and a reset value.
#pragma once

#include "core/Inst.h"

class CInstCounterUpDown : public CInst {
public:
    CInstCounterUpDown(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    void OnInputLinksChanged(int pin) override;
    bool TriggerOnLink(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    int32_t GetCount() const { return m_count; }
    int32_t GetMin() const { return m_min; }
    int32_t GetMax() const { return m_max; }
    int32_t GetMode() const { return m_mode; }
    bool IsGoingUp() const { return m_goingUp; }
    int32_t GetResetValue() const { return m_resetValue; }
    bool ReadsInputsAtInit() const { return m_readInputsAtInit; }

private:
    void Step(int32_t old);
    void StepUp(int32_t old);
    void StepDown(int32_t old);
    void ResetCount(int32_t old);
    void TakeResetValueInput();
    void ClampCountAndResetValue();
    int32_t Pull(int pin);
    void SendLimit(int pin);

    // Set by records older than the stored limits: OnInit reads them from the inputs.
    bool m_readInputsAtInit = false;
    int32_t m_count = 0;
    int32_t m_min = 0;
    int32_t m_max = 0;
    int32_t m_mode = 0;
    bool m_goingUp = true;
    int32_t m_resetValue = 0;
};

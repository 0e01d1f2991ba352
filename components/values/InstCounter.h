// A counter with reset: counts the triggers at input 0, wraps from
// 2147483647 to 0, and starts again at 0 on a trigger at input 1.
#pragma once

#include "core/Inst.h"

class CInstCounter : public CInst {
public:
    using CInst::CInst;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    bool TriggerOnLink(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    int32_t GetCount() const { return m_count; }

private:
    int32_t m_count = 0;
};

// Edge detectors: a trigger when the boolean input turns true, or false,
// between two triggers. The state is stored, so a load does not fire again.
#pragma once

#include "core/Inst.h"

class CInstBoolToTrue : public CInst {
public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    bool GetState() const { return m_state; }

private:
    bool m_state = false;
};

class CInstBoolToFalse : public CInst {
public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    bool GetState() const { return m_state; }

private:
    bool m_state = false;
};

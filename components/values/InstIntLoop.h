// A loop: a trigger at the run input sends a run of indexes, start to
// start + count - 1, each with a trigger on outputs 0 and 1, then a done
// trigger. At most 1000 iterations unless the no-limit input is true.
#pragma once

#include "core/Inst.h"

class CInstIntLoop : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    bool IsBusy() const { return m_busy; }

private:
    void Run(uint32_t id);

    int32_t m_index = 0;
    bool m_busy = false;
    bool m_unlimited = false;
};

// The wave-table maker: one cycle of a wave turned into levels that each keep
// the harmonics up to their own limit, in one mono block.
#pragma once

#include <cstdint>

#include "components/values/WaveMemory.h"
#include "core/Inst.h"

class CInstCreateWaveTable : public CInst {
public:
    CInstCreateWaveTable(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    MemBlock* R2L_GetMem(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    const SampleBuffer& GetBuffer() const { return m_mem.buffer; }

private:
    void Build(uint32_t id);

    OwnedMem m_mem;
};

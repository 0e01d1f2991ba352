// Components that make a wave memory block of their own: the creator (which
// stores its samples), the section maker and the float array converter.
#pragma once

#include <cstdint>

#include "components/values/WaveMemory.h"
#include "core/Inst.h"

// A block of a size in bytes, made and freed by triggers, mono or stereo,
// kept with the schematic.
class CInstMemCreate : public CInst {
public:
    CInstMemCreate(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    MemBlock* R2L_GetMem(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    const SampleBuffer& GetBuffer() const { return m_mem.buffer; }

private:
    void Create(uint32_t id);
    void Free(uint32_t id);
    void ChangeLayout(uint32_t id);

    OwnedMem m_mem;
};

// A copy of a byte range of the block at its input.
class CInstMemSection : public CInst {
public:
    using CInst::CInst;

    MemBlock* R2L_GetMem(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    OwnedMem m_mem;
};

// A mono block holding the floats of the array at its input.
class CInstFloatArrayToFloatMem : public CInst {
public:
    CInstFloatArrayToFloatMem(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    MemBlock* R2L_GetMem(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    const SampleBuffer& GetBuffer() const { return m_mem.buffer; }

private:
    OwnedMem m_mem;
};

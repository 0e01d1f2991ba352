// A random integer source (0 .. 32767) drawing from the run time's generator
// of the thread that triggers it; the seed input seeds that generator.
#pragma once

#include "core/Inst.h"

class CInstFloatRand : public CInst {
public:
    CInstFloatRand(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void SeedGenerator(uint32_t id);
    void DrawNumber(uint32_t id);

    int32_t m_value = 0;
};

// The wave-table builder: band-limited copies of a block of single-cycle
// waves, one level per step of a fraction of an octave, in one buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Inst.h"
#include "core/MemBlock.h"

class RetiredMemory;

class CInstMemToMipmap : public CInst {
public:
    CInstMemToMipmap(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstMemToMipmap() override;

    void Unplug() override;
    void Replug() override;
    void OnInit() override;
    void OnInputLinksChanged(int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<MemBlock*>* R2L_GetMemArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    // The levels are copies: they stay when the source goes.
    void OnMemBlockReleased(MemBlock& block) override;

    const MemBlock* GetSource() const { return m_source; }
    const std::vector<MemBlock*>& GetLevels() const { return m_levels; }
    const SampleBuffer& GetLevelBuffer() const { return m_levelBuffer; }

private:
    void RebuildAndAnnounce(uint32_t id);
    void Rebuild(uint32_t pullId, RetiredMemory& retired);
    void LeaveSource();

    // Owned blocks, wave i of level j at j × waves + i, channels 0.
    std::vector<MemBlock*> m_levels;
    SampleBuffer m_levelBuffer;
    // The block the levels were made from; this component is among its users.
    MemBlock* m_source = nullptr;
};

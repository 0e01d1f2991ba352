// The slicer: cuts a block into equal slices that point into its samples.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Inst.h"

class CInstMemToMemArray : public CInst {
public:
    CInstMemToMemArray(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstMemToMemArray() override;

    void Unplug() override;
    void Replug() override;
    void OnInit() override;
    std::vector<MemBlock*>* R2L_GetMemArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void OnMemBlockReleased(MemBlock& block) override;

    // The source block goes: when it is the remembered source, the slices are
    // deleted and the source forgotten; nothing is sent.
    void ReleaseSource(MemBlock& block);

    const MemBlock* GetSource() const { return m_source; }
    const std::vector<MemBlock*>& GetSlices() const { return m_slices; }

private:
    // Cuts the slices anew; answers the slices of the cut before, which the
    // caller deletes once it has announced the new ones.
    std::vector<MemBlock*> Rebuild(uint32_t pullId);
    void RebuildAndAnnounce(uint32_t id);
    void LeaveSource();

    // Owned views into the source's samples, channels 0.
    std::vector<MemBlock*> m_slices;
    // The block the slices were cut from; this component is among its users.
    MemBlock* m_source = nullptr;
};

// Components that pick one block out of a memory array.
#pragma once

#include <cstdint>

#include "core/Inst.h"

// Takes the block at an index on a trigger and holds it. The block belongs to
// the array's owner: the component is among its users while it holds it, so
// a block destroyed without a trigger (a slice whose source went, an owner
// deleted or unplugged) is dropped instead of handed out afterwards.
class CInstMemGetAt : public CInst {
public:
    using CInst::CInst;
    ~CInstMemGetAt() override;

    void Unplug() override;
    MemBlock* R2L_GetMem(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void OnMemBlockReleased(MemBlock& block) override;

private:
    void Hold(MemBlock* block);

    MemBlock* m_block = nullptr;
};

// The block at an index of the array, looked up on every pull.
class CInstMemArrayGetAt : public CInst {
public:
    using CInst::CInst;

    MemBlock* R2L_GetMem(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

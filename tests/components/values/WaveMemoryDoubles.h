// Doubles for the wave memory tests: an owner of a block that the test
// replaces in either order, and a reader that, on every trigger, reads each
// byte of the blocks it pulled before and then pulls again, as a stream
// reader that refreshes on the announcement does. Under ASan a block or
// buffer freed before its announcement shows at that read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/Inst.h"
#include "core/MemBlock.h"

class CInstCustom;

// One Mem output over a block it owns.
class TestMemOwner : public CInst {
public:
    explicit TestMemOwner(CInstCustom* parent);
    ~TestMemOwner() override;

    // A new block of floats, the old one destroyed first and the change
    // announced afterwards.
    void ReplaceDestroyingFirst(const std::vector<float>& samples, int32_t channels);
    // A new block of floats, announced before the old one is destroyed.
    void ReplaceAnnouncingFirst(const std::vector<float>& samples, int32_t channels);
    // Destroys the block without a trigger.
    void Drop();
    void Announce();

    MemBlock* GetBlock() const { return m_block.get(); }
    MemBlock* R2L_GetMem(uint32_t id, int pin) override;

    // Runs between the destruction of the old block and the announcement.
    std::function<void()> afterDestroy;

private:
    std::unique_ptr<MemBlock> Make(const std::vector<float>& samples, int32_t channels);

    SampleBuffer m_buffer;
    std::unique_ptr<MemBlock> m_block;
};

// One input of type Mem or MemArray.
class BlockReader : public CInst {
public:
    BlockReader(CInstCustom* parent, int type);

    // Takes what the input answers now.
    void Pull();
    void L2R_TriggerId(uint32_t id, int pin) override;

    int triggers = 0;
    int64_t bytesRead = 0;
    std::vector<const MemBlock*> held;

private:
    void ReadHeld();
};

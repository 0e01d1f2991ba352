/*
 * Allocates wave memory and delays the freeing of memory that was replaced. Replaced blocks and
 * buffers collect in a RetiredMemory, whose destructor clears them together under one hold of the
 * stream lock.
 */
#include "components/values/WaveMemory.h"

#include <utility>

#include "core/Inst.h"

OwnedMem MakeMem(int64_t byteCount, int32_t channels) {
    OwnedMem mem;
    mem.buffer = SampleBuffer::Allocate(byteCount);
    // Without a buffer the block stays null, so testing either member tells whether it worked.
    if (mem.buffer)
        mem.block = std::make_unique<MemBlock>(mem.buffer.GetData(), static_cast<int32_t>(byteCount), channels);
    return mem;
}

OwnerStreamLock::OwnerStreamLock(CInst& owner) {
    if (owner.GetSynth())
        m_guard.emplace();
}

RetiredMemory::~RetiredMemory() {
    // Nothing retired means the lock is not taken.
    if (m_blocks.empty() && m_buffers.empty())
        return;
    OwnerStreamLock lock(m_owner);
    ClearMemBlockArray(m_blocks, m_buffers);
}

void RetiredMemory::Keep(std::unique_ptr<MemBlock> block) {
    // Ownership moves to the raw pointer list, which the destructor clears.
    if (block)
        m_blocks.push_back(block.release());
}

void RetiredMemory::Keep(SampleBuffer buffer) {
    if (buffer)
        m_buffers.push_back(std::move(buffer));
}

void RetiredMemory::Keep(OwnedMem mem) {
    Keep(std::move(mem.block));
    Keep(std::move(mem.buffer));
}

void RetiredMemory::Keep(std::vector<MemBlock*> blocks) {
    for (MemBlock* block : blocks) {
        if (block)
            m_blocks.push_back(block);
    }
}

void RetiredMemory::Keep(std::vector<SampleBuffer> buffers) {
    for (SampleBuffer& buffer : buffers)
        Keep(std::move(buffer));
}

void ReplaceMem(OwnedMem& held, OwnedMem next, RetiredMemory& retired) {
    // The new memory is already in held when the old is handed over.
    retired.Keep(std::exchange(held, std::move(next)));
}

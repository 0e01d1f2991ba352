// What the wave memory components share: the block and buffer a producer
// holds, making one, and the retirement of what a producer replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/StreamLock.h"
#include "core/MemBlock.h"

class CInst;

// One block and the buffer under it, as a producer holds them (the block goes
// first when both go).
struct OwnedMem {
    SampleBuffer buffer;
    std::unique_ptr<MemBlock> block;
};

// A block of byteCount bytes over a fresh zero-filled buffer; both empty when
// the size is not in 0 .. kMaxMemBlockBytes or the buffer cannot be had.
OwnedMem MakeMem(int64_t byteCount, int32_t channels);

// Holds the global stream lock while it lives, when the owner has an engine:
// around changes to samples that the audio thread may be reading.
class OwnerStreamLock {
public:
    explicit OwnerStreamLock(CInst& owner);

private:
    std::optional<StreamLockGuard> m_guard;
};

// Blocks and buffers a producer has taken out of service. They stay until
// this object ends, which the producer lets happen after it has announced
// their replacement, so a reader that refreshes on the trigger still reads
// live samples up to that moment. Then they are destroyed (users told) and
// freed, holding the global stream lock when the producer has an engine, so
// the audio thread is not in the middle of reading them.
class RetiredMemory {
public:
    explicit RetiredMemory(CInst& owner) : m_owner(owner) {}
    ~RetiredMemory();
    RetiredMemory(const RetiredMemory&) = delete;
    RetiredMemory& operator=(const RetiredMemory&) = delete;

    void Keep(std::unique_ptr<MemBlock> block);
    void Keep(SampleBuffer buffer);
    void Keep(OwnedMem mem);
    void Keep(std::vector<MemBlock*> blocks);
    void Keep(std::vector<SampleBuffer> buffers);

private:
    CInst& m_owner;
    std::vector<MemBlock*> m_blocks;
    std::vector<SampleBuffer> m_buffers;
};

// Puts next in the place of held and retires what held had.
void ReplaceMem(OwnedMem& held, OwnedMem next, RetiredMemory& retired);

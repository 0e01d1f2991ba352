// MemBlock: the memory value carried on Mem pins, a record pointing at 32-bit
// float samples that it does not own. Its owner makes, replaces and destroys
// it; readers only look.
#pragma once

#include <cstdint>
#include <vector>

class CInst;

class MemBlock {
public:
    MemBlock() = default;
    MemBlock(void* data, std::int32_t size, std::int32_t channels) : m_data(data), m_size(size), m_channels(channels) {}

    void* m_data = nullptr;
    // Bytes covered, not rounded.
    std::int32_t m_size = 0;
    // Components that derived data from this block.
    std::vector<CInst*> m_users;
    // 1 mono, 2 interleaved stereo, 0 a slice or a wave-table level.
    std::int32_t m_channels = 1;
};

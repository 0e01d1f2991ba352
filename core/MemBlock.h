// Wave memory: the MemBlock value that Mem pins carry (and, as lists of
// references, MemArray pins), the aligned sample buffers its makers own, and
// the release of both. docs/components.md ("Wave memory") gives the contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CInst;

// A record pointing at 32-bit float samples that it does not own. Its maker
// owns it and its buffer, hands it out by reference and destroys it when it
// replaces or drops it; readers only look. Components that derive data from a
// block and remember it enter themselves as its users and are told, through
// CInst::OnMemBlockReleased, when it is destroyed.
class MemBlock {
public:
    MemBlock(void* data, std::int32_t size, std::int32_t channels) : m_data(data), m_size(size), m_channels(channels) {}
    // Tells every user, in list order, that the block goes; the samples are
    // left alone.
    ~MemBlock();
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;

    // Appends the user, also when it is there already.
    void AddUser(CInst* user);
    // Takes out every entry that refers to the user.
    void RemoveUser(CInst* user);

    std::int32_t GetFloatCount() const { return m_size / 4; }
    // Mono blocks hold one float per frame; every other layout (stereo,
    // slices, wave-table levels) counts two.
    std::int32_t GetFrameCount() const { return m_channels == 1 ? m_size / 4 : m_size / 8; }
    float* GetFloats() const { return static_cast<float*>(m_data); }

    void* m_data = nullptr;
    // Bytes covered, not rounded.
    std::int32_t m_size = 0;
    // Components that derived data from this block.
    std::vector<CInst*> m_users;
    // 1 mono, 2 interleaved stereo, 0 a slice or a wave-table level.
    std::int32_t m_channels = 1;
};

// The largest byte size a block (and so a sample buffer) may have: sizes are
// int32 wherever they are stored or read.
inline constexpr std::int64_t kMaxMemBlockBytes = 2147483647;

// An owned sample buffer: 16-byte aligned, its length the byte count rounded
// up to a multiple of 16, zero-filled, so that reading whole groups of four
// floats never leaves it. Released with the matching aligned free.
class SampleBuffer {
public:
    SampleBuffer() = default;
    SampleBuffer(SampleBuffer&& other) noexcept
        : m_data(std::move(other.m_data)), m_capacity(std::exchange(other.m_capacity, 0)) {}
    SampleBuffer& operator=(SampleBuffer&& other) noexcept {
        m_data = std::move(other.m_data);
        m_capacity = std::exchange(other.m_capacity, 0);
        return *this;
    }

    // A buffer for byteCount bytes; empty when byteCount is not in
    // 0 .. kMaxMemBlockBytes or the allocation fails. A buffer for 0 bytes
    // has one group of 16, so that a block of size 0 still has an address.
    static SampleBuffer Allocate(std::int64_t byteCount);

    explicit operator bool() const { return m_data != nullptr; }
    void* GetData() const { return m_data.get(); }
    float* GetFloats() const { return reinterpret_cast<float*>(m_data.get()); }
    // The allocated length: the byte count rounded up to 16.
    std::size_t GetCapacity() const { return m_capacity; }
    void Reset() {
        m_data.reset();
        m_capacity = 0;
    }

private:
    struct AlignedFree {
        void operator()(std::byte* data) const;
    };

    std::unique_ptr<std::byte[], AlignedFree> m_data;
    std::size_t m_capacity = 0;
};

// Deletes every block of the list and empties it. The list is taken over
// first, so users told of a block's end cannot disturb the walk.
void DeleteMemBlocks(std::vector<MemBlock*>& blocks);

// Deletes every block of the first list and empties it, then frees every
// buffer of the second and empties it: the release of a component's array of
// waves and their buffers.
void ClearMemBlockArray(std::vector<MemBlock*>& blocks, std::vector<SampleBuffer>& buffers);

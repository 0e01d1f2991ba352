/*
 * Carries out the notice a wave block gives its users when it is destroyed, and makes the zeroed,
 * aligned buffers that hold samples. Blocks do not own their samples, so ClearMemBlockArray
 * deletes the blocks, and with that tells their users, while the buffers still exist.
 */
#include "core/MemBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/Inst.h"

namespace {

constexpr std::size_t kSampleAlignment = 16;

}  // namespace

MemBlock::~MemBlock() {
    // A user may edit user lists (its own slices go, and with them their
    // lists) while it is told: walk a list nobody else can reach.
    const std::vector<CInst*> users = std::exchange(m_users, {});
    for (CInst* user : users)
        user->OnMemBlockReleased(*this);
}

void MemBlock::AddUser(CInst* user) {
    m_users.push_back(user);
}

void MemBlock::RemoveUser(CInst* user) {
    std::erase(m_users, user);
}

void SampleBuffer::AlignedFree::operator()(std::byte* data) const {
    std::free(data);
}

SampleBuffer SampleBuffer::Allocate(std::int64_t byteCount) {
    SampleBuffer buffer;
    if (byteCount < 0 || byteCount > kMaxMemBlockBytes)
        return buffer;
    // Adding 15 and masking rounds up: 20 bytes give 35 & ~15 = 32. A count of 0 stays 0 here and
    // is raised to 16 below.
    const auto rounded = (static_cast<std::size_t>(byteCount) + kSampleAlignment - 1) & ~(kSampleAlignment - 1);
    const std::size_t capacity = std::max(rounded, kSampleAlignment);
    // aligned_alloc wants a size that is a multiple of the alignment, which the rounding provides.
    auto* data = static_cast<std::byte*>(std::aligned_alloc(kSampleAlignment, capacity));
    if (data == nullptr)
        return buffer;
    std::memset(data, 0, capacity);
    buffer.m_data.reset(data);
    buffer.m_capacity = capacity;
    return buffer;
}

void DeleteMemBlocks(std::vector<MemBlock*>& blocks) {
    const std::vector<MemBlock*> taken = std::exchange(blocks, {});
    for (MemBlock* block : taken)
        delete block;
}

void ClearMemBlockArray(std::vector<MemBlock*>& blocks, std::vector<SampleBuffer>& buffers) {
    DeleteMemBlocks(blocks);
    buffers.clear();
}

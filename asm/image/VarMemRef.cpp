/*
 * Writes the small blocks through which generated code reaches sample memories owned elsewhere:
 * one memory for CVarMemRef, a list of them for CVarMemArrayRef. PlaceInMemory binds the address
 * and at once calls the virtual UpdateFromConnector, which pulls from the connector under the
 * stream lock and rewrites the whole block, or zeroes it when nothing comes. The list form keeps
 * its entries in four parallel tables owned by the variable and puts their addresses in its block.
 * Byte positions in these blocks are a contract with the code that reads them.
 */
#include "asm/image/VarMemRef.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "asm/image/ImageArchive.h"
#include "asm/image/VarConnectorAccess.h"

using namespace ImageArchive;
using VarConnectorAccess::MemView;

namespace {

constexpr std::size_t kTableAlignment = 16;

// Pointers take 8 bytes in both builds; a 32-bit pointer is sign-extended.
std::uint64_t PointerField(const void* pointer) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(pointer)));
}

std::int64_t FrameBytes(const MemView& block) {
    // A stereo frame is two floats, 8 bytes; any other channel count is measured as 4 bytes a
    // frame.
    return block.channels == 2 ? 8 : 4;
}

// A memory with less than one frame has no valid index: code would read
// entry -1. It counts as no memory.
bool HoldsAFrame(const MemView& block) {
    return block.data != nullptr && block.byteSize >= FrameBytes(block);
}

// The last frame index as a float, rounded down where the float cannot hold
// it (past 2^24), so that indexes clamped to it stay inside the memory.
float LastFrameIndex(const MemView& block) {
    // 800 bytes of stereo hold 100 frames, so the last index is 99. Callers test HoldsAFrame
    // first, or this would be -1.
    const std::int64_t last = block.byteSize / FrameBytes(block) - 1;
    // Through double, which holds it exactly: a 32-bit build converts an
    // int64_t on the x87 stack, where the float's rounding would wait until
    // after the comparison below.
    float index = static_cast<float>(static_cast<double>(last));
    // A last index of 16777219 rounds to 16777220 as a float, one past the end; stepping toward
    // zero gives 16777218.
    if (static_cast<std::int64_t>(index) > last)
        index = std::nextafter(index, 0.0f);
    return index;
}

template <typename T>
void Store(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// The block holds the data pointer at 0, the byte size at 8, the number of floats at 16, the
// channels at 24, and the last frame index once per lane from 32, ready for an SSE load.
void WriteMemRefBlock(std::uint8_t* at, const MemView& block) {
    const std::int64_t bytes = block.byteSize;
    Store(at + 0, PointerField(block.data));
    Store(at + 8, bytes);
    Store(at + 16, bytes >> 2);
    Store(at + 24, static_cast<std::int64_t>(block.channels));
    const float last = LastFrameIndex(block);
    for (int lane = 0; lane < 4; ++lane)
        Store(at + 32 + 4 * lane, last);
}

template <typename T>
T* AllocateZeroedTable(std::size_t bytes) {
    void* table = std::aligned_alloc(kTableAlignment, bytes);
    if (table == nullptr)
        throw std::bad_alloc();
    std::memset(table, 0, bytes);
    return static_cast<T*>(table);
}

}  // namespace

CVarMemRef::CVarMemRef(const CString& name) : CVar(name, VarTypeMemRef) {}

// Lets the array form pass its own tag, which the shared SaveBin writes from m_type.
CVarMemRef::CVarMemRef(const CString& name, VarType type) : CVar(name, type) {}

std::int32_t CVarMemRef::GetByteSize() const {
    return GetElementSize() * 6;
}

void CVarMemRef::PlaceInMemory(CInst* component, void* dataMemory, int) {
    SetAddressFrom(dataMemory);
    // The block serves all lanes, so the lane number is ignored and each call rewrites the whole
    // block.
    UpdateFromConnector(VarConnectorAccess::NewTriggerId(component));
}

void CVarMemRef::UpdateFromConnector(std::uint32_t triggerId) {
    VarConnectorAccess::StreamLock lock;
    if (Address() == nullptr)
        return;
    MemView block;
    // No connector, a failed pull and a memory shorter than one frame all end in the same zeroed
    // block, with a null pointer and size 0.
    if (m_connector != nullptr && VarConnectorAccess::PullMem(m_connector, triggerId, block) && HoldsAFrame(block))
        WriteMemRefBlock(Address(), block);
    else
        std::memset(Address(), 0, kBlockBytes);
}

void CVarMemRef::SaveBin(CArchive& archive) const {
    WriteByte(archive, static_cast<std::uint8_t>(m_type));
    WriteString(archive, m_name);
    WriteInt32(archive, m_dataOffset);
    SaveRelocations(archive);
    WriteInt32(archive, m_inputIndex);
}

void CVarMemRef::LoadBin(CArchive& archive, std::int16_t version) {
    // The tag byte written by SaveBin must already have been read by the caller.
    m_name = ReadString(archive);
    m_dataOffset = ReadInt32(archive);
    LoadRelocations(archive, version);
    m_inputIndex = ReadInt32(archive);
}

std::unique_ptr<CVar> CVarMemRef::Clone() const {
    auto copy = std::make_unique<CVarMemRef>(m_name);
    copy->SetDataOffset(m_dataOffset);
    CopyRelocations(*copy);
    copy->m_inputIndex = m_inputIndex;
    return copy;
}

CString CVarMemRef::GetText() const {
    CString text = m_name;
    text += "\r\n";
    text += GetDescription();
    return text;
}

CVarMemArrayRef::CVarMemArrayRef(const CString& name) : CVarMemRef(name, VarTypeMemArrayRef) {}

CVarMemArrayRef::~CVarMemArrayRef() {
    FreeTables();
}

std::int32_t CVarMemArrayRef::GetByteSize() const {
    return GetElementSize() * 8;
}

void CVarMemArrayRef::AllocateTables() {
    // The tables are made on the first successful pull and then reused, so the addresses in the
    // block stay the same across updates.
    if (m_channels != nullptr)
        return;
    m_channels = AllocateZeroedTable<std::int32_t>(kMaxBlocks * sizeof(std::int32_t));
    m_data = AllocateZeroedTable<std::uint64_t>(kMaxBlocks * sizeof(std::uint64_t));
    m_sizes = AllocateZeroedTable<std::int32_t>(kMaxBlocks * sizeof(std::int32_t));
    m_lastFrames = AllocateZeroedTable<float>(kMaxBlocks * sizeof(float));
}

// Also valid with no tables, as free accepts null. Clearing the pointers lets AllocateTables build
// them again; a block already written still holds the old addresses.
void CVarMemArrayRef::FreeTables() noexcept {
    std::free(m_channels);
    std::free(m_data);
    std::free(m_sizes);
    std::free(m_lastFrames);
    m_channels = nullptr;
    m_data = nullptr;
    m_sizes = nullptr;
    m_lastFrames = nullptr;
}

void CVarMemArrayRef::UpdateFromConnector(std::uint32_t triggerId) {
    VarConnectorAccess::StreamLock lock;
    if (Address() == nullptr)
        return;
    MemView blocks[kMaxBlocks];
    const std::int64_t available = m_connector != nullptr
                                       ? VarConnectorAccess::PullMemArray(m_connector, triggerId, blocks, kMaxBlocks)
                                       : -1;
    // A negative count means no array and clears the block. An empty array goes on with count 0
    // and last index -1.
    if (available < 0) {
        std::memset(Address(), 0, kBlockBytes);
        return;
    }
    AllocateTables();
    // The pull reports the array's full length but fills at most kMaxBlocks views, so entries past
    // that must not be read.
    const int count = available < kMaxBlocks ? static_cast<int>(available) : kMaxBlocks;
    for (int i = 0; i < count; ++i) {
        const MemView& block = blocks[i];
        const bool present = HoldsAFrame(block);
        // A missing block keeps its place as a zero entry, so the indexes of later blocks do not
        // shift.
        m_data[i] = present ? PointerField(block.data) : 0;
        m_channels[i] = present ? block.channels : 0;
        m_sizes[i] = present ? block.byteSize : 0;
        m_lastFrames[i] = present ? LastFrameIndex(block) : 0.0f;
    }
    std::uint8_t* at = Address();
    for (int lane = 0; lane < 4; ++lane) {
        Store(at + 4 * lane, static_cast<std::int32_t>(count));
        // Count and last index are repeated for each lane: three blocks give 3 as an integer and
        // 2.0 as a float.
        Store(at + 16 + 4 * lane, static_cast<float>(count - 1));
    }
    Store(at + 32, PointerField(m_channels));
    Store(at + 40, PointerField(m_data));
    Store(at + 48, PointerField(m_sizes));
    Store(at + 56, PointerField(m_lastFrames));
}

std::unique_ptr<CVar> CVarMemArrayRef::Clone() const {
    // The tables are not shared, because both destructors would free them; the copy makes its own
    // when it is updated.
    auto copy = std::make_unique<CVarMemArrayRef>(m_name);
    copy->SetDataOffset(m_dataOffset);
    CopyRelocations(*copy);
    copy->SetInputIndex(m_inputIndex);
    return copy;
}

CString CVarMemArrayRef::GetText() const {
    return CVarMemRef::GetText();
}

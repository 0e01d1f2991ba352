/*
 * Makes and owns memory blocks: one of a given size that is saved with its contents, one cut out
 * of another block, and one filled from a float list. A trigger builds the new memory first, swaps
 * it in for the old, and then triggers the output, whose receivers pull the block through
 * R2L_GetMem. The pointer handed out stays owned by the component. Memory taken out of use goes to
 * a RetiredMemory object that lives until the output trigger has returned, so this order must be
 * kept.
 */
#include "components/values/InstMemBlocks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/MemBlock.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"

namespace {

namespace create {
enum MemBlocksPin : int {
    kSizePin = 0,
    kCreatePin = 1,
    kFreePin = 2,
    kStereoPin = 3,
};
constexpr short kStoredChannelsVersion = 106;
}  // namespace create

namespace section {
enum MemBlocksPin : int {
    kSourcePin = 0,
    kOffsetPin = 1,
    kLengthPin = 2,
    kTriggerPin = 3,
};
}  // namespace section

constexpr int32_t LayoutChannels(bool stereo) {
    return stereo ? 2 : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstMemCreate

CInstMemCreate::CInstMemCreate(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    // Queues OnInit, which announces the block to the receivers once loading is over.
    QueueInitAfterLoad();
}

// The stored length is checked against the record before the buffer is
// allocated; a length of 0 or below stands for no block.
void CInstMemCreate::LoadBinData(CArchive& ar, short version) {
    int32_t length = 0;
    ArchiveReadInt32(ar, length);
    OwnedMem loaded;
    if (length > 0) {
        const bool storesChannels = version >= create::kStoredChannelsVersion;
        // The sum is formed in 64 bits, so a huge stored length cannot overflow it. A length of
        // 100 needs 104 bytes from version 106 on, and 100 before.
        const uint64_t needed = static_cast<uint64_t>(length) + (storesChannels ? sizeof(int32_t) : 0);
        if (needed > ar.GetBytesLeft())
            AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
        // Older records do not store the channel count and load as one channel.
        int32_t channels = 1;
        if (storesChannels)
            ArchiveReadInt32(ar, channels);
        loaded = MakeMem(length, channels);
        if (!loaded.block)
            AfxThrowMemoryException();
        // CArchive::Read may return fewer bytes than asked without throwing, so the count has to
        // be compared.
        if (ar.Read(loaded.buffer.GetData(), static_cast<UINT>(length)) != static_cast<UINT>(length))
            AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    }
    // The present block is replaced only here, after the record has been read in full; a load that
    // throws earlier leaves it in place.
    RetiredMemory retired(*this);
    ReplaceMem(m_mem, std::move(loaded), retired);
}

// Without a block a single 0 is written and no channel count, which matches LoadBinData, where a
// length of 0 reads nothing further.
void CInstMemCreate::SaveBinData(CArchive& ar) {
    const MemBlock* block = m_mem.block.get();
    if (!block) {
        ArchiveWriteInt32(ar, 0);
        return;
    }
    ArchiveWriteInt32(ar, block->m_size);
    ArchiveWriteInt32(ar, block->m_channels);
    ar.Write(block->m_data, static_cast<UINT>(block->m_size));
}

void CInstMemCreate::OnInit() {
    m_outputs[0]->SendTrigger(NewTriggerId());
}

MemBlock* CInstMemCreate::R2L_GetMem(uint32_t, int) {
    return m_mem.block.get();
}

// A trigger at the size input does nothing: a new size takes effect at the next create. The stereo
// input acts at once on the block that is there.
void CInstMemCreate::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case create::kCreatePin:
            Create(id);
            break;
        case create::kFreePin:
            Free(id);
            break;
        case create::kStereoPin:
            ChangeLayout(id);
            break;
        default:
            break;
    }
}

// A size of 0 or below, or one that cannot be had, leaves no block; the
// change is announced all the same.
void CInstMemCreate::Create(uint32_t id) {
    const int32_t size = m_inputs[create::kSizePin]->GetInt(NewTriggerId());
    OwnedMem next;
    if (size > 0) {
        const bool stereo = m_inputs[create::kStereoPin]->GetBoolean(id);
        next = MakeMem(size, LayoutChannels(stereo));
    }
    const uint32_t send = NextTriggerId(id);
    RetiredMemory retired(*this);
    ReplaceMem(m_mem, std::move(next), retired);
    m_outputs[0]->SendTrigger(send);
}

// Swaps in an empty OwnedMem. The output is triggered even when there was no block to free.
void CInstMemCreate::Free(uint32_t id) {
    const uint32_t send = NextTriggerId(id);
    RetiredMemory retired(*this);
    ReplaceMem(m_mem, {}, retired);
    m_outputs[0]->SendTrigger(send);
}

// A new block over the same samples; the buffer stays.
void CInstMemCreate::ChangeLayout(uint32_t id) {
    // Without a block there is no layout to change and nothing is announced; Create pulls the
    // stereo input itself.
    if (!m_mem.block)
        return;
    const bool stereo = m_inputs[create::kStereoPin]->GetBoolean(id);
    // Same data pointer and byte size, only another channel count. The old block object is not
    // edited, so a receiver still holding it sees its old layout.
    auto next = std::make_unique<MemBlock>(m_mem.block->m_data, m_mem.block->m_size, LayoutChannels(stereo));
    const uint32_t send = NextTriggerId(id);
    RetiredMemory retired(*this);
    // Only the block object is retired. The buffer must stay in m_mem, because the new block
    // points at its samples.
    retired.Keep(std::exchange(m_mem.block, std::move(next)));
    m_outputs[0]->SendTrigger(send);
}

// ---------------------------------------------------------------------------
// CInstMemSection

MemBlock* CInstMemSection::R2L_GetMem(uint32_t, int) {
    return m_mem.block.get();
}

// Offsets and lengths count bytes; the section keeps the source's channel
// count even when it does not start or end on a frame.
void CInstMemSection::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != section::kTriggerPin)
        return;
    const MemBlock* source = m_inputs[section::kSourcePin]->R2L_GetMem(id);
    const int32_t offset = std::max(m_inputs[section::kOffsetPin]->GetInt(id), 0);
    int32_t length = m_inputs[section::kLengthPin]->GetInt(id);
    OwnedMem next;
    // An offset at or past the end, or no source, leaves no section; the output is triggered all
    // the same.
    if (source && offset < source->m_size) {
        // A length below 1 asks for all that follows the offset: for 1000 bytes at offset 900 it
        // becomes 1000 and is then cut to 100. The offset is below the size, so at least 1 byte
        // remains.
        if (length < 1)
            length = source->m_size;
        length = std::min(length, source->m_size - offset);
        next = MakeMem(length, source->m_channels);
        // The bytes are copied, so later changes to the source do not show in the section until
        // the next trigger.
        if (next.block)
            std::memcpy(next.buffer.GetData(), static_cast<const std::byte*>(source->m_data) + offset,
                        static_cast<size_t>(length));
    }
    const uint32_t send = NextTriggerId(id);
    RetiredMemory retired(*this);
    ReplaceMem(m_mem, std::move(next), retired);
    m_outputs[0]->SendTrigger(send);
}

// ---------------------------------------------------------------------------
// CInstFloatArrayToFloatMem

CInstFloatArrayToFloatMem::CInstFloatArrayToFloatMem(short primitiveId, CSynth* synth, CInstCustom* parent, short x,
                                                     short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstFloatArrayToFloatMem::OnInit() {
    // The block is not saved by this class; it is built from the input by the same path as for a
    // trigger, which also announces it.
    L2R_TriggerId(NewTriggerId(), 0);
}

MemBlock* CInstFloatArrayToFloatMem::R2L_GetMem(uint32_t, int) {
    return m_mem.block.get();
}

void CInstFloatArrayToFloatMem::L2R_TriggerId(uint32_t id, int) {
    const std::vector<float>* values = m_inputs[0]->GetFloatArray(id);
    OwnedMem next;
    if (values && !values->empty()) {
        // Three values make 12 bytes in one channel, copied bit for bit. A missing or empty list,
        // or memory that cannot be had, leaves no block.
        next = MakeMem(static_cast<int64_t>(values->size()) * static_cast<int64_t>(sizeof(float)), 1);
        if (next.block)
            std::memcpy(next.buffer.GetData(), values->data(), values->size() * sizeof(float));
    }
    const uint32_t send = NextTriggerId(id);
    RetiredMemory retired(*this);
    ReplaceMem(m_mem, std::move(next), retired);
    m_outputs[0]->SendTrigger(send);
}

/*
 * Works on the bytes of blocks that it pulls from its inputs and does not own. Copying and writing
 * happen on a trigger and change the block in place; reading a byte happens on the pull; the info
 * component takes a snapshot on a trigger and answers pulls from it. Block pointers are pulled
 * anew for each operation, and positions are checked against the block's byte size before memory
 * is touched.
 */
#include "components/values/InstMemAccess.h"

#include <algorithm>
#include <cstring>

#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/MemBlock.h"

namespace {

namespace copy {
enum MemAccessPin : int {
    kDestinationPin = 0,
    kOffsetPin = 1,
    kSourcePin = 2,
    kTriggerPin = 3,
};
}  // namespace copy

namespace bytes {
enum MemAccessPin : int {
    kBlockPin = 0,
    kPositionPin = 1,
    kValuePin = 2,
    kWriteTriggerPin = 3,
};
}  // namespace bytes

enum InfoOutput : int {
    kAddressHighOutput = 0,
    kAddressLowOutput = 1,
    kSizeOutput = 2,
    kChannelsOutput = 3,
};

// A const MemBlock fixes the pointer, not the bytes behind it, so the result may be written
// through.
std::byte* BytesOf(const MemBlock& block) {
    return static_cast<std::byte*>(block.m_data);
}

// Positions count bytes from 0: a block of 16 bytes takes 0 to 15, and an empty block takes none.
bool InsideBlock(const MemBlock& block, int32_t position) {
    return position >= 0 && position < block.m_size;
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstMemCopy

// Overlapping ranges (one block, or blocks over one buffer) copy as if
// through a temporary.
void CInstMemCopy::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != copy::kTriggerPin)
        return;
    const MemBlock* destination = m_inputs[copy::kDestinationPin]->R2L_GetMem(id);
    const MemBlock* source = m_inputs[copy::kSourcePin]->R2L_GetMem(id);
    // A negative offset counts as 0.
    const int32_t offset = std::max(m_inputs[copy::kOffsetPin]->GetInt(id), 0);
    if (!destination || !source || source->m_size < 1 || offset >= destination->m_size)
        return;
    // The offset is below the size here, so the difference is at least 1. A 40-byte source at
    // offset 90 of a 100-byte destination copies 10 bytes; the rest is dropped.
    const int32_t count = std::min(destination->m_size - offset, source->m_size);
    std::memmove(BytesOf(*destination) + offset, source->m_data, static_cast<size_t>(count));
}

// ---------------------------------------------------------------------------
// CInstMemReadByte

// A negative position reads as one past the end.
int32_t CInstMemReadByte::R2L_GetInt(uint32_t, int pin) {
    if (pin != 0)
        return kNoBlock;
    const int32_t position = m_inputs[bytes::kPositionPin]->GetInt(NewTriggerId());
    const MemBlock* block = m_inputs[bytes::kBlockPin]->R2L_GetMem(NewTriggerId());
    // Tested before the position, so without a block the answer is kNoBlock whatever the position.
    if (!block)
        return kNoBlock;
    if (!InsideBlock(*block, position))
        return kOutside;
    // Going through uint8_t keeps the byte unsigned: 0xFF reads as 255, not -1, and no byte can
    // equal one of the two special answers.
    return static_cast<int32_t>(std::to_integer<uint8_t>(BytesOf(*block)[position]));
}

void CInstMemReadByte::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

// ---------------------------------------------------------------------------
// CInstMemWriteByte

// Only positions inside the block are written.
void CInstMemWriteByte::L2R_TriggerId(uint32_t, int pin) {
    // Triggers at the block, position and value inputs write nothing; those inputs are only pulled
    // when a write is asked for.
    if (pin != bytes::kWriteTriggerPin)
        return;
    const MemBlock* block = m_inputs[bytes::kBlockPin]->R2L_GetMem(NewTriggerId());
    const int32_t position = m_inputs[bytes::kPositionPin]->GetInt(NewTriggerId());
    const int32_t value = m_inputs[bytes::kValuePin]->GetInt(NewTriggerId());
    if (block && InsideBlock(*block, position))
        BytesOf(*block)[position] = static_cast<std::byte>(value & 0xFF);
}

// ---------------------------------------------------------------------------
// CInstMemInfo

int32_t CInstMemInfo::R2L_GetInt(uint32_t, int pin) {
    // The address leaves in two halves: 0x123456789 gives 1 as the high and 0x23456789 as the low
    // half. A half with its top bit set appears as a negative int32_t, so the bits must be joined
    // as unsigned.
    switch (pin) {
        case kAddressHighOutput:
            return static_cast<int32_t>(static_cast<uint32_t>(m_address >> 32));
        case kAddressLowOutput:
            return static_cast<int32_t>(static_cast<uint32_t>(m_address));
        case kSizeOutput:
            return m_size;
        case kChannelsOutput:
            return m_channels;
        default:
            return 0;
    }
}

void CInstMemInfo::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0)
        return;
    const MemBlock* block = m_inputs[0]->R2L_GetMem(NewTriggerId());
    // Only the number is kept, not the block. The three fields describe the block at the time of
    // the trigger, and are 0 when there was none.
    m_address = block ? reinterpret_cast<uintptr_t>(block->m_data) : 0;
    m_size = block ? block->m_size : 0;
    m_channels = block ? block->m_channels : 0;
    const uint32_t send = NextTriggerId(id);
    // All fields are set before the first send, so a receiver of any output can pull all four and
    // get values of the same block.
    for (int output : {kAddressHighOutput, kAddressLowOutput, kSizeOutput, kChannelsOutput})
        m_outputs[output]->SendTrigger(send);
}

void CInstMemInfo::L2R_SetStreamId(uint32_t id, int pin) {
    L2R_TriggerId(id, pin);
}

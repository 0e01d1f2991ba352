/*
 * A source block is cut into blocks that hold no samples of their own but point into the source.
 * The slices must therefore not outlive it: the component registers as a user of the source and
 * deletes them when it is released or the component is unplugged. Each trigger, init or replug
 * cuts anew and then fires the output.
 */
#include "components/values/InstMemToMemArray.h"

#include <cstddef>
#include <utility>

#include "components/values/WaveMemory.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/MemBlock.h"
#include "platform/crt/Arithmetic.h"

namespace {

enum MemToMemArrayPin : int {
    kSourcePin = 0,
    kSliceLengthPin = 1,
};

}  // namespace

CInstMemToMemArray::CInstMemToMemArray(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

CInstMemToMemArray::~CInstMemToMemArray() {
    LeaveSource();
    DeleteMemBlocks(m_slices);
}

void CInstMemToMemArray::Unplug() {
    CInst::Unplug();
    if (m_source) {
        // Done first, because ReleaseSource clears m_source and does not unregister.
        m_source->RemoveUser(this);
        ReleaseSource(*m_source);
    }
}

void CInstMemToMemArray::Replug() {
    CInst::Replug();
    OnInit();
}

void CInstMemToMemArray::OnInit() {
    RebuildAndAnnounce(NewTriggerId());
}

std::vector<MemBlock*>* CInstMemToMemArray::R2L_GetMemArray(uint32_t, int) {
    return m_slices.empty() ? nullptr : &m_slices;
}

void CInstMemToMemArray::L2R_TriggerId(uint32_t id, int) {
    RebuildAndAnnounce(NextTriggerId(id));
}

void CInstMemToMemArray::OnMemBlockReleased(MemBlock& block) {
    ReleaseSource(block);
}

void CInstMemToMemArray::ReleaseSource(MemBlock& block) {
    if (&block != m_source)
        return;
    m_source = nullptr;
    DeleteMemBlocks(m_slices);
}

void CInstMemToMemArray::RebuildAndAnnounce(uint32_t id) {
    // The old slices are handed over here and not deleted before the trigger, since receivers may
    // still hold them until they pull the new array.
    RetiredMemory retired(*this);
    retired.Keep(Rebuild(id));
    m_outputs[0]->SendTrigger(id);
}

std::vector<MemBlock*> CInstMemToMemArray::Rebuild(uint32_t pullId) {
    std::vector<MemBlock*> previous = std::exchange(m_slices, {});
    LeaveSource();
    MemBlock* source = m_inputs[kSourcePin]->R2L_GetMem(pullId);
    if (!source)
        return previous;
    // The slice's byte size wraps as a 32-bit product.
    const int32_t sliceBytes = WrappingMul(4, m_inputs[kSliceLengthPin]->GetInt(pullId));
    if (sliceBytes <= 0)
        return previous;
    auto* samples = static_cast<std::byte*>(source->m_data);
    // Only whole slices are made: 100 bytes at a slice length of 8 floats (32 bytes) give 3
    // slices, and the last 4 bytes are left out. A source shorter than one slice is still held,
    // with an empty list.
    const int32_t count = source->m_size / sliceBytes;
    m_slices.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        m_slices.push_back(new MemBlock(samples + static_cast<ptrdiff_t>(i) * sliceBytes, sliceBytes, 0));
    m_source = source;
    m_source->AddUser(this);
    return previous;
}

void CInstMemToMemArray::LeaveSource() {
    if (m_source)
        m_source->RemoveUser(this);
    m_source = nullptr;
}

/*
 * Gives the tests a component output backed by a block they can replace at will, and a component
 * input that touches the memory it was given. Both ways of replacing build the new block through
 * Make and then send a trigger with a fresh id, during which receivers pull the current block. The
 * reader handles a trigger by first reading what it held and then pulling again; that order is
 * what exposes samples freed too early.
 */
#include "tests/components/values/WaveMemoryDoubles.h"

#include <cstring>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

// ---------------------------------------------------------------------------
// TestMemOwner

TestMemOwner::TestMemOwner(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
    m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
    m_outputs.back()->SetType(ConnectorType::Mem);
}

TestMemOwner::~TestMemOwner() {
    // Done while the outputs and the buffer still exist. reset() clears the pointer before it
    // destroys the block, so a user that pulls during the notice gets null.
    m_block.reset();
}

std::unique_ptr<MemBlock> TestMemOwner::Make(const std::vector<float>& samples, int32_t channels) {
    const auto bytes = static_cast<int64_t>(samples.size() * sizeof(float));
    // Overwrites the current buffer, so callers have to free or move away the old block first.
    m_buffer = SampleBuffer::Allocate(bytes);
    std::memcpy(m_buffer.GetData(), samples.data(), samples.size() * sizeof(float));
    return std::make_unique<MemBlock>(m_buffer.GetData(), static_cast<int32_t>(bytes), channels);
}

void TestMemOwner::ReplaceDestroyingFirst(const std::vector<float>& samples, int32_t channels) {
    m_block.reset();
    m_buffer.Reset();
    if (afterDestroy)
        afterDestroy();
    m_block = Make(samples, channels);
    Announce();
}

void TestMemOwner::ReplaceAnnouncingFirst(const std::vector<float>& samples, int32_t channels) {
    // Moving both into locals keeps the old samples alive through the announcement, while pulls
    // already get the new block. The old buffer is freed last, at the end of the scope.
    SampleBuffer oldBuffer = std::move(m_buffer);
    std::unique_ptr<MemBlock> oldBlock = std::move(m_block);
    m_block = Make(samples, channels);
    Announce();
    oldBlock.reset();
}

void TestMemOwner::Drop() {
    m_block.reset();
    m_buffer.Reset();
}

void TestMemOwner::Announce() {
    m_outputs[0]->SendTrigger(NewTriggerId());
}

MemBlock* TestMemOwner::R2L_GetMem(uint32_t, int) {
    return m_block.get();
}

// ---------------------------------------------------------------------------
// BlockReader

BlockReader::BlockReader(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0) {
    m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
    m_inputs.back()->SetType(type);
}

void BlockReader::Pull() {
    held.clear();
    CConnectorIn& input = *m_inputs[0];
    if (input.GetType() == ConnectorType::Mem) {
        if (const MemBlock* block = input.R2L_GetMem(NewTriggerId()))
            held.push_back(block);
        return;
    }
    if (const std::vector<MemBlock*>* blocks = input.R2L_GetMemArray(NewTriggerId())) {
        for (const MemBlock* block : *blocks) {
            if (block)
                held.push_back(block);
        }
    }
}

void BlockReader::L2R_TriggerId(uint32_t, int) {
    ++triggers;
    // Must come before Pull, which replaces the held pointers.
    ReadHeld();
    Pull();
}

void BlockReader::ReadHeld() {
    for (const MemBlock* block : held) {
        // Volatile keeps the compiler from dropping reads whose values are not used.
        const auto* bytes = static_cast<const volatile uint8_t*>(block->m_data);
        for (int32_t i = 0; i < block->m_size; ++i) {
            static_cast<void>(bytes[i]);
            ++bytesRead;
        }
    }
}

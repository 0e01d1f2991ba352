/*
 * One component passes triggers straight on, while the other reserves a slot in an allocation pass
 * and fills it in an init pass, reporting the same offset to whoever asks.
 */
#include "components/values/InstFloatBridges.h"

#include <cstdint>

#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "stream/InstStreamBase.h"
#include "stream/SoundProcess.h"

void CInstFloatToTrigger::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

void CInstFloatToPoly::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    // Several links can bring the same pass here; the cursor must advance once per pass, or one
    // component would take several slots.
    if (!IsNewTriggerId(id, m_allocPassId)) return;
    m_offset = cursor;
    AdvanceStreamOffset(cursor, kSlotSize);
}

int32_t CInstFloatToPoly::R2L_GetOffset(uint32_t, int) {
    return m_offset;
}

void CInstFloatToPoly::R2L_InitData(uint32_t id, CSoundProcess* process, int) {
    if (!IsNewTriggerId(id, m_initPassId)) return;
    const float value = m_inputs[0]->GetFloat(NewTriggerId());
    // Stored before the slot is checked, so GetValue reports it even when no lanes are written.
    m_value.store(value);
    // A slot laid out for another program may not fit this process's memory.
    if (process == nullptr || m_offset < 0 ||
        static_cast<std::int64_t>(m_offset) + kSlotSize > static_cast<std::int64_t>(process->GetDataSize()))
        return;
    float* lanes = process->FloatLanes(m_offset);
    for (int lane = 0; lane < CSoundProcess::kChannels; ++lane)
        lanes[lane] = value;
}

void CInstFloatToPoly::L2R_TriggerId(uint32_t, int) {
    m_value.store(m_inputs[0]->GetFloat(NewTriggerId()));
}

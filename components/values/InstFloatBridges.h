// Floats that leave as something else: a trigger, or a constant held in the
// four voice lanes of a sound process.
#pragma once

#include <atomic>

#include "core/Inst.h"

// Passes every trigger on; no value is pulled.
class CInstFloatToTrigger : public CInst {
public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// Takes a 16-byte slot of stream data memory and writes the float into its
// four lanes when a sound process's data is initialised. A trigger re-reads
// the float for the next initialisation; running processes keep theirs.
class CInstFloatToPoly : public CInst {
public:
    static constexpr int kSlotSize = 16;

    using CInst::CInst;

    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    float GetValue() const { return m_value.load(); }

private:
    int32_t m_allocPassId = -1;
    int32_t m_initPassId = -1;
    int32_t m_offset = 0;
    // Read by init passes on the audio thread, re-read by triggers elsewhere.
    std::atomic<float> m_value{0.0f};
};

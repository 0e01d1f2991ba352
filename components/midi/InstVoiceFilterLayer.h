#pragma once

#include <cstdint>
#include <vector>

#include "components/midi/VoiceZones.h"
#include "core/Inst.h"

// Voice filter layer (primitive id 488): passes voice messages on with the
// tag replaced by the first key and velocity zone that the voice falls into
// (or that zone's tag value); -1 when none does.
class CInstVoiceFilterLayer : public CInst {
public:
    CInstVoiceFilterLayer(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_VoiceNew(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, CInst* owner,
                      int pin) override;
    void L2R_VoiceAttack(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) override;
    void L2R_VoiceUpdate(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) override;
    void L2R_VoiceRelease(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) override;
    void L2R_NoteVoiceNew(uint32_t id, int voice, float pitch, float value2, int32_t tag, uint8_t velocity,
                          CInst* owner, int pin) override;
    void L2R_NoteVoiceRelease(uint32_t id, int voice, int pin) override;
    void L2R_NoteVoiceStart(uint32_t id, int voice, float pitch, float value2, int32_t tag, uint8_t velocity,
                            int pin) override;
    void L2R_NoteVoiceUpdate(uint32_t id, int voice, float pitch, float value2, int32_t tag, uint8_t velocity,
                             int pin) override;

    int32_t TagOf(float note, uint8_t velocity) const;

private:
    void ReadInput(int pin);

    VoiceZones m_zones;
    std::vector<int32_t> m_tagValues;
};

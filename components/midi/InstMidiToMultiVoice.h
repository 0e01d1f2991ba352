#pragma once

#include <cstdint>
#include <vector>

#include "components/midi/InstMidiVoiceAllocator.h"
#include "components/midi/VoiceZones.h"

// Layered MIDI to voices (primitive id 492): a note starts one voice per
// matching key and velocity zone, tagged with the zone, with the stealing,
// sustain and hand-back rules of the single-layer allocator. A record's
// velocity is the voice's current one and its extra field its zone; both
// follow the note when the voice is stolen or handed back.
class CInstMidiToMultiVoice : public CInstMidiVoiceAllocator {
public:
    static constexpr int32_t kStoredValue = 2063;
    // Format versions above this one store the value.
    static constexpr short kVersionStoredValue = 110;

    CInstMidiToMultiVoice(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void LoadBinData(CArchive& archive, short version) override;
    void SaveBinData(CArchive& archive) override;

    const VoiceZones& GetZones() const { return m_zones; }

protected:
    void NoteOn(uint8_t note, uint8_t velocity) override;
    void NoteOff(uint8_t note, uint8_t velocity) override;
    void AllNotesOff() override;
    bool RestrikeReleasesPending() override;

private:
    int64_t ReadLimit();
    void ReadZones(int pin);
    // The ids of the records that play the note, from the back of the list.
    const std::vector<uint32_t>& CollectFromBack(uint8_t note);
    void Steal(uint8_t note, uint8_t velocity, int32_t zone);

    VoiceZones m_zones;
    std::vector<uint32_t> m_fromBack;
};

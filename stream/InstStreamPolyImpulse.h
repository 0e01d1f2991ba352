#pragma once

#include <cstdint>
#include <vector>

#include "engine/EngineListeners.h"
#include "stream/InstStreamBase.h"

// A poly start point that plays one-shot voices: each trigger starts a fresh
// one-voice process whose output is 1.0 on its first sample and 0.0 after.
// The voice is released at once, so the process ends with the block unless
// an envelope of the section holds it.
class CInstStreamPolyImpulse : public CInstStreamBase, public IPolyStreamStartPoint {
public:
    static const char* const kTemplateKey;
    static const char* const kTemplateText;

    CInstStreamPolyImpulse(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstStreamPolyImpulse() override;

    // Ignored while the previous voice's process lives.
    void L2R_TriggerId(uint32_t id, int pin) override;
    void OnProcessDetached(CSoundProcess* process) override;

    // IPolyStreamStartPoint. A rebuild collects the end points downstream and
    // has the active ones compile their programs; the processes of the old
    // programs go.
    void OnStreamProgramBuilt(uint32_t passId) override;
    void DeleteSoundProcesses() override;
    void SetFloatAtOffset(int32_t offset, float value) override;

    const std::vector<IPolyStreamEndPoint*>& GetEndPoints() const { return m_endPoints; }
    const std::vector<CSoundProcess*>& GetProcesses() const { return m_processes; }
    bool IsBusy() const { return m_busy != 0; }

private:
    // The largest data size of the end points, never below the fixed region.
    std::int64_t VoiceDataSize();
    void StartVoice();

    std::vector<IPolyStreamEndPoint*> m_endPoints;
    std::vector<CSoundProcess*> m_processes;
    std::uint8_t m_busy = 0;
};

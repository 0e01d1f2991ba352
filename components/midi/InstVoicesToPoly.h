#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Inst.h"
#include "engine/EngineListeners.h"

class IPolyStreamEndPoint;

// Voices to poly (primitive id 366), the start of a poly section: each voice
// plays on a lane of a sound process that this component creates as voices
// need lanes (four per process, channel numbers from a base that is a
// multiple of 4). Its nine Poly outputs carry the per-voice values; the end
// points downstream write them into the lanes at the offsets handed out here.
// Every voice operation holds the global stream lock.
class CInstVoicesToPoly : public CInst, public IPolyStreamStartPoint {
public:
    // Outputs at fixed offsets of the process's per-lane blocks.
    static constexpr int kGateOutput = 3;
    static constexpr int kTriggerCountOutput = 4;
    static constexpr int kGlobalIdOutput = 8;

    CInstVoicesToPoly(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstVoicesToPoly() override;

    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnProcessDetached(CSoundProcess* process) override;
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;
    void R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) override;
    // The process dump.
    CString R2L_GetString(uint32_t id, int pin) override;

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

    // IPolyStreamStartPoint.
    void OnStreamProgramBuilt(uint32_t generation) override;
    void ReLink(uint32_t relinkId) override;
    void DeleteSoundProcesses() override;
    void SetFloatAtOffset(int32_t offset, float value) override;
    bool OwnsSoundProcess(CSoundProcess* process) override;

    const std::vector<CSoundProcess*>& GetProcesses() const { return m_processes; }
    const std::vector<IPolyStreamEndPoint*>& GetEndPoints() const { return m_endPoints; }
    const std::vector<int32_t>& GetOutputOffsets() const { return m_outOffsets; }
    // The template's data and size; null and 0 without one.
    const uint8_t* GetTemplate() const { return m_template; }
    std::size_t GetTemplateSize() const { return m_templateSize; }

private:
    // A voice as a lane takes it: MIDI voices carry a note, host voices a pitch.
    struct LaneVoice {
        int32_t voice;
        bool host;
        short note;
        short velocity;
        int32_t tag;
        float pitch;
        float value2;
    };

    void StartVoice(uint32_t id, const LaneVoice& voice, CInst* owner);
    bool StartOnFreeLane(const LaneVoice& voice, CInst* owner);
    void StartInNewProcess(const LaneVoice& voice, CInst* owner);
    CSoundProcess* CreateProcess();
    // The voice got no lane: its owner forgets it at once.
    void RefuseVoice(const LaneVoice& voice, CInst* owner);
    static void StoreVoice(CSoundProcess* process, int lane, const LaneVoice& voice, CInst* owner);
    void AssignHostVoice(CSoundProcess* process, int lane, const LaneVoice& voice, CInst* owner);
    // Each lane that plays the voice, with its process.
    template <typename Action>
    void ForEachLaneOf(int voice, Action action);
    void UpdateEndPoints(CSoundProcess* process, int lane);

    void CollectEndPoints(uint32_t passId);
    void* MainData();
    void RebuildTemplate();
    int32_t LargestDataSize();
    float ChannelBase() const;

    CSynth* m_engine;
    std::vector<CSoundProcess*> m_processes;
    std::vector<IPolyStreamEndPoint*> m_endPoints;
    std::vector<uint8_t> m_templateBlock;
    uint8_t* m_template = nullptr;
    std::size_t m_templateSize = 0;
    std::vector<int32_t> m_outOffsets;
    int32_t m_layoutPassId = -1;
    int32_t m_relinkId = -1;
};

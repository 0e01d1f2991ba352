#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/Inst.h"
#include "engine/StreamInterfaces.h"

class CSoundProcess;

// What the hosting shell of the hosted authoring run modes offers the hosted
// voices component: ending one of its voices.
class IHostVoiceShell {
public:
    virtual ~IHostVoiceShell() = default;
    virtual void EndVoice(int32_t handle, int32_t flag) = 0;
};

// The values of a host voice's parameter record that the component reads.
struct HostVoiceParameters {
    // Voices with equal keys are the same voice played again.
    float matchKey = 0.0f;
    int32_t tag = 0;
    // 0 .. 1.
    float level = 0.0f;
    float pitchCents = 0.0f;
};

// The voice source of the hosted authoring run modes (primitive id 486): the
// hosting shell starts, releases and kills voices here, and output 0 hands
// them to the allocators downstream as host voice messages. A voice id is a
// key of the component's record table, never an address: ids of records
// that are gone find nothing.
class CInstFPVoices : public CInst, public IVoiceSource {
public:
    static constexpr int32_t kLive = 1;
    static constexpr int32_t kReleasing = -1;
    static constexpr int32_t kFinished = -2;

    struct VoiceRecord {
        int32_t handle = 0;
        HostVoiceParameters parameters;
        int32_t state = kLive;
        CSoundProcess* process = nullptr;
        int16_t channel = -1;
    };

    CInstFPVoices(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstFPVoices() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }
    void OnUnplug() override;
    void OnReplug() override;
    void OnInit() override;
    void OnProcessDetached(CSoundProcess* process) override;
    void OnVoiceReleased(int voice) override;

    // The shell's calls. TriggerVoice answers the new voice's id, 0 when no
    // channel could be found for it.
    virtual int32_t TriggerVoice(const HostVoiceParameters& parameters, int32_t handle);
    virtual void ReleaseVoice(int32_t voice);
    virtual void KillVoice(int32_t voice);

    // The allocators' and the engine's calls.
    virtual void SetVoiceProcess(CSoundProcess* process, int channel, int32_t voice);
    void ReleaseAllVoices() override;

    void SetHostShell(IHostVoiceShell* shell) { m_shell = shell; }
    const VoiceRecord* FindRecord(int32_t voice) const;
    const std::vector<int32_t>& GetVoices() const { return m_voices; }
    const std::vector<int32_t>& GetPendingVoices() const { return m_pending; }

protected:
    IHostVoiceShell* GetHostShell() const { return m_shell; }

private:
    struct VoiceValues {
        float pitch;
        int32_t tag;
        uint8_t velocity;
    };
    static VoiceValues ValuesOf(const HostVoiceParameters& parameters);

    void Register();
    void Unregister();
    int32_t NewRecord(const HostVoiceParameters& parameters, int32_t handle);
    VoiceRecord* Find(int32_t voice);
    int32_t FindVoiceByKey(float key) const;
    // The record `to` plays on the channel of `from` from now on.
    void TakeChannel(int32_t from, int32_t to);
    void EndAtHost(int32_t voice);
    void Delete(int32_t voice);
    void RelayStart(bool start, int32_t voice, const VoiceValues& values);

    CSynth* m_engine;
    IHostVoiceShell* m_shell = nullptr;
    std::map<int32_t, VoiceRecord> m_records;
    // Live voices, oldest first; stolen voices waiting for a channel.
    std::vector<int32_t> m_voices;
    std::vector<int32_t> m_pending;
    int32_t m_lastVoice = 0;
};

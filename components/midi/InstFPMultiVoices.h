#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "components/midi/VoiceZones.h"
#include "stream/InstFPVoices.h"

// Layered hosted voices (primitive id 1019): one host voice call starts one
// row per matching key and velocity zone, tagged with the zone. The shell
// holds a handle per call; row and handle ids are keys of this component's
// tables, never addresses, so an id that outlives its row finds nothing.
class CInstFPMultiVoices : public CInstFPVoices {
public:
    struct Row {
        HostVoiceParameters parameters;
        int32_t state = kLive;
        CSoundProcess* process = nullptr;
        int16_t lane = -1;
        int32_t zone = 0;
        // 0 once the shell has killed the handle.
        int32_t handle = 0;
    };
    struct Handle {
        std::vector<int32_t> rows;
        bool released = false;
        int32_t hostTag = 0;
    };

    CInstFPMultiVoices(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstFPMultiVoices() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void OnProcessDetached(CSoundProcess* process) override;
    void OnVoiceReleased(int voice) override;

    // Answer and take handle ids; TriggerVoice answers 0 when no row started.
    int32_t TriggerVoice(const HostVoiceParameters& parameters, int32_t hostTag) override;
    void ReleaseVoice(int32_t handle) override;
    void KillVoice(int32_t handle) override;
    void SetVoiceProcess(CSoundProcess* process, int channel, int32_t voice) override;
    void ReleaseAllVoices() override;

    const Row* FindRow(int32_t row) const;
    const Handle* FindHandle(int32_t handle) const;
    const std::vector<int32_t>& GetRows() const { return m_voiceList; }
    const std::vector<int32_t>& GetStolenRows() const { return m_stolenList; }

private:
    struct Values {
        float pitch;
        float second;
        uint8_t velocity;
    };
    static Values ValuesOf(const HostVoiceParameters& parameters);

    void ReadZones(int pin);
    bool ReadFlag(int pin);
    Row* Find(int32_t row);
    int32_t NewHandle(int32_t hostTag);
    int32_t NewRow(const HostVoiceParameters& parameters, int32_t zone, int32_t handle);
    // The row `to` plays on the lane of `from` from now on.
    void TakeLane(Row& from, int32_t to);
    // Out of the lists and the table; the host hears of a handle's last row.
    void FreeRow(int32_t row);
    // Out of the lists and the table without a word to the host.
    void DropRow(int32_t row);
    void SendStart(bool attack, int32_t row, const Values& values, int32_t zone);

    VoiceZones m_zones;
    std::map<int32_t, Row> m_rows;
    std::map<int32_t, Handle> m_handles;
    // Rows in allocation order; rows that lost their lane and wait for one.
    std::vector<int32_t> m_voiceList;
    std::vector<int32_t> m_stolenList;
    int32_t m_lastHandle = 0;
};

// Components that bring what the host and the plug-in shell know into the
// schematic: the editor window being open (476), the plug-in's latency (453),
// the host's vendor, product and version (1117) and the transport's playing
// state (475). docs/engine.md describes their registrations and threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "components/generic/TickerInst.h"
#include "engine/DelayCompensation.h"
#include "engine/HostInformation.h"
#include "engine/StreamInterfaces.h"
#include "platform/mfc/String.h"

// Output 0: the engine's editor-open flag; fires when the flag changes
// (CSynth::SetEditorOpen).
class CInstVSTEditorOpen : public CInst {
public:
    CInstVSTEditorOpen(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstVSTEditorOpen() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
};

// Input 0: the latency in samples. The plug-in asks for it once at start-up;
// a trigger at the input reports the new value to the host at once.
class CInstVSTDelayCompensation : public CInst, public IDelayCompensation {
public:
    CInstVSTDelayCompensation(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;
    // The latency once a trigger set it; before that the input's value,
    // pulled and kept.
    int32_t GetDelaySamples() override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    int32_t m_latency = 0;
    bool m_latencySet = false;
};

// Outputs: host vendor, host product, host vendor version. Until a plug-in
// told the host's values, the inputs pass through (values and triggers).
// SetHostInformation (engine/HostInformation.h) fires the listed ones.
class CInstVstHostInfo : public CInst {
public:
    CInstVstHostInfo(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstVstHostInfo() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    CString R2L_GetString(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// Output 0: the host's playing flag, fired on the 10 ms tick after a change;
// output 1: the timed playing value (2 playing, 0 stopped), queued by the
// engine services; output 2: an audio reset (All Sound Off) more than 100 ms
// after the transport stopped.
class CInstIsPlayingBool : public CInstTicker10, public IPlayingStateComponent {
public:
    static constexpr uint32_t kResetAfterStop = 100;

    CInstIsPlayingBool(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstIsPlayingBool() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void OnUnplug() override;
    void OnReplug() override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void Tick() override;

    // Under the global stream lock, possibly on the audio thread.
    void SetPlayingPending() override;
    // The engine's audio reset: compares the tick count with the stop time
    // by their unsigned difference, so the test holds across the wrap.
    void ResetPlayingState() override;

    uint32_t GetStopTime() const { return m_stopTime.load(); }

private:
    void JoinPlayingList();
    void LeavePlayingList();

    std::atomic<bool> m_pending{false};
    std::atomic<uint32_t> m_stopTime{0};
};

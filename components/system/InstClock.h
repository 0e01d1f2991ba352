// Time in a schematic: the local clock on demand, and the host's tempo and
// time signature with a trigger when the host changes them.
#pragma once

#include "core/Inst.h"
#include "engine/PlaybackInfo.h"
#include "platform/win/Clock.h"

// 484: reads the local clock on a trigger; outputs 0 to 7 give day of week,
// day, month, year, hour, minute, second and milliseconds of the last reading
// (or of the one stored with the schematic).
class CInstSystemTime : public CInst {
public:
    CInstSystemTime(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    const SYSTEMTIME& GetTime() const { return m_time; }

private:
    SYSTEMTIME m_time;
};

// Listeners on their own engine's playback values; without an engine they
// listen nowhere and answer the initial values.
class CInstHostPlaybackBase : public CInst, public IPlaybackInfoListener {
public:
    CInstHostPlaybackBase(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void Unplug() override;
    void Replug() override;

protected:
    double GetHostValue(int kind) const;
};

// 474: the host's tempo.
class CInstTempo : public CInstHostPlaybackBase {
public:
    CInstTempo(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstTempo() override;

    void OnUnplug() override;
    void OnReplug() override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnPlaybackInfo(int kind, uint32_t eventId) override;
};

// 495: the host's time signature, numerator on out 0, denominator on out 1.
class CInstTimeSignature : public CInstHostPlaybackBase {
public:
    CInstTimeSignature(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstTimeSignature() override;

    void OnUnplug() override;
    void OnReplug() override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnPlaybackInfo(int kind, uint32_t eventId) override;
};

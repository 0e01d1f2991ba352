// A note pitch as a frequency normalised by the engine's sample rate
// (440 / rate at pitch 57). A change of the sample rate sends a trigger, so
// that what lies downstream pulls the new frequency.
#pragma once

#include "core/Inst.h"
#include "engine/EngineListeners.h"

class CInstFloatPitchToFreq : public CInst, public ISampleRateListener {
public:
    CInstFloatPitchToFreq(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstFloatPitchToFreq() override;

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    void OnSampleRateChanged() override;
};

// 440 x 2^((pitch - 57) / 12) / rate, each step in single precision.
float PitchToFrequency(float pitch, float sampleRate);

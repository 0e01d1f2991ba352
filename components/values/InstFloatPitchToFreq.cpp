/*
 * Answers each frequency pull by reading the pitch input and the engine's current sample rate; no
 * result is kept. The sample rate listener therefore only has to send a trigger when the rate
 * changes, and receivers pull again. The subscription is dropped while unplugged and taken up
 * again on replug.
 */
#include "components/values/InstFloatPitchToFreq.h"

#include <math.h>

#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"

namespace {

constexpr float kRateWithoutEngine = 44100.0f;

}  // namespace

float PitchToFrequency(float pitch, float sampleRate) {
    // Pitch 69 is one octave above 57: 440 * 2^1 = 880 Hz, about 0.02 at a rate of 44100.
    const float octaves = (pitch - 57.0f) / 12.0f;
    const float hertz = 440.0f * ::powf(2.0f, octaves);
    return hertz / sampleRate;
}

CInstFloatPitchToFreq::CInstFloatPitchToFreq(short primitiveId, CSynth* synth, CInstCustom* parent, short x,
                                             short y)
    : CInst(primitiveId, synth, parent, x, y), ISampleRateListener(synth) {
    Subscribe();
    OnSampleRateChanged();
    RegisterWithModule();
}

CInstFloatPitchToFreq::~CInstFloatPitchToFreq() {
    Unsubscribe();
    UnregisterFromModule();
}

// The CInst unplug calls OnUnplug, its replug OnReplug.
void CInstFloatPitchToFreq::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstFloatPitchToFreq::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstFloatPitchToFreq::OnUnplug() {
    CInst::OnUnplug();
    Unsubscribe();
}

void CInstFloatPitchToFreq::OnReplug() {
    // The rate may have changed while unsubscribed, so a trigger goes out in case.
    Subscribe();
    OnSampleRateChanged();
}

float CInstFloatPitchToFreq::R2L_GetFloat(uint32_t id, int pin) {
    if (pin != 0) return 0.0f;
    CSynth* synth = GetSynth();
    return PitchToFrequency(m_inputs[0]->GetFloat(id), synth ? synth->GetSampleRate() : kRateWithoutEngine);
}

void CInstFloatPitchToFreq::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

void CInstFloatPitchToFreq::OnSampleRateChanged() {
    m_outputs[0]->SendTrigger(NewTriggerId());
}

/*
 * Reduces incoming notes to a single one, the most recently pressed of those still held. L2R_Midi
 * updates m_held and m_current through Press or Release and then triggers the three outputs, whose
 * values are read back through the R2L getters.
 */
#include "components/midi/InstMidiMono.h"

#include <algorithm>

#include "core/ConnectorOut.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "stream/InstStreamPolyToMonoBase.h"

namespace {

enum MidiMonoOutput { kNoteOutput = 0,
                      kCountOutput = 1,
                      kFrequencyOutput = 2 };

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr float kHalfRateWithoutEngine = 22050.0f;
// Every byte value once: notes above 127 are held like any other.
constexpr size_t kMostHeld = 256;

bool IsNoteMessage(const MidiMessage& message) {
    return message.status == kNoteOff || message.status == kNoteOn;
}

}  // namespace

CInstMidiMono::CInstMidiMono(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    // Press admits each byte value once, so the list never outgrows this and push_back does not
    // allocate while messages arrive.
    m_held.reserve(kMostHeld);
}

void CInstMidiMono::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    if (!IsNoteMessage(message))
        return;
    // A note-on with velocity 0 counts as a release, as is usual in MIDI.
    const bool pressed = message.status == kNoteOn && message.data2 > 0;
    const bool changed = pressed ? Press(message.data1) : Release(message.data1);
    if (!changed)
        return;
    for (const int output : {kNoteOutput, kCountOutput, kFrequencyOutput})
        m_outputs[output]->SendTrigger(NewTriggerId());
}

bool CInstMidiMono::Press(uint8_t note) {
    // A repeated press does not move the note to the end of the list and sends no triggers.
    if (std::find(m_held.begin(), m_held.end(), note) != m_held.end())
        return false;
    m_held.push_back(note);
    m_current = note;
    return true;
}

bool CInstMidiMono::Release(uint8_t note) {
    const auto found = std::find(m_held.begin(), m_held.end(), note);
    if (found == m_held.end())
        return false;
    m_held.erase(found);
    // With 60, 64 and 67 held, releasing 67 returns to 64, and releasing 60 after that leaves 64.
    // When the last note goes, m_current keeps it, so note and frequency stay readable while the
    // count is 0.
    if (!m_held.empty())
        m_current = m_held.back();
    return true;
}

// The table has 128 notes; above them (data bytes built here are not masked)
// the frequency is 0.
float CInstMidiMono::Frequency() {
    CSynth* engine = GetSynth();
    const float halfRate = engine != nullptr ? engine->GetSampleRate() * 0.5f : kHalfRateWithoutEngine;
    // The result is a fraction of half the sample rate: 441 Hz at a rate of 44100 gives 441 /
    // 22050 = 0.02.
    return GetMidiNoteFrequency(m_current) / halfRate;
}

int32_t CInstMidiMono::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case kNoteOutput:
            return m_current;
        case kCountOutput:
            return static_cast<int32_t>(m_held.size());
        case kFrequencyOutput:
            return FloatToInt32(Frequency());
        default:
            return 0;
    }
}

float CInstMidiMono::R2L_GetFloat(uint32_t id, int pin) {
    // Answered before the integer path, which would lose the fraction.
    if (pin == kFrequencyOutput)
        return Frequency();
    return static_cast<float>(R2L_GetInt(id, pin));
}

bool CInstMidiMono::QueueMidiAsEvent(const MidiMessage&, int, int) {
    return true;
}

void CInstMidiMono::SendMidi(const MidiMessage& message, int pin, int extra) {
    // Other messages are dropped before the base class handles them. L2R_Midi still makes the same
    // check for messages that reach it directly.
    if (IsNoteMessage(message))
        CInst::SendMidi(message, pin, extra);
}

bool CInstMidiMono::TriggerOnLink(int) {
    return false;
}

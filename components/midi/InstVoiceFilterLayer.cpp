/*
 * Forwards voice messages to output 0 and replaces their tag by one found from key and velocity;
 * the incoming tag is ignored. The zone ranges and tag values are pulled from the inputs once
 * after loading and again when an input is triggered, then kept in members. A voice message
 * therefore only looks up TagOf and reads no input. ReadInput changes the members under the stream
 * lock.
 */
#include "components/midi/InstVoiceFilterLayer.h"

#include "base/StreamLock.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

// Inputs 1 to 4 are the zone ranges, handed to m_zones as 0 to 3; input 5 holds the tag values.
constexpr int kFirstRangeInput = 1;
constexpr int kTagValueInput = 5;

}  // namespace

CInstVoiceFilterLayer::CInstVoiceFilterLayer(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {
    // The inputs are read later, in OnInit, because links to other components cannot be relied on
    // during construction.
    QueueInitAfterLoad();
}

void CInstVoiceFilterLayer::OnInit() {
    for (int pin = kFirstRangeInput; pin <= kTagValueInput; ++pin)
        ReadInput(pin);
}

void CInstVoiceFilterLayer::L2R_TriggerId(uint32_t, int pin) {
    ReadInput(pin);
}

// Voice messages arrive on the audio thread: the arrays change under the
// stream lock.
void CInstVoiceFilterLayer::ReadInput(int pin) {
    if (pin < kFirstRangeInput || pin > kTagValueInput || pin >= GetInputCount())
        return;
    // Pulled before the lock is taken, so the linked component's work does not hold up the audio
    // thread.
    const std::vector<int32_t>* values = m_inputs[pin]->GetIntArray(NewTriggerId());
    StreamLockGuard streamLock;
    if (pin == kTagValueInput) {
        if (values != nullptr)
            m_tagValues = *values;
        else
            m_tagValues.clear();
        return;
    }
    m_zones.Set(pin - kFirstRangeInput, values);
}

// Worked out from the values of each message; no tag is remembered per voice, so a changed
// velocity can give a different one.
int32_t CInstVoiceFilterLayer::TagOf(float note, uint8_t velocity) const {
    const int zone = m_zones.FirstMatch(note, static_cast<float>(velocity));
    if (zone < 0)
        return -1;
    // With tag values 10 and 20, zone 1 gives 20, while zone 2 has no entry and gives 2.
    return static_cast<std::size_t>(zone) < m_tagValues.size() ? m_tagValues[static_cast<std::size_t>(zone)] : zone;
}

void CInstVoiceFilterLayer::L2R_VoiceNew(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t,
                                         CInst* owner, int) {
    // Without an output the message ends here.
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceNew(id, voice, note, velocity, TagOf(note, velocity), owner);
}

void CInstVoiceFilterLayer::L2R_VoiceAttack(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t, int) {
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceAttack(id, voice, note, velocity, TagOf(note, velocity));
}

void CInstVoiceFilterLayer::L2R_VoiceUpdate(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t, int) {
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceUpdate(id, voice, note, velocity, TagOf(note, velocity));
}

void CInstVoiceFilterLayer::L2R_VoiceRelease(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t, int) {
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceRelease(id, voice, note, velocity, TagOf(note, velocity));
}

void CInstVoiceFilterLayer::L2R_NoteVoiceNew(uint32_t id, int voice, float pitch, float value2, int32_t,
                                             uint8_t velocity, CInst* owner, int) {
    // The pitch goes in with its fraction; it is not rounded to a key first.
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_NoteVoiceNew(id, voice, pitch, value2, TagOf(pitch, velocity), velocity, owner);
}

void CInstVoiceFilterLayer::L2R_NoteVoiceRelease(uint32_t id, int voice, int) {
    // This message has neither pitch nor velocity, so there is no tag to work out.
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_NoteVoiceRelease(id, voice);
}

// Hosted voices that are retriggered or updated keep their layer's tag.
void CInstVoiceFilterLayer::L2R_NoteVoiceStart(uint32_t id, int voice, float pitch, float value2, int32_t,
                                               uint8_t velocity, int) {
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_NoteVoiceStart(id, voice, pitch, value2, TagOf(pitch, velocity), velocity);
}

void CInstVoiceFilterLayer::L2R_NoteVoiceUpdate(uint32_t id, int voice, float pitch, float value2, int32_t,
                                                uint8_t velocity, int) {
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_NoteVoiceUpdate(id, voice, pitch, value2, TagOf(pitch, velocity), velocity);
}

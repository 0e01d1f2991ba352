/*
 * Builds MIDI messages from integers at input pins. CInstMidiEvent reads its four numbers at the
 * moment of the trigger and sends at once. CInstMidiNoteEvent instead stores each number when its
 * own input triggers, or in OnInit, and a trigger at pin 4 plays the note from the stored values.
 */
#include "components/midi/InstMidiEvent.h"

#include <algorithm>

#include "components/midi/MidiSends.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"

namespace {

enum EventPin { kStatusPin = 0,
                kChannelPin = 1,
                kData1Pin = 2,
                kData2Pin = 3,
                kSendPin = 4 };
enum NotePin { kNoteChannelPin = 0,
               kNotePin = 1,
               kVelocityPin = 2,
               kDurationPin = 3,
               kPlayPin = 4 };

uint8_t LowByte(int32_t value) {
    // Keeps the low eight bits without clamping: 0x190 gives 0x90, 256 gives 0 and -1 gives 255.
    return static_cast<uint8_t>(value & 0xFF);
}

// The channel byte taken as unsigned: 0 plays on channel 1, anything above 16 on 16.
uint8_t ChannelOf(uint8_t channel) {
    return std::clamp<uint8_t>(channel, 1, 16);
}

}  // namespace

void CInstMidiEvent::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kSendPin)
        return;
    const uint8_t status = LowByte(m_inputs[kStatusPin]->GetInt(NewTriggerId()));
    const uint8_t channel = LowByte(m_inputs[kChannelPin]->GetInt(NewTriggerId()));
    const uint8_t data1 = LowByte(m_inputs[kData1Pin]->GetInt(NewTriggerId()));
    const uint8_t data2 = LowByte(m_inputs[kData2Pin]->GetInt(NewTriggerId()));
    // 0xF0 and 0xF7 frame a system-exclusive message, which four numbers cannot hold.
    if (status == 0xF0 || status == 0xF7)
        return;
    // Below 0xF0 the status's low nibble is dropped and the channel input decides: 0x93 with
    // channel 5 gives status 0x90 on channel 5. From 0xF0 on, the low nibble is part of the
    // status, so it is kept and the channel input is ignored.
    const MidiMessage message = status < 0xF0
                                    ? MidiMessage(static_cast<uint8_t>(status & 0xF0), ChannelOf(channel), data1, data2)
                                    : MidiMessage::ConstructFromStatus(status, data1, data2);
    m_outputs[0]->L2R_Midi(id, message);
}

CInstMidiNoteEvent::CInstMidiNoteEvent(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstMidiNoteEvent::OnInit() {
    for (int pin = kNoteChannelPin; pin <= kDurationPin; ++pin)
        ReadInput(pin);
}

void CInstMidiNoteEvent::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kPlayPin)
        StartNote();
    else
        ReadInput(pin);
}

void CInstMidiNoteEvent::ReadInput(int pin) {
    // A trigger from a pin that does not exist would otherwise index past m_inputs.
    if (pin < 0 || pin >= GetInputCount())
        return;
    CConnectorIn& input = *m_inputs[pin];
    const int32_t value = input.GetInt(NewTriggerId());
    switch (pin) {
        case kNoteChannelPin:
            // An unlinked channel input means channel 1, whatever value the pin gives.
            m_channel = input.GetLinkCount() > 0 ? value : 1;
            break;
        case kNotePin:
            m_note = value;
            break;
        case kVelocityPin:
            m_velocity = value;
            break;
        case kDurationPin:
            m_duration = value;
            break;
        default:
            break;
    }
}

void CInstMidiNoteEvent::StartNote() {
    const MidiMessage on(0x90, LowByte(m_channel), LowByte(m_note), LowByte(m_velocity));
    // Built together with the note-on, so a note or channel changed while the note sounds does not
    // alter its note-off.
    const MidiMessage off(0x80, LowByte(m_channel), LowByte(m_note), 0);
    CSynth* engine = GetSynth();
    // Without an engine there is no clock or queue, so both messages go out back to back and the
    // duration is lost.
    if (engine == nullptr) {
        m_outputs[0]->L2R_Midi(NewTriggerId(), on);
        m_outputs[0]->L2R_Midi(NewTriggerId(), off);
        return;
    }
    const double now = engine->GetCurrentTime();
    QueueMidiAtOutput(*this, *engine, on, now);
    // The duration is in milliseconds and the engine's time in seconds: 500 puts the note-off at
    // now + 0.5. A negative duration counts as 0, and the note-off is then queued behind the
    // note-on at the same time.
    QueueMidiAtOutput(*this, *engine, off, now + std::max(m_duration, 0) / 1000.0);
}

/*
 * Turns incoming MIDI messages into numbers that other components pull. SendMidi drops what the
 * component does not handle, L2R_Midi stores the new value and only then fires its triggers, and
 * the R2L getters answer from the stored fields. Because the fields are written first, a pull made
 * in answer to a trigger sees the new value.
 */
#include "components/midi/InstMidiValues.h"

#include "components/midi/MidiSends.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/MidiMessage.h"
#include "engine/Ticker.h"

namespace {

enum MidiValuesControllerPin { kControllerMidiPin = 0,
                               kControllerNumberPin = 1 };
enum ControllerOutput { kValueOutput = 0,
                        kMessageOutput = 1 };
constexpr int kToIntTriggerOutput = 4;

constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kPitchBend = 0xE0;
constexpr uint8_t kMidiValuesSystem = 0xF0;
constexpr int32_t kBendCentre = 8192;

}  // namespace

// ---------------------------------------------------------------------------
// CInstMidiCC

CInstMidiCC::CInstMidiCC(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

// A linked controller number is read as if a trigger had come in; without a link m_controller
// stays 0.
void CInstMidiCC::OnInit() {
    if (m_inputs[kControllerNumberPin]->GetLinkCount() > 0)
        L2R_TriggerId(NewTriggerId(), kControllerNumberPin);
}

void CInstMidiCC::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kControllerNumberPin)
        m_controller = m_inputs[kControllerNumberPin]->GetInt(id);
}

bool CInstMidiCC::Matches(const MidiMessage& message) const {
    // The channel is not compared, so the controller matches on whichever channel it arrives.
    return message.status == kControlChange && message.data1 == m_controller;
}

void CInstMidiCC::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    if (!Matches(message))
        return;
    DeferredRedrawScope deferred;
    // m_value starts at 0, so a first message with value 0 fires only the message output.
    if (message.data2 != m_value) {
        m_value = message.data2;
        m_outputs[kValueOutput]->SendTrigger(NewTriggerId());
    }
    m_outputs[kMessageOutput]->SendTrigger(NewTriggerId());
}

int32_t CInstMidiCC::R2L_GetInt(uint32_t, int) {
    return m_value;
}

// Accepts everything; the choice is made in SendMidi.
bool CInstMidiCC::QueueMidiAsEvent(const MidiMessage&, int, int) {
    return true;
}

void CInstMidiCC::SendMidi(const MidiMessage& message, int pin, int extra) {
    if (Matches(message))
        CInst::SendMidi(message, pin, extra);
}

// ---------------------------------------------------------------------------
// Pitch bend and channel pressure

CInstMidiSingleValue::CInstMidiSingleValue(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y,
                                           uint8_t status, int32_t initial)
    : CInst(primitiveId, synth, parent, x, y), m_value(initial), m_status(status) {
}

void CInstMidiSingleValue::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    if (message.status != m_status)
        return;
    const int32_t value = ValueOf(message);
    if (value == m_value)
        return;
    m_value = value;
    m_outputs[0]->SendTrigger(NewTriggerId());
}

int32_t CInstMidiSingleValue::R2L_GetInt(uint32_t, int) {
    return m_value;
}

float CInstMidiSingleValue::R2L_GetFloat(uint32_t, int) {
    return static_cast<float>(m_value);
}

bool CInstMidiSingleValue::QueueMidiAsEvent(const MidiMessage&, int, int) {
    return true;
}

void CInstMidiSingleValue::SendMidi(const MidiMessage& message, int pin, int extra) {
    // Tests the status alone; whether the value changed is decided in L2R_Midi, which compares it
    // with m_value.
    if (message.status == m_status)
        CInst::SendMidi(message, pin, extra);
}

CInstMidiPitchBend::CInstMidiPitchBend(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstMidiSingleValue(primitiveId, synth, parent, x, y, kPitchBend, kBendCentre) {
}

void CInstMidiPitchBend::OnInputLinksChanged(int) {
    // Sets the value without a trigger, so a reader sees it at its next pull. After linking, a
    // first bend message of 8192 equals it and fires nothing.
    m_value = m_inputs[0]->GetLinkCount() > 0 ? kBendCentre : 0;
}

int32_t CInstMidiPitchBend::ValueOf(const MidiMessage& message) const {
    // Two 7-bit halves, data2 the high one: data2 64 and data1 0 give 64 * 128 + 0 = 8192, the
    // centre, and 127 with 127 gives 16383.
    return message.data2 * 128 + message.data1;
}

CInstMidiAftertouch::CInstMidiAftertouch(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstMidiSingleValue(primitiveId, synth, parent, x, y, kChannelPressure, 0) {
}

int32_t CInstMidiAftertouch::ValueOf(const MidiMessage& message) const {
    return message.data1;
}

// ---------------------------------------------------------------------------
// CInstMidiToInt

namespace {

// Shared by L2R_Midi and SendMidi, so that both ignore the same messages.
bool SplitsIntoInts(const MidiMessage& message) {
    return message.status != 0 && !HasSysexBuffer(message);
}

}  // namespace

void CInstMidiToInt::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    if (!SplitsIntoInts(message))
        return;
    // Below 0xF0 the low half of the status byte is the channel; in a system message it is part of
    // the type. A byte of 0xF8 therefore gives status 248 and channel 0.
    if (message.status == kMidiValuesSystem) {
        m_status = message.GetStatusByte();
        m_channel = 0;
    } else {
        m_status = message.status;
        m_channel = message.channel;
    }
    m_data1 = message.data1;
    m_data2 = message.data2;
    // All four fields are stored by now, so a pull made at any of these triggers gets values of
    // the same message. Output 4 fires last, after the four values.
    for (int output = 0; output <= kToIntTriggerOutput; ++output)
        m_outputs[output]->SendTrigger(NewTriggerId());
}

int32_t CInstMidiToInt::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case 0:
            return m_status;
        case 1:
            return m_channel;
        case 2:
            return m_data1;
        case 3:
            return m_data2;
        // Output 4 carries only a trigger, so a pull on it gets 0.
        default:
            return 0;
    }
}

float CInstMidiToInt::R2L_GetFloat(uint32_t id, int pin) {
    return static_cast<float>(R2L_GetInt(id, pin));
}

bool CInstMidiToInt::QueueMidiAsEvent(const MidiMessage&, int, int) {
    return true;
}

void CInstMidiToInt::SendMidi(const MidiMessage& message, int pin, int extra) {
    if (SplitsIntoInts(message))
        CInst::SendMidi(message, pin, extra);
}

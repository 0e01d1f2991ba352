// Components that turn MIDI into values. Each handles its messages on the GUI
// thread: a message from the timed queue that passes its filter is moved to
// the GUI queue (pin 99), and one it would ignore is dropped before anything
// is queued.
#pragma once

#include <cstdint>

#include "core/Inst.h"

// One controller: the value output fires when the value changes, the trigger
// output at every message of the controller.
class CInstMidiCC : public CInst {
public:
    CInstMidiCC(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    bool QueueMidiAsEvent(const MidiMessage& message, int pin, int extra) override;
    void SendMidi(const MidiMessage& message, int pin, int extra) override;

private:
    bool Matches(const MidiMessage& message) const;

    int32_t m_controller = 0;
    int32_t m_value = 0;
};

// What pitch bend and channel pressure share: one value taken from messages
// of one status, whatever their channel; a trigger when it changes.
class CInstMidiSingleValue : public CInst {
public:
    CInstMidiSingleValue(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y, uint8_t status,
                         int32_t initial);

    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    bool QueueMidiAsEvent(const MidiMessage& message, int pin, int extra) override;
    void SendMidi(const MidiMessage& message, int pin, int extra) override;

protected:
    virtual int32_t ValueOf(const MidiMessage& message) const = 0;

    int32_t m_value;

private:
    const uint8_t m_status;
};

class CInstMidiPitchBend : public CInstMidiSingleValue {
public:
    CInstMidiPitchBend(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    // Centred while something is linked to the input, 0 while nothing is.
    void OnInputLinksChanged(int pin) override;

protected:
    int32_t ValueOf(const MidiMessage& message) const override;
};

// Channel pressure only; polyphonic key pressure is not handled.
class CInstMidiAftertouch : public CInstMidiSingleValue {
public:
    CInstMidiAftertouch(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

protected:
    int32_t ValueOf(const MidiMessage& message) const override;
};

// All four fields of a message; a system message gives its whole status byte
// and channel 0.
class CInstMidiToInt : public CInst {
public:
    using CInst::CInst;

    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    bool QueueMidiAsEvent(const MidiMessage& message, int pin, int extra) override;
    void SendMidi(const MidiMessage& message, int pin, int extra) override;

private:
    int16_t m_status = 0;
    int16_t m_channel = 0;
    int16_t m_data1 = 0;
    int16_t m_data2 = 0;
};

// The host's bar start and playing state, and the last MIDI controller,
// channel aftertouch and pitch bend, as streams with the value in all lanes.
#pragma once

#include <cstdint>

#include "stream/InstStreamBase.h"
#include "stream/PrimitiveFrame.h"

// Bar start (float copy), bar start (double) and the playing mask read the
// engine's playback cells.
class CInstStreamBarStartPos : public CInstStreamBase {
public:
    CInstStreamBarStartPos(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamBarStartPosDouble : public CInstStreamBase {
public:
    CInstStreamBarStartPosDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamIsPlaying : public CInstStreamBase {
public:
    CInstStreamIsPlaying(short id, CSynth* engine, CInstCustom* parent, short x, short y);
};

// A MIDI value primitive: a 16-byte cell that its MIDI handler fills.
class CInstStreamMidiValue : public CInstStreamBase {
public:
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
    const PrimitiveBlock& GetCell() const { return m_cell; }

protected:
    CInstStreamMidiValue(short id, CSynth* engine, CInstCustom* parent, short x, short y, const char* className);
    void SetCell(float value);

private:
    PrimitiveBlock m_cell;
};

// Control changes of the controller number at input 1.
class CInstStreamMidiCC : public CInstStreamMidiValue {
public:
    CInstStreamMidiCC(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    int32_t GetControllerNumber() const { return m_controller; }

private:
    int32_t m_controller = 0;
};

class CInstStreamMidiAftertouch : public CInstStreamMidiValue {
public:
    CInstStreamMidiAftertouch(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
};

class CInstStreamMidiPitchBend : public CInstStreamMidiValue {
public:
    CInstStreamMidiPitchBend(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
};

void RegisterStreamTransportCreators();

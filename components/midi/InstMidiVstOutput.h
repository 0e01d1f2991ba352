// The plug-in's MIDI output: what reaches it goes to the host.
#pragma once

#include <cstdint>

#include "core/Inst.h"
#include "engine/StreamInterfaces.h"

// The engine makes one in the top module, next to the root, and links the
// root's MIDI output into it; it can also be placed by its primitive id. The
// engine drops what it is given outside the plug-in run mode.
class CInstMidiVstOutput : public CInst, public IHostMidiOutput {
public:
    CInstMidiVstOutput(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstMidiVstOutput() override;

    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;

private:
    CSynth* m_engine;
};

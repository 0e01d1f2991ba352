/*
 * Reads, filters on and rewrites the port number of MIDI messages; the filter and the setter need
 * an engine, whose current time goes with what they queue at output 0.
 */
#include "components/midi/InstMidiPorts.h"

#include "components/midi/MidiSends.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"

namespace {

constexpr int kPortPin = 1;

}  // namespace

void CInstMidiPort::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    if (HasSysexBuffer(message) || message.sysexLength != 0)
        return;
    // Stored before the trigger goes out, so that a pull made in answer to it already gets the new
    // port.
    m_port = message.port;
    m_outputs[0]->SendTrigger(NewTriggerId());
}

int32_t CInstMidiPort::R2L_GetInt(uint32_t, int pin) {
    return pin == 0 ? m_port : 0;
}

void CInstMidiFilterPort::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    CSynth* engine = GetSynth();
    if (engine == nullptr)
        return;
    if (message.port == m_inputs[kPortPin]->GetInt(NewTriggerId()))
        QueueMidiAtOutput(*this, *engine, message, engine->GetCurrentTime());
}

void CInstMidiSetPort::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    CSynth* engine = GetSynth();
    if (engine == nullptr)
        return;
    // The incoming message is const, so the port is changed on a copy.
    MidiMessage copy(message);
    CConnectorIn& portInput = *m_inputs[kPortPin];
    if (portInput.GetLinkCount() > 0)
        copy.port = static_cast<int16_t>(portInput.GetInt(NewTriggerId()));
    QueueMidiAtOutput(*this, *engine, copy, engine->GetCurrentTime());
}

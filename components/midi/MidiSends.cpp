/*
 * Puts a MIDI message on the engine's timed queue as a heap-allocated event aimed at the sender's
 * first output.
 */
#include "components/midi/MidiSends.h"

#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"

void QueueMidiAtOutput(CInst& sender, CSynth& engine, const MidiMessage& message, double time) {
    // Without outputs there is no m_outputs[0] to target, so the message is dropped.
    if (sender.GetOutputCount() == 0)
        return;
    auto* event = new CTimedEventMIDI(&sender);
    event->m_message = message;
    event->m_time = time;
    event->m_targetPin = sender.m_outputs[0].get();
    engine.QueueTimedEvent(event);
}

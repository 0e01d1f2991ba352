// What the MIDI message components share: the timed send through their own
// output, and the test for a system-exclusive record.
#pragma once

#include "engine/MidiMessage.h"

class CInst;
class CSynth;

// Queues a copy of the message on the engine's timed queue, addressed to the
// sender's output 0: it leaves the sender when the queue reaches the time,
// after the current event has finished.
void QueueMidiAtOutput(CInst& sender, CSynth& engine, const MidiMessage& message, double time);

inline bool HasSysexBuffer(const MidiMessage& message) {
    return message.sysexData != nullptr;
}

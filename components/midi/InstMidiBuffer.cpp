/*
 * Collects incoming MIDI messages and sends them on in arrival order when triggered, or discards
 * them.
 */
#include "components/midi/InstMidiBuffer.h"

#include "core/ConnectorOut.h"
#include "engine/MidiMessage.h"

namespace {

enum MidiBufferPin { kReleasePin = 1,
                     kClearPin = 2 };
enum MidiBufferOutput { kMidiOutput = 0,
                        kReleasedOutput = 1 };

}  // namespace

void CInstMidiBuffer::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_entries.push_back({message.status, message.channel, message.data1, message.data2});
}

void CInstMidiBuffer::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kReleasePin)
        Release();
    else if (pin == kClearPin)
        Clear();
}

void CInstMidiBuffer::Release() {
    std::vector<Entry> released;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // Only the swap is locked. std::mutex is not recursive, so a message that finds its way
        // back to L2R_Midi while being sent would otherwise block; it waits for the next release
        // instead.
        released.swap(m_entries);
    }
    for (const Entry& entry : released) {
        const MidiMessage message(static_cast<uint8_t>(entry.status), static_cast<uint8_t>(entry.channel),
                                  static_cast<uint8_t>(entry.data1), static_cast<uint8_t>(entry.data2));
        m_outputs[kMidiOutput]->L2R_Midi(NewTriggerId(), message);
    }
    // Triggers after the last message, and also when the buffer was empty.
    m_outputs[kReleasedOutput]->SendTrigger(NewTriggerId());
}

void CInstMidiBuffer::Clear() {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
}

// Holds MIDI messages until a trigger releases them.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/Inst.h"

// Messages arrive on any thread and are released on another. The release
// takes the whole list out under the lock and sends outside it, so a message
// that arrives meanwhile (also one that the release itself loops back to
// input 0) waits for the next release.
class CInstMidiBuffer : public CInst {
public:
    using CInst::CInst;

    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    // Only the status, channel and data bytes are kept.
    struct Entry {
        int32_t status;
        int32_t channel;
        int32_t data1;
        int32_t data2;
    };

    void Release();
    void Clear();

    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

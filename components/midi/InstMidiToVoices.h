#pragma once

#include <cstdint>

#include "components/midi/InstMidiVoiceAllocator.h"

// MIDI to voices (primitive id 365): every struck note gets a voice up to
// the limit, after which the oldest voice whose key is up (else the oldest)
// is stolen; notes stolen while held are remembered and get a voice back
// when another key is released. Voices go out on output 0 as voice messages
// with tag 0 and this component as their owner.
class CInstMidiToVoices : public CInstMidiVoiceAllocator {
public:
    // An unlinked limit input.
    static constexpr int64_t kUnlinkedLimit = 1000000;

    using CInstMidiVoiceAllocator::CInstMidiVoiceAllocator;

protected:
    void NoteOn(uint8_t note, uint8_t velocity) override;
    void NoteOff(uint8_t note, uint8_t velocity) override;
    void AllNotesOff() override;
    bool RestrikeReleasesPending() override;

private:
    int64_t ReadLimit();
    void Steal(uint8_t note, uint8_t velocity);
};

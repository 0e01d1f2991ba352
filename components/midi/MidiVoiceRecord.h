#pragma once

#include <cstdint>

// One voice of a MIDI voice allocator: created with the voice, it keeps its
// id while stealing and handing back change the note it plays.
struct MidiVoiceRecord {
    MidiVoiceRecord(uint32_t voiceId, uint8_t voiceNote, float voiceVelocity, float voiceValue, int32_t voiceExtra)
        : id(voiceId), note(voiceNote), velocity(voiceVelocity), value(voiceValue), extra(voiceExtra) {}

    uint32_t id;
    uint8_t note;
    // The velocity the voice was created with.
    float velocity;
    float value;
    // The voice's zone for layered allocators; 0 otherwise.
    int32_t extra;
    uint8_t active = 1;
};

// A note whose voice was stolen while its key was held: it gets a voice back
// when another key is released.
struct StolenNote {
    int32_t note;
    // 0 .. 255.
    int32_t velocity;
    // The zone of layered allocators; 0 otherwise.
    int32_t zone;
};

#pragma once

#include <cstdint>

// The next voice id of the MIDI voice allocators. One counter serves the
// whole process: it starts at 1 and never hands out 0, which a sound
// process lane reads as "no voice", not even when it wraps.
uint32_t NewMidiVoiceId();

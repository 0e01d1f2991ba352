// Playing a schematic on the fake audio driver into a WAV file, as the player
// and the application template do for tests: as fast as the engine runs.
#pragma once

#include <cstdint>
#include <string>

// Registers the fake driver for the next open: 256-frame blocks at 48 kHz,
// enough of them for the seconds, all captured. It runs no block before
// ReleaseFakeRenderDriver.
void RegisterFakeRenderDriver(double seconds);

// The MIDI input device a render plays its MIDI file on; with a MIDI file it
// is the only MIDI device of the process.
extern const char* const RenderMidiDeviceName;

// Plays the channel messages of a Standard MIDI File on the render's MIDI
// input device, each delivered before the block its frame lies in, so two
// renders are the same. After RegisterFakeRenderDriver and before the
// engine is made. Throws ToolFailure when the file does not read.
void RegisterFakeRenderMidi(const std::string& path);

// Once the driver is chosen and the engine's programs are rebuilt for it:
// the render starts, the same from run to run.
void ReleaseFakeRenderDriver();

// The driver list's index of a name; -1 when none has it.
int32_t FindAsioDriver(const std::string& name);

// Writes what the fake driver captured on every output channel, cut to the
// seconds and to what all channels hold: a player that quit early stops the
// driver mid-block. Throws ToolFailure when the driver has closed.
void WriteFakeCapture(const std::string& path, double seconds);

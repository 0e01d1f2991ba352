// Process-wide state that the entry points set and every subsystem reads.
#pragma once

#include <atomic>
#include <cstdint>

// 0 authoring application, 1 exported stand-alone application, 2 exported
// plug-in (set by the plug-in entry point), 3 and 4 the authoring environment
// hosted as a plug-in.
extern std::atomic<std::int32_t> RunMode;
// Lets device code run in run modes 2 to 4; also makes the editor behave as
// in an exported application.
extern std::atomic<bool> RunModeOverride;
// Set by the plug-in start-up from the plug-in header: the wave tables then
// neither read nor write their cache files.
extern std::atomic<bool> NoWaveTableFiles;

// Debug switch: stream outputs render through one call of a per-sample
// program per sample, as before span programs, and the engine renders up to a
// timed event one frame per call. Off unless TESSARK_PER_SAMPLE_RENDER=1 was
// in the environment when first asked; a change applies from the next
// program generation.
bool UsesPerSampleRendering();
void SetPerSampleRendering(bool perSample);

// Switch for measurements and comparisons: a replacing host block with no
// timed event due, no buffered input and no end point to tell goes to its
// output's span call in one step (CSynth::ProcessQuietPiece). On unless
// TESSARK_BLOCK_FASTPATH=0 was in the environment when first asked.
bool UsesBlockFastPath();
void SetBlockFastPath(bool on);

// Run modes 3 and 4.
bool IsHostedAuthoringMode();
// Run modes 0, 3 and 4, in which the preferences are read from and saved to the registry.
bool IsAuthoringRunMode();

// Puts the run mode, the flags and the render switch back to how a new
// process finds them (tests/support/ProcessState.h resets the rest).
void ResetRunModeState();

#pragma once

#include "platform/audio/WavFile.h"
#include "tools/tessark-host/HostScript.h"
#include "tools/tessark-host/PluginHost.h"

#include <cstdint>
#include <functional>
#include <vector>

struct RenderResult {
    std::vector<std::vector<float>> outputs;
    int64_t blocks = 0;
    int64_t midiIn = 0;
    int64_t midiPastEnd = 0;
};

// Runs the blocks on a thread of its own, as a host's audio thread would:
// each block applies its due host commands, hands over its MIDI (deltas
// from the block start, sorted) and renders. The last block is short.
// The calling thread runs whileRendering over and over until the end.
// A GUI command is handed to the calling thread, which runs performGui on
// it while the block waits, so the block renders after the gesture.
RenderResult RenderBlocks(PluginHost& host, const HostOptions& options, const HostScript& script,
                          const WavAudio* input, int64_t frames, Trace& trace,
                          const std::function<void()>& whileRendering = {},
                          const std::function<void(const HostCommand&)>& performGui = {});

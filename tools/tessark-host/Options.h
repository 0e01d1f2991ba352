/*
 * Holds what the command line can set as plain data with its defaults, which ParseHostOptions
 * fills in and checks. An empty path or an unset optional means the option was not given, so an
 * explicit 0 stays distinct from no value.
 */
#pragma once

#include "platform/audio/WavFile.h"

#include <cstdint>
#include <optional>
#include <string>

struct HostOptions {
    std::string pluginPath;
    bool list = false;
    uint32_t sampleRate = 48000;
    int32_t blockSize = 512;
    std::optional<int64_t> frames;
    std::optional<double> seconds;
    std::string inPath;
    std::string midiPath;
    std::string scriptPath;
    double bpm = 120;
    bool offline = false;
    bool realtime = false;
    std::string hostProduct = "tessark-host";
    std::string hostVendor = "Tessark";
    bool noMidiOut = false;
    bool accumulate = false;
    std::optional<int32_t> program;
    std::string loadChunkPath;
    bool preset = false;
    std::string saveChunkPath;
    bool chunkRoundTrip = false;
    bool memory = false;
    std::string outPath;
    WavSampleFormat outFormat = WavSampleFormat::Float32;
    std::string tracePath;
    std::optional<int32_t> editorMilliseconds;
    std::string editorUntilPath;
    std::string screenshotPath;

    // With --list alone nothing is rendered; a length, an input or an output file brings rendering
    // back. Options such as --program or --save-chunk do not count here.
    bool WantsRendering() const {
        return !list || frames || seconds || !outPath.empty() || !inPath.empty() || !midiPath.empty() ||
               !scriptPath.empty();
    }
};

// Throws UsageError with the reason; "--help" throws with an empty reason.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

HostOptions ParseHostOptions(int argc, char** argv);
const char* HostUsage();

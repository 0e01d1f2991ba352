// tessark-host: loads a Linux VST2 plug-in, feeds it audio, MIDI and host
// commands, and reports or writes what it renders.
#include "platform/audio/MidiFile.h"
#include "platform/audio/WavFile.h"
#include "tools/tessark-host/Editor.h"
#include "tools/tessark-host/HostScript.h"
#include "tools/tessark-host/Options.h"
#include "tools/tessark-host/PluginHost.h"
#include "tools/tessark-host/Renderer.h"
#include "tools/tessark-host/Trace.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace {

enum ExitCode { kSuccess = 0,
                kUsage = 1,
                kLoadFailed = 2,
                kInputFile = 3,
                kCheckFailed = 4 };

class InputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CheckFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Below this a sample counts as silence (-120 dBFS).
constexpr float kSilence = 1e-6f;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputFileError("cannot open " + path);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw InputFileError("cannot write " + path);
}

struct Inputs {
    std::optional<WavAudio> audio;
    HostScript script;
    std::vector<uint8_t> chunk;
};

Inputs ReadInputs(const HostOptions& options) {
    Inputs inputs;
    try {
        if (!options.inPath.empty())
            inputs.audio = ReadWavFile(options.inPath);
        if (!options.scriptPath.empty()) {
            const std::vector<uint8_t> text = ReadBytes(options.scriptPath);
            inputs.script = ParseHostScript(std::string(text.begin(), text.end()), options.sampleRate);
        }
        if (!options.midiPath.empty())
            AddMidiFile(inputs.script, options.midiPath, options.sampleRate);
        if (!options.loadChunkPath.empty())
            inputs.chunk = ReadBytes(options.loadChunkPath);
    } catch (const WavError& error) {
        throw InputFileError(options.inPath + ": " + error.what());
    } catch (const MidiFileError& error) {
        throw InputFileError(options.midiPath + ": " + error.what());
    } catch (const ScriptError& error) {
        throw InputFileError(options.scriptPath + ": " + error.what());
    }
    SortHostScript(inputs.script);
    return inputs;
}

int64_t FramesToRender(const HostOptions& options, const Inputs& inputs) {
    if (options.frames)
        return *options.frames;
    if (options.seconds)
        return std::llround(*options.seconds * options.sampleRate);
    if (inputs.audio)
        return static_cast<int64_t>(inputs.audio->FrameCount());
    return options.sampleRate;
}

void ChunkRoundTrip(PluginHost& host) {
    const std::vector<uint8_t> first = host.GetChunk(false);
    if (first.empty())
        throw CheckFailed("chunk round trip: the plug-in gives no bank chunk");
    host.SetChunk(first, false);
    const std::vector<uint8_t> second = host.GetChunk(false);
    if (second != first) {
        size_t at = 0;
        while (at < first.size() && at < second.size() && first[at] == second[at])
            ++at;
        throw CheckFailed("chunk round trip: " + std::to_string(first.size()) + " bytes, then " +
                          std::to_string(second.size()) + ", first difference at byte " + std::to_string(at));
    }
    std::printf("chunk round trip: %zu bytes, equal\n", first.size());
}

std::string Decibels(double value) {
    if (!(value > 0))
        return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 20 * std::log10(value));
    return text;
}

void Summarize(PluginHost& host, const HostOptions& options, const RenderResult& result, int64_t frames,
               Trace& trace, const std::string& name) {
    const AEffect* effect = host.Effect();
    std::printf("plugin: %s id 0x%08x\n", name.c_str(), static_cast<unsigned>(effect->uniqueID));
    std::printf("rate: %u Hz, frames: %lld, blocks: %lld of %d\n", options.sampleRate, static_cast<long long>(frames),
                static_cast<long long>(result.blocks), options.blockSize);
    for (size_t c = 0; c < result.outputs.size(); ++c) {
        const std::vector<float>& channel = result.outputs[c];
        double peak = 0;
        double sumOfSquares = 0;
        int64_t firstLoud = -1;
        for (size_t i = 0; i < channel.size(); ++i) {
            const double sample = std::fabs(static_cast<double>(channel[i]));
            if (!(sample <= peak))
                peak = sample;
            sumOfSquares += sample * sample;
            if (firstLoud < 0 && !(sample <= kSilence))
                firstLoud = static_cast<int64_t>(i);
        }
        const double rms = channel.empty() ? 0 : std::sqrt(sumOfSquares / static_cast<double>(channel.size()));
        const std::string first = firstLoud < 0 ? "none" : std::to_string(firstLoud);
        std::printf("channel %zu: peak %s dBFS, rms %s dBFS, first non-silent frame %s\n", c + 1,
                    Decibels(peak).c_str(), Decibels(rms).c_str(), first.c_str());
        trace.Line("channel %zu peak %s rms %s first %s", c + 1, Decibels(peak).c_str(), Decibels(rms).c_str(),
                   first.c_str());
    }
    std::printf("midi: in %lld, out %zu\n", static_cast<long long>(result.midiIn), host.MidiOut().size());
    if (result.midiPastEnd > 0)
        std::printf("midi past the end: %lld\n", static_cast<long long>(result.midiPastEnd));
    if (host.MidiOutDropped() > 0)
        std::printf("midi out not understood: %zu\n", host.MidiOutDropped());
    if (!options.outPath.empty())
        std::printf("output: %s\n", options.outPath.c_str());
}

void WriteOutput(const HostOptions& options, const RenderResult& result) {
    if (options.outPath.empty())
        return;
    WavAudio audio;
    audio.sampleRate = options.sampleRate;
    audio.format = options.outFormat;
    audio.channels = result.outputs;
    if (audio.channels.empty())
        throw CheckFailed("the plug-in has no outputs to write");
    try {
        WriteWavFile(options.outPath, audio);
    } catch (const WavError& error) {
        throw InputFileError(error.what());
    }
}

int Run(const HostOptions& options) {
    Trace trace;
    if (!options.tracePath.empty() && !trace.Open(options.tracePath))
        throw InputFileError("cannot write " + options.tracePath);
    const Inputs inputs = ReadInputs(options);

    PluginHost host(options, trace);
    host.Load();
    host.Open();
    if (options.program)
        host.Dispatch(effSetProgram, 0, *options.program);
    if (!options.loadChunkPath.empty())
        host.SetChunk(inputs.chunk, options.preset);
    if (options.list)
        host.PrintList(stdout);
    if (options.chunkRoundTrip)
        ChunkRoundTrip(host);

    std::unique_ptr<EditorSession> editor;
    if (options.editorMilliseconds) {
        editor = MakeEditorSession(host, options);
        editor->Open();
    }
    if (options.WantsRendering()) {
        const std::string name = host.DispatchText(effGetEffectName);
        const int64_t frames = FramesToRender(options, inputs);
        host.Start();
        std::function<void()> pump;
        if (editor)
            pump = [&] {
                editor->Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            };
        const RenderResult result =
            RenderBlocks(host, options, inputs.script, inputs.audio ? &*inputs.audio : nullptr, frames, trace, pump);
        if (options.memory)
            std::printf("memory: rendered, VmRSS %ld kB\n", ResidentKilobytes());
        host.Stop();
        WriteOutput(options, result);
        Summarize(host, options, result, frames, trace, name);
    }
    if (editor) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(*options.editorMilliseconds);
        while (std::chrono::steady_clock::now() < until) {
            editor->Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        editor->Report();
        editor->Close();
        editor.reset();
    }
    if (!options.saveChunkPath.empty())
        WriteBytes(options.saveChunkPath, host.GetChunk(options.preset));
    host.Close();
    return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    HostOptions options;
    try {
        options = ParseHostOptions(argc, argv);
    } catch (const UsageError& error) {
        if (*error.what() == 0) {
            std::fputs(HostUsage(), stdout);
            return kSuccess;
        }
        std::fprintf(stderr, "tessark-host: %s\n%s", error.what(), HostUsage());
        return kUsage;
    }
    try {
        const int code = Run(options);
        std::fflush(stdout);
        return code;
    } catch (const LoadError& error) {
        std::fprintf(stderr, "tessark-host: %s: %s\n", options.pluginPath.c_str(), error.what());
        return kLoadFailed;
    } catch (const EditorError& error) {
        std::fprintf(stderr, "tessark-host: editor: %s\n", error.what());
        return kCheckFailed;
    } catch (const InputFileError& error) {
        std::fprintf(stderr, "tessark-host: %s\n", error.what());
        return kInputFile;
    } catch (const CheckFailed& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "tessark-host: %s\n", error.what());
        return kCheckFailed;
    }
}

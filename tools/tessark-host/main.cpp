// tessark-host: loads a Linux VST2 plug-in, feeds it audio, MIDI and host
// commands, and reports or writes what it renders.
#include "platform/audio/MidiFile.h"
#include "platform/audio/WavFile.h"
#include "platform/win/UserFile.h"
#include "tools/common/ToolMain.h"
#include "tools/tessark-host/Editor.h"
#include "tools/tessark-host/HostScript.h"
#include "tools/tessark-host/Options.h"
#include "tools/tessark-host/PluginHost.h"
#include "tools/tessark-host/Renderer.h"
#include "tools/tessark-host/Trace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

enum ExitCode { kSuccess = 0,
                kUsage = 1,
                kLoadFailed = 2,
                kInputFile = 3,
                kCheckFailed = 4 };

// Hands the shared tool runner the usage text and the exit codes for usage, input file and check
// failures.
const ToolDescription Tool{"tessark-host", HostUsage(), kUsage, kInputFile, kCheckFailed};

// A file that cannot be read, parsed or written as audio; ends the run with exit code 3.
class InputFileError : public ToolFailure {
public:
    explicit InputFileError(const std::string& message) : ToolFailure(kInputFile, message) {}
};

// The plug-in loaded but did not do what the run asked of it; ends the run with exit code 4.
class CheckFailed : public ToolFailure {
public:
    explicit CheckFailed(const std::string& message) : ToolFailure(kCheckFailed, message) {}
};

// Below this a sample counts as silence (-120 dBFS).
constexpr float kSilence = 1e-6f;

struct Inputs {
    std::optional<WavAudio> audio;
    HostScript script;
    std::vector<uint8_t> chunk;
};

// Reads the input files before the plug-in is loaded, so a bad file fails early. Each parser's
// error gets the path of the file it came from.
Inputs ReadInputs(const HostOptions& options) {
    Inputs inputs;
    try {
        if (!options.inPath.empty())
            inputs.audio = ReadWavFile(options.inPath);
        if (!options.scriptPath.empty()) {
            const std::vector<uint8_t> text = ReadUserFile(options.scriptPath);
            // This assignment replaces the whole script, so it must come before AddMidiFile, which
            // adds to it.
            inputs.script = ParseHostScript(std::string(text.begin(), text.end()), options.sampleRate);
        }
        if (!options.midiPath.empty())
            AddMidiFile(inputs.script, options.midiPath, options.sampleRate);
        if (!options.loadChunkPath.empty())
            inputs.chunk = ReadUserFile(options.loadChunkPath);
    } catch (const WavError& error) {
        throw InputFileError(options.inPath + ": " + error.what());
    } catch (const MidiFileError& error) {
        throw InputFileError(options.midiPath + ": " + error.what());
    } catch (const ScriptError& error) {
        throw InputFileError(options.scriptPath + ": " + error.what());
    }
    // Sorted after both sources are in, because the render loop walks commands and MIDI with
    // cursors that never go back.
    SortHostScript(inputs.script);
    // Without an editor the render has no one to perform GUI commands and would skip them, so they
    // are refused here.
    if (inputs.script.HasGuiCommands() && !options.editorMilliseconds)
        throw ToolUsageError("GUI commands in " + options.scriptPath + " need --editor");
    return inputs;
}

// The first source that is set wins: frames, then seconds, then the length of the input audio,
// then one second. With 1.5 seconds at 44100 Hz the result is 66150.
int64_t FramesToRender(const HostOptions& options, const Inputs& inputs) {
    if (options.frames)
        return *options.frames;
    if (options.seconds)
        return std::llround(*options.seconds * options.sampleRate);
    if (inputs.audio)
        return static_cast<int64_t>(inputs.audio->FrameCount());
    return options.sampleRate;
}

// Reads the bank chunk, gives it back and reads it again; both reads must match byte for byte. The
// plug-in's answer to SetChunk is not looked at, only the second read counts.
void ChunkRoundTrip(PluginHost& host) {
    const std::vector<uint8_t> first = host.GetChunk(false);
    if (first.empty())
        throw CheckFailed("chunk round trip: the plug-in gives no bank chunk");
    host.SetChunk(first, false);
    const std::vector<uint8_t> second = host.GetChunk(false);
    if (second != first) {
        size_t at = 0;
        // When one chunk is the beginning of the other, this stops at the shorter length: 100
        // bytes, then 90 equal ones, reports byte 90.
        while (at < first.size() && at < second.size() && first[at] == second[at])
            ++at;
        throw CheckFailed("chunk round trip: " + std::to_string(first.size()) + " bytes, then " +
                          std::to_string(second.size()) + ", first difference at byte " + std::to_string(at));
    }
    std::printf("chunk round trip: %zu bytes, equal\n", first.size());
}

std::string Decibels(double value) {
    // Written as a negation so that NaN is caught as well as zero, before the logarithm. An
    // amplitude of 0.5 gives -6.02.
    if (!(value > 0))
        return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 20 * std::log10(value));
    return text;
}

// Peak, RMS and the first frame above silence of one channel; samples that
// are not finite are counted apart and left out of the levels.
struct ChannelLevels {
    double peak = 0;
    double rms = 0;
    int64_t firstLoud = -1;
    int64_t nonFinite = 0;
    int64_t firstNonFinite = -1;
};

// The samples 0.5, -0.5, 0, 0 give a peak of 0.5, an RMS of about 0.354 (the root of 0.5 / 4) and
// a first loud frame of 0. An empty channel keeps the defaults, with -1 for both frames.
ChannelLevels MeasureChannel(const std::vector<float>& channel) {
    ChannelLevels levels;
    double sumOfSquares = 0;
    for (size_t i = 0; i < channel.size(); ++i) {
        if (!std::isfinite(channel[i])) {
            // The count is still zero at the first such sample, so only that one sets the frame.
            if (levels.nonFinite++ == 0)
                levels.firstNonFinite = static_cast<int64_t>(i);
            continue;
        }
        const double sample = std::fabs(static_cast<double>(channel[i]));
        levels.peak = std::max(levels.peak, sample);
        sumOfSquares += sample * sample;
        if (levels.firstLoud < 0 && sample > kSilence)
            levels.firstLoud = static_cast<int64_t>(i);
    }
    // Divides by the full length, so a sample that is not finite weighs as silence in the RMS.
    if (!channel.empty())
        levels.rms = std::sqrt(sumOfSquares / static_cast<double>(channel.size()));
    return levels;
}

// Prints the summary; a channel with samples that are not finite fails the
// run afterwards, naming the frame of the first one.
void Summarize(PluginHost& host, const HostOptions& options, const RenderResult& result, int64_t frames,
               Trace& trace, const std::string& name) {
    const AEffect* effect = host.Effect();
    std::printf("plugin: %s id 0x%08x\n", name.c_str(), static_cast<unsigned>(effect->uniqueID));
    std::printf("rate: %u Hz, frames: %lld, blocks: %lld of %d\n", options.sampleRate, static_cast<long long>(frames),
                static_cast<long long>(result.blocks), options.blockSize);
    std::string nonFinite;
    for (size_t c = 0; c < result.outputs.size(); ++c) {
        const ChannelLevels levels = MeasureChannel(result.outputs[c]);
        const std::string first = levels.firstLoud < 0 ? "none" : std::to_string(levels.firstLoud);
        std::printf("channel %zu: peak %s dBFS, rms %s dBFS, first non-silent frame %s\n", c + 1,
                    Decibels(levels.peak).c_str(), Decibels(levels.rms).c_str(), first.c_str());
        trace.Line("channel %zu peak %s rms %s first %s", c + 1, Decibels(levels.peak).c_str(),
                   Decibels(levels.rms).c_str(), first.c_str());
        if (levels.nonFinite == 0)
            continue;
        std::printf("channel %zu: %lld samples not finite, the first at frame %lld\n", c + 1,
                    static_cast<long long>(levels.nonFinite), static_cast<long long>(levels.firstNonFinite));
        // Only the first affected channel goes into the error; the others have had their line
        // printed above.
        if (nonFinite.empty())
            nonFinite = "the plug-in's output is not finite: channel " + std::to_string(c + 1) + ", " +
                        std::to_string(levels.nonFinite) + " samples, the first at frame " +
                        std::to_string(levels.firstNonFinite);
    }
    std::printf("midi: in %lld, out %zu\n", static_cast<long long>(result.midiIn), host.MidiOut().size());
    if (result.midiPastEnd > 0)
        std::printf("midi past the end: %lld\n", static_cast<long long>(result.midiPastEnd));
    if (host.MidiOutDropped() > 0)
        std::printf("midi out not understood: %zu\n", host.MidiOutDropped());
    if (!options.outPath.empty())
        std::printf("output: %s\n", options.outPath.c_str());
    // Thrown last, so the summary is complete on stdout before the run fails.
    if (!nonFinite.empty())
        throw CheckFailed(nonFinite);
}

// Run calls this before Summarize, so the file is there to inspect even when the summary then
// fails the run.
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
        throw InputFileError(options.outPath + ": " + error.what());
    }
}

// Program indexes the plug-in does not have are refused before anything runs.
void CheckPrograms(PluginHost& host, const HostOptions& options, const HostScript& script) {
    // Valid indexes run from 0 to programs - 1: with 16 programs, 15 passes and 16 is refused.
    const int32_t programs = host.Effect()->numPrograms;
    const auto check = [&](int32_t index, const std::string& where) {
        if (index < 0 || index >= programs)
            throw CheckFailed(where + ": the plug-in has no program " + std::to_string(index) + " (it has " +
                              std::to_string(programs) + ")");
    };
    if (options.program)
        check(*options.program, "--program");
    for (const HostCommand& command : script.commands) {
        if (command.kind == HostCommand::Kind::Program)
            check(command.index, options.scriptPath + ": frame " + std::to_string(command.frame));
    }
}

// Tests the path and not the chunk, so an empty file is still offered to the plug-in. An answer of
// 0 counts as a refusal.
void LoadChunk(PluginHost& host, const HostOptions& options, const std::vector<uint8_t>& chunk) {
    if (options.loadChunkPath.empty())
        return;
    if (host.SetChunk(chunk, options.preset) == 0)
        throw CheckFailed(options.loadChunkPath + ": the plug-in refused the " +
                          (options.preset ? "program" : "bank") + " chunk");
}

// Carries out the whole run in a fixed order: inputs, loading, program and chunk, listing, editor,
// render, saving, closing. A failure at any step leaves by exception, and the destructors clean
// up.
int Run(const HostOptions& options) {
    const Inputs inputs = ReadInputs(options);
    // Declared before the host, which keeps a reference to it, so the trace is destroyed after the
    // host.
    Trace trace;
    if (!options.tracePath.empty())
        trace.Open(options.tracePath);

    PluginHost host(options, trace);
    host.Load();
    host.Open();
    CheckPrograms(host, options, inputs.script);
    // The program is selected before the chunk is loaded, so a program chunk arrives with the
    // requested program current.
    if (options.program)
        host.Dispatch(effSetProgram, 0, *options.program);
    LoadChunk(host, options, inputs.chunk);
    if (options.list)
        host.PrintList(stdout);
    if (options.chunkRoundTrip)
        ChunkRoundTrip(host);

    // Declared after the host so that, when an exception unwinds, the editor goes first.
    std::unique_ptr<EditorSession> editor;
    if (options.editorMilliseconds) {
        editor = MakeEditorSession(host, options);
        editor->Open();
    }
    if (options.WantsRendering()) {
        const std::string name = host.DispatchText(effGetEffectName);
        const int64_t frames = FramesToRender(options, inputs);
        host.Start();
        // Without an editor both callbacks stay empty, and RenderBlocks just waits for its audio
        // thread. With one, the pump keeps the editor's events moving, and its 5 ms sleep keeps
        // the loop from spinning.
        std::function<void()> pump;
        if (editor)
            pump = [&] {
                editor->Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            };
        std::function<void(const HostCommand&)> performGui;
        if (editor)
            performGui = [&](const HostCommand& command) { editor->PerformGui(command); };
        // With the editor open, its GUI runs in real time, as in a live host.
        if (!editor)
            host.StartRenderClock();
        // The GUI callbacks run on this thread, the same one that opened the editor.
        const RenderResult result = RenderBlocks(host, options, inputs.script,
                                                 inputs.audio ? &*inputs.audio : nullptr, frames, trace, pump,
                                                 performGui);
        host.EndRenderClock();
        if (options.memory)
            std::printf("memory: rendered, VmRSS %ld kB\n", ResidentKilobytes());
        // The plug-in is stopped before the results are written, so a failure in writing or in the
        // summary finds it already stopped.
        host.Stop();
        WriteOutput(options, result);
        Summarize(host, options, result, frames, trace, name);
    }
    if (editor) {
        // The time starts after the render, so the editor stays open this long on top of it. If a
        // path was given, the appearance of that file ends the wait early.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(*options.editorMilliseconds);
        while (std::chrono::steady_clock::now() < until) {
            if (!options.editorUntilPath.empty() && std::filesystem::exists(options.editorUntilPath))
                break;
            editor->Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The report comes while the editor is still open, and the editor is closed before the
        // plug-in, whose record does not survive host.Close.
        editor->Report();
        editor->Close();
        editor.reset();
    }
    // Saved after the render and the editor session, so the chunk includes what they changed in
    // the plug-in's state. It has to be read before host.Close.
    if (!options.saveChunkPath.empty())
        WriteUserFile(options.saveChunkPath, host.GetChunk(options.preset));
    host.Close();
    // Closed explicitly so that a failed trace write fails the run; the destructor would only
    // print it.
    trace.Close();
    return kSuccess;
}

// The plug-in's own debugger output (why it refused to open, for one) goes to
// stderr unless the user sent it elsewhere. Set before the plug-in is loaded,
// while no other thread reads the environment.
void ShowPluginDiagnostics() {
    setenv("TESSARK_DEBUG_OUTPUT", "stderr", 0);
}

// Translates the errors of the parts below into tool failures with their exit codes: 2 for a
// plug-in that does not load, 4 for the editor, 3 for audio files. Exceptions not named here pass
// on to RunTool.
int Host(int argc, char** argv) {
    HostOptions options;
    try {
        options = ParseHostOptions(argc, argv);
    } catch (const UsageError& error) {
        throw ToolUsageError(error.what());
    }
    ShowPluginDiagnostics();
    try {
        return Run(options);
    } catch (const LoadError& error) {
        throw ToolFailure(kLoadFailed, options.pluginPath + ": " + error.what());
    } catch (const EditorError& error) {
        throw ToolFailure(kCheckFailed, std::string("editor: ") + error.what());
    } catch (const WavError& error) {
        throw InputFileError(error.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The argument list RunTool offers is ignored, because ParseHostOptions works on the raw argc
    // and argv.
    return RunTool(Tool, argc, argv, [&](const std::vector<std::string>&) { return Host(argc, argv); });
}

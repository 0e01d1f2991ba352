#pragma once

#include "platform/vst/Vst.h"
#include "tools/tessark-host/HostScript.h"
#include "tools/tessark-host/Options.h"
#include "tools/tessark-host/Trace.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// VmRSS of this process in KiB, -1 when /proc does not tell.
long ResidentKilobytes();

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One loaded plug-in and the host side it talks to: the callback, the
// transport behind the time information, and the MIDI it sends back.
class PluginHost {
public:
    PluginHost(const HostOptions& options, Trace& trace);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // The file's ELF headers, dlopen, the entry, the magic. Throws LoadError.
    void Load();
    // effOpen, sample rate, block size.
    void Open();
    // effMainsChanged(1), effStartProcess.
    void Start();
    // effStopProcess, effMainsChanged(0).
    void Stop();
    // effClose; the record is gone afterwards.
    void Close();

    AEffect* Effect() const { return m_effect; }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0);
    std::string DispatchText(int32_t opcode, int32_t index = 0);
    void SetParameter(int32_t index, float value);

    void PrintList(std::FILE* out);

    // Chunks; empty when the plug-in gives none. SetChunk returns the
    // plug-in's answer, 0 when it refused the chunk.
    std::vector<uint8_t> GetChunk(bool preset);
    intptr_t SetChunk(const std::vector<uint8_t>& chunk, bool preset);

    // Audio thread: the block about to run, and the host commands it applies.
    void BeginBlock(int64_t startFrame, int32_t frames);
    void EndBlock(int32_t frames);
    void Apply(const HostCommand& command);

    // An offline render without the editor runs the plug-in's GUI work by
    // render time when the plug-in offers it (kRenderClockCanDo): Start asks
    // and sets the clock to 0, Advance moves it to the frames rendered so
    // far, End returns the plug-in to real time. Each does nothing for a
    // plug-in that does not offer it.
    void StartRenderClock();
    void AdvanceRenderClock(int64_t framesRendered);
    void EndRenderClock();

    const std::vector<TimedMidi>& MidiOut() const { return m_midiOut; }
    size_t MidiOutDropped() const { return m_midiOutDropped; }

    // The editor's window answers audioMasterSizeWindow.
    using SizeWindowHandler = bool (*)(void* context, int32_t width, int32_t height);
    void SetSizeWindowHandler(SizeWindowHandler handler, void* context);

private:
    static intptr_t HostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);
    intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    intptr_t CanDo(const char* text) const;
    void RecordMidiOut(const VstEvents* events);
    void FillTimeInfo();

    const HostOptions& m_options;
    Trace& m_trace;
    void* m_library = nullptr;
    AEffect* m_effect = nullptr;

    std::mutex m_stateMutex;
    VstTimeInfo m_timeInfo{};
    int64_t m_blockStart = 0;
    double m_tempo;
    bool m_playing = true;
    bool m_transportChanged = true;
    double m_songPosition = 0;  // frames played
    double m_ppqPosition = 0;

    bool m_renderClock = false;
    std::vector<TimedMidi> m_midiOut;
    size_t m_midiOutDropped = 0;
    SizeWindowHandler m_sizeWindow = nullptr;
    void* m_sizeWindowContext = nullptr;
};

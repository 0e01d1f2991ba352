// What the engine calls of the stream engine. The stream components
// implement these, so the engine never includes their headers.
#pragma once

#include <cstdint>

struct MidiMessage;

// A running stream network's data memory and voices.
class ISoundProcess {
public:
    virtual ~ISoundProcess() = default;
    // Called after every piece of a block with its frame count.
    virtual void RetireReleasedChannels(int32_t frames) = 0;
    // Forgets every component that wrote into the memory.
    virtual void DetachAll() = 0;
};

// The part of an audio output that owns a stream program and runs it.
class IAudioOutputProcessing {
public:
    virtual ~IAudioOutputProcessing() = default;
    virtual bool IsProgramReady() = 0;
    // Runs frames [start, start + count) for `channels` output channels.
    virtual void Process(int32_t start, int32_t count, int32_t channels) = 0;
    // Lays out the rest of the stream memory, creates the sound process,
    // generates and compiles the program.
    virtual void BuildStreamProgram() = 0;
    virtual void InitStreamData(uint32_t passId) = 0;
    virtual void RunInitCode() = 0;
    virtual ISoundProcess* GetSoundProcess() = 0;
    // A running count of processed samples.
    virtual int32_t GetSampleCounter() = 0;
};

// Poly-to-mono end points take their memory from a running offset.
class IPolyStreamEndPoint {
public:
    virtual ~IPolyStreamEndPoint() = default;
    virtual void AllocateOffsets(uint32_t passId, int32_t* offset) = 0;
};

// The host audio input component (primitive id 207).
class IHostAudioInput {
public:
    virtual ~IHostAudioInput() = default;
    // Under the global stream lock, at the start of each piece.
    virtual void CopyHostInputs(float** inputs, int32_t first, int32_t count) = 0;
    // The index of the new Mono output.
    virtual int AddAudioOutputPin() = 0;
    // The channels the host really supplies; -1 when unknown.
    virtual void SetChannelLimit(int32_t limit) = 0;
};

// The host audio output component (primitive id 332).
class IHostAudioOutput {
public:
    virtual ~IHostAudioOutput() = default;
    // The index of the new Mono input.
    virtual int AddAudioInputPin() = 0;
    virtual void SetReplacing(bool replacing) = 0;
    virtual void SetHostOutputs(float** outputs) = 0;
    virtual IAudioOutputProcessing* GetOutputProcessing() = 0;
};

// The host MIDI input component (primitive id 6).
class IHostMidiInput {
public:
    virtual ~IHostMidiInput() = default;
    virtual void QueueHostMidi(const MidiMessage& message) = 0;
};

// The host MIDI output component (primitive id 331).
class IHostMidiOutput {
public:
    virtual ~IHostMidiOutput() = default;
};

// Components that report the host's playing state.
class IPlayingStateComponent {
public:
    virtual ~IPlayingStateComponent() = default;
    virtual void SetPlayingPending() = 0;
    // Report the state again.
    virtual void ResetPlayingState() = 0;
};

// Components that bind functions of a user library by name (primitive id 1070).
class IExternalLibraryUser {
public:
    virtual ~IExternalLibraryUser() = default;
    virtual const char* GetLibraryName() = 0;
    virtual void UnbindLibrary() = 0;
};

// The hosted voices component releases all its voices on a reset.
class IVoiceSource {
public:
    virtual ~IVoiceSource() = default;
    virtual void ReleaseAllVoices() = 0;
};

// The key components (primitive ids 210 and 211) of the key lists.
class IKeyComponent {
public:
    virtual ~IKeyComponent() = default;
    virtual void OnKey(int virtualKey, int repeat, int flags) = 0;
};

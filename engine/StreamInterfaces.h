// What the engine calls of the stream engine. The stream components
// implement these, so the engine never includes their headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/exec/CallThunk.h"
#include "platform/mfc/String.h"

class CInst;
class CInstCustom;
class CSoundProcess;
class IPolyStreamStartPoint;
struct MidiMessage;
struct CodeFaultRecord;
struct RegisterWriteBack;
struct StreamSpanRecord;

// An output's sample counter is brought back by this much once it exceeds it.
constexpr int32_t kSampleCounterWrap = 1000000000;

// What a quiet block needs of the host output's span program, read once
// under the stream lock and kept from block to block (CSynth's quiet block
// plan): valid while no other hold of the stream lock was taken since the
// last quiet block's (StreamLockHolds), since whatever changes the program,
// its data memory, the channels or the output does so under the lock.
struct QuietBlockPlan {
    // No count of holds reaches it: no plan.
    static constexpr unsigned long long kNoPlan = ~0ULL;
    // The lock's hold count when the plan was last found to hold; kNoPlan
    // while there is none, so that one comparison checks both.
    unsigned long long holds = kNoPlan;
    void Drop() { holds = kNoPlan; }
    const void* entry = nullptr;
    std::size_t codeSize = 0;
    void* dataMemory = nullptr;
    StreamSpanRecord* span = nullptr;
    const RegisterWriteBack* writeBack = nullptr;
    // TessarkCallLeanSpan where the program leaves the caller's state alone.
    ResumableSpanThunk thunk = kFullSpanThunk;
    CodeFaultRecord* record = nullptr;
    float* frameLane = nullptr;
    int32_t* sampleCounter = nullptr;
    int32_t channels = 0;
    // The program reaches the engine's clock: no plan while the transport plays.
    bool readsClock = false;
};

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

// A poly section's end: it lays out and compiles the section upstream of its
// poly input, runs it for every attached sound process and sets up single
// lanes when voices start. The start point (IPolyStreamStartPoint) drives it.
// Every operation answers 0 or does nothing unless overridden.
class IPolyStreamEndPoint {
public:
    virtual ~IPolyStreamEndPoint() = default;
    // True for end points that only watch a section; start points leave them out.
    virtual bool IsObserver() { return false; }
    // Keeps the start point when output 0 leads to an active stream.
    virtual bool SetStartPoint(IPolyStreamStartPoint* /*startPoint*/) { return false; }
    virtual bool IsActive() { return false; }
    // Compile, then the init-sound pass with and without reset.
    virtual void CompileAndInit(uint32_t /*passId*/, void* /*mainData*/) {}
    virtual void Compile(uint32_t /*passId*/, void* /*mainData*/) {}
    virtual void InitSound(uint32_t /*passId*/, bool /*reset*/) {}
    // Lays the section out from *offset on and leaves *offset at its end.
    virtual void AllocateOffsets(uint32_t /*passId*/, int32_t* /*offset*/) {}
    virtual int32_t GetDataSize() { return 0; }
    virtual void StartVoiceLane(uint32_t /*passId*/, CSoundProcess* /*process*/, int /*lane*/) {}
    virtual void InitLane(uint32_t /*passId*/, CSoundProcess* /*process*/, int /*lane*/) {}
    virtual void InitAllLanes(uint32_t /*passId*/, CSoundProcess* /*process*/) {}
    virtual void UpdateVoiceLane(uint32_t /*passId*/, CSoundProcess* /*process*/, int /*lane*/) {}
    // False when the process cannot be taken; the caller then refuses the voice.
    virtual bool AttachProcess(CSoundProcess* /*process*/) { return false; }
    // Whether AttachProcess would take one more process.
    virtual bool CanAttachProcess() { return true; }
    virtual void RegisterLaneEnvelopes(uint32_t /*passId*/) {}
    virtual void WriteValueOutputs(void* /*data*/) {}
    // The output's sample counter was brought back by `amount`: every attached
    // process that has not seen `mark` yet moves its voice start positions too.
    virtual void RebaseSamplePositions(uint32_t /*mark*/, int32_t /*amount*/) {}
    // The sample rate changed: voices alive take the new rate's frequency.
    virtual void RetuneVoiceLanes() {}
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
    // Frames [first, first + count) of a replacing host block in one step,
    // when the output needs nothing for them but its span program's one call
    // into the host's buffers. False, with nothing rendered, otherwise: the
    // engine then renders through RenderOutput.
    virtual bool RenderHostRun(float** outputs, int32_t first, int32_t count, int32_t channels) {
        (void)outputs;
        (void)first;
        (void)count;
        (void)channels;
        return false;
    }
    // Fills the plan of RenderHostRun for `channels` channels: false when a
    // block of them could not take it.
    virtual bool PlanHostRun(QuietBlockPlan& plan, int32_t channels) {
        (void)plan;
        (void)channels;
        return false;
    }
    // After a planned run's span call faulted: what RenderHostRun does then
    // (the fault on record, the rest of the run silenced, the counter and
    // the clock moved by the frames rendered).
    virtual void FinishFaultedHostRun(float** outputs, int32_t first, int32_t count, int32_t channels,
                                      bool clockRuns) {
        (void)outputs;
        (void)first;
        (void)count;
        (void)channels;
        (void)clockRuns;
    }
};

// The hosted-mode audio output (primitive id 487): the engine renders
// through it when no other output is active, and the hosted side takes each
// rendered piece (at most kBufferFrames, sample indexes from 0) from its two
// buffers.
class IHostedAudioOutput {
public:
    static constexpr int32_t kBufferFrames = 8192;

    virtual ~IHostedAudioOutput() = default;
    virtual IAudioOutputProcessing* GetOutputProcessing() = 0;
    // 0 left, 1 right; kBufferFrames floats each.
    virtual const float* GetBuffer(int channel) const = 0;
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

// A teaching goal of the schematic (the any-type goal component, 1071): what
// the engine's goal list, goal count and goal report read of it.
// The engine finds an entry by its component, also while that component is
// being destroyed (~CInst), when no virtual call or cross-cast works: list
// ITeachingGoal as the first base, so that it outlives the CInst branch, and
// name the component from the constructor's body.
class ITeachingGoal {
public:
    CInst* GetGoalComponent() const { return m_goalComponent; }
    virtual CString GetGoalLabel() = 0;
    virtual bool IsGoalReached() = 0;
    // Whole seconds from the engine's start to the goal being reached.
    virtual int32_t GetCompletionSeconds() = 0;
    virtual void ClearReached() = 0;

protected:
    ITeachingGoal() = default;
    ~ITeachingGoal() = default;

    CInst* m_goalComponent = nullptr;
};

// The goal-progress component (1072): the engine has it recount whenever its
// goals change, and forgets it by its component, also while that component
// is being destroyed: list IGoalProgress first among the bases and name the
// component from the constructor's body, as for ITeachingGoal.
class IGoalProgress {
public:
    CInst* GetProgressComponent() const { return m_progressComponent; }
    virtual void Update() = 0;

protected:
    IGoalProgress() = default;
    ~IGoalProgress() = default;

    CInst* m_progressComponent = nullptr;
};

// Preset managers: after a change the engine has each apply its inputs, and
// the one of the top module rebuild the host parameter table.
class IPresetManager {
public:
    virtual ~IPresetManager() = default;
    virtual void ApplyInputs(bool quiet) = 0;
    virtual void RebuildParameterTable() = 0;
    // Whether this is the manager the module's presets go to.
    virtual bool ManagesModule(const CInstCustom* module) const = 0;
};

// Components that bind functions of a user library by name (primitive id 1070).
class IExternalLibraryUser {
public:
    virtual ~IExternalLibraryUser() = default;
    virtual CString GetLibraryName() = 0;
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

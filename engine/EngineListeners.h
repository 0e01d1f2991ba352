#pragma once

#include <cstdint>
#include <limits>
#include <list>

class CSynth;
class CSoundProcess;
class IStreamCodeWriter;

// Interfaces through which components hear engine-wide events. Each keeps
// the engine it subscribes to (possibly none: then Subscribe and Unsubscribe
// do nothing). Subscribe appends unless present; Unsubscribe removes the
// first equal entry and keeps the order of the rest. The destructors do not
// unsubscribe: implementers do that in their destructor, Unplug or OnUnplug.

class IAfterLoadListener {
public:
    explicit IAfterLoadListener(CSynth* engine) : m_subscribedEngine(engine) {}
    virtual ~IAfterLoadListener() = default;
    virtual void OnAfterLoad() {}
    void Subscribe();
    void Unsubscribe();

private:
    CSynth* m_subscribedEngine;
};

class IAudioDeviceListener {
public:
    explicit IAudioDeviceListener(CSynth* engine) : m_subscribedEngine(engine) {}
    virtual ~IAudioDeviceListener() = default;
    virtual void OnDevicesChanged() {}
    virtual void OnDeviceSelected() {}
    void Subscribe();
    // CSynth::RemoveAudioDeviceListener of this listener.
    void Unsubscribe();

private:
    CSynth* m_subscribedEngine;
};

class ISampleRateListener {
public:
    explicit ISampleRateListener(CSynth* engine) : m_subscribedEngine(engine) {}
    virtual ~ISampleRateListener() = default;
    virtual void OnSampleRateChanged() {}
    void Subscribe();
    void Unsubscribe();

private:
    CSynth* m_subscribedEngine;
};

struct MidiMessage;

class IMidiInputListener {
public:
    explicit IMidiInputListener(CSynth* engine) : m_subscribedEngine(engine) {}
    virtual ~IMidiInputListener() = default;
    virtual void OnMidiInput(const MidiMessage&) {}
    virtual void OnDevicesChanged() {}
    // Take the table entry.
    virtual void SelectDevice(int32_t) {}
    // Reopening the entry's device failed (argument 0), or the editor offers
    // the computer keyboard on entry 0 (its argument).
    virtual void ReleaseDevice(int32_t, intptr_t /*argument*/) {}
    void Subscribe();
    void Unsubscribe();

private:
    CSynth* m_subscribedEngine;
};

class IMidiOutputListener {
public:
    explicit IMidiOutputListener(CSynth* engine) : m_subscribedEngine(engine) {}
    virtual ~IMidiOutputListener() = default;
    virtual void OnDevicesChanged() {}
    virtual void SelectDevice(int32_t) {}
    virtual void ReleaseDevice(int32_t) {}
    void Subscribe();
    void Unsubscribe();

private:
    CSynth* m_subscribedEngine;
};

class IPreCompileListener;
using PreCompileList = std::list<IPreCompileListener*>;

class IPreCompileListener {
public:
    explicit IPreCompileListener(CSynth* engine) : m_subscribedEngine(engine) {}
    virtual ~IPreCompileListener() = default;
    virtual void OnPreCompile() {}
    // The list node of this listener, existing or new; a singular iterator
    // without an engine.
    PreCompileList::iterator Subscribe();
    void Unsubscribe();

private:
    CSynth* m_subscribedEngine;
};

class IStreamEndPoint {
public:
    explicit IStreamEndPoint(CSynth* engine) : m_subscribedEngine(engine) {}
    virtual ~IStreamEndPoint() = default;
    // Appends the end point's code of one section to the program being built.
    virtual void Compile(uint32_t /*passId*/, int32_t* /*offset*/, int32_t /*stage*/, IStreamCodeWriter& /*code*/) {}
    virtual void LayOut(uint32_t /*passId*/, int32_t* /*offset*/) {}
    virtual void InitData(uint32_t /*passId*/, CSoundProcess* /*process*/) {}
    virtual void OnBlockDone(int32_t /*frames*/) {}
    void Subscribe();
    void Unsubscribe();

private:
    CSynth* m_subscribedEngine;
};

class IPolyStreamStartPoint {
public:
    explicit IPolyStreamStartPoint(CSynth* engine) : m_subscribedEngine(engine) {}
    virtual ~IPolyStreamStartPoint() = default;
    virtual void OnStreamProgramBuilt(uint32_t /*generation*/) {}
    virtual void ReLink(uint32_t /*relinkId*/) {}
    virtual void DeleteSoundProcesses() {}
    virtual void SetFloatAtOffset(int32_t /*offset*/, float /*value*/) {}
    virtual bool OwnsSoundProcess(CSoundProcess* /*process*/) { return false; }
    void Subscribe();
    void Unsubscribe();

private:
    CSynth* m_subscribedEngine;
};

class IBufferedInput {
public:
    explicit IBufferedInput(CSynth* engine) : m_subscribedEngine(engine) {}
    virtual ~IBufferedInput() = default;
    virtual void OnBlockStart(int32_t /*frames*/) {}
    // The longest block the input can prepare at once; the engine splits
    // longer host blocks into pieces no larger than the smallest limit.
    virtual int32_t MaxBlockFrames() const { return std::numeric_limits<int32_t>::max(); }
    void Subscribe();
    // Holds the global stream lock: the audio thread walks this list.
    void Unsubscribe();

private:
    CSynth* m_subscribedEngine;
};

class IMainSoundProcessListener {
public:
    explicit IMainSoundProcessListener(CSynth* engine) : m_subscribedEngine(engine) {}
    virtual ~IMainSoundProcessListener() = default;
    virtual void OnMainSoundProcess() {}
    void Subscribe();
    void Unsubscribe();

private:
    CSynth* m_subscribedEngine;
};

// Edit controls ask the engine's services for GUI-timer callbacks; true
// from OnTimerCallback removes the callback.
class ITimerCallback {
public:
    virtual ~ITimerCallback() = default;
    virtual uint8_t OnTimerCallback() { return 0; }
};

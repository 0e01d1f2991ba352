#include "engine/Synth.h"

#include <algorithm>

#include "asm/listing/StreamCrashRecord.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "engine/AudioDevices.h"
#include "editor/SchematicWnd.h"
#include "base/RunMode.h"
#include "engine/SyncEvent.h"
#include "engine/Ticker.h"
#include "engine/TimedEvent.h"
#include "platform/crt/Crt.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"

namespace {

template <typename Element>
bool AddUnique(std::vector<Element*>& registry, Element* element) {
    if (std::find(registry.begin(), registry.end(), element) != registry.end()) return false;
    registry.push_back(element);
    return true;
}

template <typename Container, typename Element>
void RemoveFirst(Container& registry, Element* element) {
    auto found = std::find(registry.begin(), registry.end(), element);
    if (found != registry.end()) registry.erase(found);
}

// Codes 0, 5 and 6 reach the plug-in object in run modes 1 and 2, the
// others in run mode 2 only; the hosted run modes have their own routine.
bool HostTakesCode(int runMode, int code) {
    if (runMode == 2) return true;
    return runMode == 1 && (code == 0 || code == 5 || code == 6);
}

}  // namespace

CSynth::CSynth() : m_scheduler(std::make_unique<TimedEventScheduler>(this)), m_services(std::make_unique<EngineServices>()) {
    m_formatVersion = GetSchematicVersion();
    m_topModule = std::make_unique<CInstCustom>(0, this, nullptr, 10, 10);
    m_viewedModule = m_topModule.get();
    m_rootModule = m_topModule.get();
    BuildMidiTables();
    StartGuiDrain();
    SyncEventQueue::Instance().EnsureDrainTimer();
}

CSynth::~CSynth() {
    StopGuiDrain();
    m_scheduler->SetClosing();
    m_tearingDown = 1;
    // Their destructors skip this while the engine closes.
    for (CInstWirelessOut* output : m_wirelessOutputs) output->UnlinkAll();
    // Waits out a device callback in flight: none reaches the engine after this.
    ReleaseMidiDevices();
    // Closing the device joins its thread; the engine is still whole meanwhile.
    ReleaseAsioDevice(*this);
    ReleaseDirectSoundDevice(*this);
    {
        // Before the stream lock: tickers leaving on another thread take it,
        // and tick passes of this engine stay out meanwhile.
        GuiLockGuard guiLock(this, GuiLockGuard::Wait);
        StreamLockGuard streamLock;
        m_audioSuspended = 1;
        if (m_fpVoices != nullptr) m_fpVoices->ReleaseAllVoices();
        for (IPolyStreamStartPoint* startPoint : m_polyStartPoints) startPoint->DeleteSoundProcesses();
        m_topModule.reset();
    }
    m_services.reset();
    m_scheduler.reset();
}

void CSynth::PrepareClose() {
    if (m_aboutToClose.empty()) return;
    for (IAboutToCloseListener* listener : m_aboutToClose) listener->OnAboutToClose();
    auto stillClosing = [](IAboutToCloseListener* listener) { return listener->IsStillClosing() != 0; };
    for (int pass = 0; std::any_of(m_aboutToClose.begin(), m_aboutToClose.end(), stillClosing); ++pass) {
        // A host must never hang in close.
        if (pass == kPrepareClosePasses) {
            for (IAboutToCloseListener* listener : m_aboutToClose) {
                if (stillClosing(listener))
                    OutputDebugStringA(CrtFormat("Close: a component is still closing (%p); giving up\n",
                                                 static_cast<void*>(listener))
                                           .c_str());
            }
            return;
        }
        RunLoop& loop = GuiRunLoop();
        if (loop.HasPendingMessages()) loop.PumpPendingTimers(kPrepareCloseMessages);
    }
}

// Each engine drains its own GUI queue, whether or not an editor ever opens.
// The timers stay on the loop they were set on. A manual loop started after
// the engine takes the GUI role from it (tests): meanwhile that loop's thread
// is no longer the GUI thread, and its ticks do nothing.
void CSynth::StartGuiDrain() {
    RunLoop& loop = GuiRunLoop();
    m_guiDrainLoop = loop.Serial();
    m_guiDrainTimer = loop.Invoke([this, &loop] {
        return loop.SetTimer(0, kGuiDrainPeriod, [this](uintptr_t, uint32_t) {
            if (!IsOnGuiThread()) return;
            // While the schematic window's timer runs, it drains this engine.
            const bool windowDrains = m_schematicWindow != nullptr && m_schematicWindow->GetEngine() == this &&
                                      m_schematicWindow->IsRedrawTimerRunning();
            if (!windowDrains) DrainGui();
        });
    });
    // Until the schematic window polls for it, the engine reports stream crashes itself.
    m_streamCrashTimer = loop.Invoke([this, &loop] {
        return loop.SetTimer(0, kStreamCrashCheckPeriod, [this](uintptr_t, uint32_t) {
            if (!IsOnGuiThread()) return;
            // The authoring window's crash check takes this over while it runs.
            const bool windowChecks = m_schematicWindow != nullptr && m_schematicWindow->GetEngine() == this &&
                                      m_schematicWindow->IsCrashCheckRunning();
            if (!windowChecks && GetStreamCrashRecord().faultAddress.load() != 0) CheckStreamCrash();
        });
    });
}

// On the loop that holds the timers, with the GUI role or without it: a timer
// left behind would reach a freed engine once its loop has the role again.
void CSynth::StopGuiDrain() {
    RunLoop* loop = FindRunLoop(m_guiDrainLoop);
    if (loop == nullptr) return;
    loop->Invoke([this, loop] {
        loop->KillTimer(m_guiDrainTimer);
        loop->KillTimer(m_streamCrashTimer);
    });
    m_guiDrainTimer = 0;
    m_streamCrashTimer = 0;
}

double CSynth::GetCurrentTime() { return m_scheduler->GetCurrentTime(); }

void CSynth::QueueTimedEvent(CTimedEventBase* event) { m_scheduler->PushTimed(event); }

void CSynth::QueueGuiEvent(CTimedEventBase* event) { m_scheduler->PushGui(event); }

void CSynth::RemoveEventsFor(CInst* component, bool force) { m_scheduler->RemoveEventsFor(component, force); }

void CSynth::RemoveTimedEventsFor(CInst* component) { m_scheduler->RemoveTimedEventsFor(component); }

intptr_t CSynth::NotifyHost(int code, intptr_t argument) {
    const int runMode = RunMode.load();
    if (runMode == 3 || runMode == 4) {
        if (m_hostedCallback == nullptr || m_hostedContext == nullptr) return 0;
        return m_hostedCallback(m_hostedContext, code, argument);
    }
    if (!HostTakesCode(runMode, code) || m_hostCallback == nullptr || m_hostContext == nullptr) return 0;
    return m_hostCallback(m_hostContext, code, argument);
}

void CSynth::NotifyAfterLoad() {
    for (IAfterLoadListener* listener : m_afterLoad) listener->OnAfterLoad();
}

void CSynth::RunPendingInits() {
    for (CInst* component : m_initAfterLoad) component->OnInit();
}

void CSynth::NotifyMainSoundProcess() {
    for (IMainSoundProcessListener* listener : m_mainSoundProcessListeners) listener->OnMainSoundProcess();
}

void CSynth::AddBufferedInput(IBufferedInput* input) { m_bufferedInputs.Add(input); }

// Under the stream lock, except inside a block walk (an input leaving from its
// own call): the walk lock comes after the stream lock, and the walking thread
// needs no wait anyway.
void CSynth::RemoveBufferedInput(IBufferedInput* input) {
    if (HoldsLockOfRank(LockRank::ListenerWalk)) {
        m_bufferedInputs.Remove(input);
        return;
    }
    StreamLockGuard streamLock;
    m_bufferedInputs.Remove(input);
}

PreCompileList::iterator CSynth::AddPreCompileListener(IPreCompileListener* listener) {
    auto found = std::find(m_preCompileListeners.begin(), m_preCompileListeners.end(), listener);
    if (found != m_preCompileListeners.end()) return found;
    return m_preCompileListeners.insert(m_preCompileListeners.end(), listener);
}

void CSynth::RemovePreCompileListener(IPreCompileListener* listener) { RemoveFirst(m_preCompileListeners, listener); }

IAboutToCloseListener* CSynth::AddAboutToCloseListener(IAboutToCloseListener* listener) {
    AddUnique(m_aboutToClose, listener);
    return listener;
}

void CSynth::RemoveAboutToCloseListener(IAboutToCloseListener* listener) { RemoveFirst(m_aboutToClose, listener); }

void CSynth::AddAfterLoadListener(IAfterLoadListener* listener) { AddUnique(m_afterLoad, listener); }

void CSynth::RemoveAfterLoadListener(IAfterLoadListener* listener) { RemoveFirst(m_afterLoad, listener); }

IAudioDeviceListener* CSynth::AddAudioDeviceListener(IAudioDeviceListener* listener) {
    AddUnique(m_audioDeviceListeners, listener);
    return listener;
}

void CSynth::RemoveAudioDeviceListener(IAudioDeviceListener* listener) {
    RemoveFirst(m_audioDeviceListeners, listener);
}

void CSynth::AddSampleRateListener(ISampleRateListener* listener) { AddUnique(m_sampleRateListeners, listener); }

void CSynth::RemoveSampleRateListener(ISampleRateListener* listener) { RemoveFirst(m_sampleRateListeners, listener); }

void CSynth::AddMainSoundProcessListener(IMainSoundProcessListener* listener) {
    AddUnique(m_mainSoundProcessListeners, listener);
}

void CSynth::RemoveMainSoundProcessListener(IMainSoundProcessListener* listener) {
    RemoveFirst(m_mainSoundProcessListeners, listener);
}

IStreamEndPoint* CSynth::AddStreamEndPoint(IStreamEndPoint* endPoint) {
    m_streamEndPoints.Add(endPoint);
    return endPoint;
}

void CSynth::RemoveStreamEndPoint(IStreamEndPoint* endPoint) { m_streamEndPoints.Remove(endPoint); }

IPolyStreamStartPoint* CSynth::AddPolyStartPoint(IPolyStreamStartPoint* startPoint) {
    AddUnique(m_polyStartPoints, startPoint);
    return startPoint;
}

void CSynth::RemovePolyStartPoint(IPolyStreamStartPoint* startPoint) { RemoveFirst(m_polyStartPoints, startPoint); }

bool CSynth::HasPolyStartPoint(IPolyStreamStartPoint* startPoint) const {
    return std::find(m_polyStartPoints.begin(), m_polyStartPoints.end(), startPoint) != m_polyStartPoints.end();
}

void CSynth::AddPolyEndPoint(IPolyStreamEndPoint* endPoint) { AddUnique(m_polyEndPoints, endPoint); }

void CSynth::RemovePolyEndPoint(IPolyStreamEndPoint* endPoint) { RemoveFirst(m_polyEndPoints, endPoint); }

void CSynth::AddMidiInputComponent(IMidiInputListener* listener) { AddUnique(m_midiInputListeners, listener); }

void CSynth::RemoveMidiInputComponent(IMidiInputListener* listener) { RemoveFirst(m_midiInputListeners, listener); }

void CSynth::AddMidiOutputComponent(IMidiOutputListener* listener) { AddUnique(m_midiOutputListeners, listener); }

void CSynth::RemoveMidiOutputComponent(IMidiOutputListener* listener) {
    RemoveFirst(m_midiOutputListeners, listener);
}

bool CSynth::AddPresetManager(IPresetManager* manager) {
    if (manager == nullptr) return false;
    m_presetManagers.push_back(manager);
    return true;
}

bool CSynth::RemovePresetManager(IPresetManager* manager) {
    if (manager == nullptr) return false;
    m_presetManagers.remove(manager);
    return true;
}

void CSynth::AddSoundProcess(ISoundProcess* process) {
    StreamLockGuard streamLock;
    AddUnique(m_soundProcesses, process);
}

void CSynth::RemoveSoundProcess(ISoundProcess* process) {
    StreamLockGuard streamLock;
    RemoveFirst(m_soundProcesses, process);
}

void CSynth::AddKeyDownListener(CInst* component) { AddUnique(m_keyDownComponents, component); }

void CSynth::RemoveKeyDownListener(CInst* component) { RemoveFirst(m_keyDownComponents, component); }

void CSynth::AddKeyUpListener(CInst* component) { AddUnique(m_keyUpComponents, component); }

void CSynth::RemoveKeyUpListener(CInst* component) { RemoveFirst(m_keyUpComponents, component); }

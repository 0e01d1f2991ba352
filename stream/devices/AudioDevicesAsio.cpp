// The engine's side of the ASIO device: starting and stopping it, its blocks,
// the buffer figures and the sample rate it imposes.
#include <algorithm>
#include <chrono>
#include <vector>

#include "asm/listing/StreamCrashRecord.h"
#include "base/RunMode.h"
#include "core/ConnectorOut.h"
#include "engine/AudioDevices.h"
#include "engine/StreamInterfaces.h"
#include "engine/Synth.h"
#include "stream/InstStreamAsio.h"
#include "stream/InstStreamDirectSound.h"
#include "stream/devices/AsioDriverLayer.h"
#include "stream/devices/DirectSoundLayer.h"

// Names the device that streams now, ASIO or DirectSound, or says that none does. Both device
// sources share it, and they store to it under the stream lock, while reads may come without the
// lock.
std::atomic<int32_t> AudioDeviceState{kAudioDeviceStopped};
// The components that the running driver serves. They are set from the engine's own pointers when
// the driver opens and are null again once it stops; a block that finds no current output gives
// silence.
std::atomic<CInstStreamAsioIn*> CurrentAsioInput{nullptr};
std::atomic<CInstStreamAsioOut*> CurrentAsioOutput{nullptr};

DeviceBlockLog& GetAsioBlockLog() {
    static DeviceBlockLog log;
    return log;
}

namespace {

// Only the one device thread renders device blocks.
std::atomic<int32_t> AsioRenderChannels{2};

// Starting runs in run modes 0 and 1 only, unless overridden.
bool DevicesMayStart() {
    const int32_t mode = RunMode.load();
    return (mode != 2 && mode != 3 && mode != 4) || RunModeOverride.load();
}

// Looser than the rule for starting: in modes 3 and 4 no device may start, but a running one may
// still be stopped. Only mode 2 without the override refuses.
bool DevicesMayStop() { return RunMode.load() != 2 || RunModeOverride.load(); }

void SilenceChannels(float** outputs, int32_t channels, int32_t frames) {
    for (int32_t channel = 0; channel < channels; ++channel) std::fill_n(outputs[channel], frames, 0.0f);
}

bool IsAsioRunning() { return AudioDeviceState.load() == kAudioDeviceAsio; }

void TellDeviceSelected(CSynth& engine) {
    // The loop runs over a copy, so a listener that adds or removes entries during the call does
    // not upset the iteration.
    for (IAudioDeviceListener* listener : std::vector<IAudioDeviceListener*>(engine.m_audioDeviceListeners))
        listener->OnDeviceSelected();
}

// Under the stream lock. The state becomes ASIO only when the driver opened
// and started; the selection stays either way, so that a save keeps it.
void OpenAsioDevice(CSynth& engine, bool preferInput) {
    // The input decides the driver only when the caller prefers it and it exists. With preferInput
    // false and no output component the choice is null and nothing opens, even if there is an
    // input.
    CInstOptionSelector* chosen = preferInput && engine.m_asioIn != nullptr
                                      ? static_cast<CInstOptionSelector*>(engine.m_asioIn)
                                      : static_cast<CInstOptionSelector*>(engine.m_asioOut);
    if (chosen == nullptr) return;
    const int32_t index = chosen->GetSelectedIndex();
    if (index < 0) return;
    // Owner and current components are in place before the driver starts, so that the first block
    // to get the stream lock finds them.
    SetAsioOwner(&engine);
    CurrentAsioInput.store(engine.m_asioIn);
    CurrentAsioOutput.store(engine.m_asioOut);
    // The driver is started only if it opened; a failure of either step leads to the same
    // clean-up.
    const bool running = AsioOpenDriver(index, engine.m_schematicWindow) && AsioStart();
    if (running) {
        AudioDeviceState.store(kAudioDeviceAsio);
    } else {
        CurrentAsioInput.store(nullptr);
        CurrentAsioOutput.store(nullptr);
        // It never started: no block can be in flight, so closing here waits
        // for nothing, and the pins below see no channels.
        AsioCloseDriver();
    }
    // The component that did not decide takes over the index, so that input and output show the
    // same driver.
    if (preferInput && engine.m_asioOut != nullptr) engine.m_asioOut->SyncSelection(index);
    if (!preferInput && engine.m_asioIn != nullptr) engine.m_asioIn->SyncSelection(index);
    TellDeviceSelected(engine);
}

}  // namespace

void SetAsioInput(CSynth& engine, CInstStreamAsioIn* component) {
    StreamLockGuard streamLock;
    // Only the engine's pointer changes here. A running driver goes on with CurrentAsioInput until
    // it is opened again.
    engine.m_asioIn = component;
}

void SetAsioOutput(CSynth& engine, CInstStreamAsioOut* component) {
    StreamLockGuard streamLock;
    engine.m_asioOut = component;
}

// The device thread reads the current components under the lock: they are
// cleared under it too.
void ClearAsioInput(CSynth& engine, CInstStreamAsioIn* component) {
    StreamLockGuard streamLock;
    // The test keeps a component that goes away late from removing the one that has replaced it.
    if (engine.m_asioIn == component) engine.m_asioIn = nullptr;
    // A failed exchange overwrites its first argument, hence the local copy. The current pointer
    // is cleared only if it still names this component.
    CInstStreamAsioIn* current = component;
    CurrentAsioInput.compare_exchange_strong(current, nullptr);
}

void ClearAsioOutput(CSynth& engine, CInstStreamAsioOut* component) {
    StreamLockGuard streamLock;
    if (engine.m_asioOut == component) engine.m_asioOut = nullptr;
    CInstStreamAsioOut* current = component;
    CurrentAsioOutput.compare_exchange_strong(current, nullptr);
}

// An output component decides alone, and the input is asked only when there is none. With the
// output at -1 and the input at 2 this gives false, while GetAsioDeviceIndex falls through to the
// input and gives 2.
bool IsAsioDeviceSelected(const CSynth& engine) {
    if (engine.m_asioOut != nullptr) return engine.m_asioOut->GetSelectedIndex() != -1;
    if (engine.m_asioIn != nullptr) return engine.m_asioIn->GetSelectedIndex() != -1;
    return false;
}

int32_t GetAsioDeviceIndex(const CSynth& engine) {
    if (engine.m_asioOut != nullptr && engine.m_asioOut->GetSelectedIndex() != -1)
        return engine.m_asioOut->GetSelectedIndex();
    if (engine.m_asioIn != nullptr) return engine.m_asioIn->GetSelectedIndex();
    return -1;
}

bool IsAsioOutputActive(const CSynth& engine) {
    return engine.m_vstOutput == nullptr && engine.m_asioOut != nullptr && IsAsioRunning() &&
           engine.m_asioOut->GetSelectedIndex() >= 0;
}

// The index is written only when ASIO is running with a selected output, so the caller must set it
// beforehand. In the other cases that count as active, such as a DirectSound output or run modes 1
// and 2, it stays as it was.
bool IsAudioActive(const CSynth& engine, int32_t* deviceIndex) {
    if (IsAsioRunning() && engine.m_asioOut != nullptr && engine.m_asioOut->GetSelectedIndex() >= 0) {
        if (deviceIndex != nullptr) *deviceIndex = engine.m_asioOut->GetSelectedIndex();
        return true;
    }
    if (AudioDeviceState.load() == kAudioDeviceDirectSound && engine.m_dsOut != nullptr) return true;
    if (engine.m_fpOut != nullptr) return true;
    const int32_t runMode = RunMode.load();
    return runMode == 1 || runMode == 2;
}

// The leading colons are needed: without them the name would find this member, which takes no
// arguments.
bool CSynth::IsAudioActive() const { return ::IsAudioActive(*this, nullptr); }

// Like the three figures that follow, this is 0 unless ASIO is running, and the driver layer is
// asked only then.
int32_t GetAsioBufferSize(const CSynth&) { return IsAsioRunning() ? AsioGetBufferFigures().preferred : 0; }

int32_t GetAsioMinBufferSize(const CSynth&) { return IsAsioRunning() ? AsioGetBufferFigures().minimum : 0; }

int32_t GetAsioMaxBufferSize(const CSynth&) { return IsAsioRunning() ? AsioGetBufferFigures().maximum : 0; }

int32_t GetAsioBufferGranularity(const CSynth&) { return IsAsioRunning() ? AsioGetBufferFigures().granularity : 0; }

void NotifyAudioDevicesChanged(CSynth& engine) {
    for (IAudioDeviceListener* listener : std::vector<IAudioDeviceListener*>(engine.m_audioDeviceListeners))
        listener->OnDevicesChanged();
}

// The device opens under the stream lock; its texts are shown once the lock
// is let go.
void StartAsio(CSynth& engine, bool preferInput) {
    if (!DevicesMayStart() || (engine.m_asioIn == nullptr && engine.m_asioOut == nullptr)) return;
    ClearStreamCrashRecord();
    engine.m_deviceError.Empty();
    // The state is read once to pick the branch. The steps below read it again, because stopping a
    // device changes it.
    const int32_t state = AudioDeviceState.load();
    if (state == kAudioDeviceStopped) engine.RegenerateStreams(true);
    // One device streams at a time: ASIO takes over from a sound device.
    if (state == kAudioDeviceDirectSound) StopDirectSound(engine, true);
    // The selectors are not cleared here, because OpenAsioDevice reads the driver index back from
    // them.
    if (state == kAudioDeviceAsio) StopAsio(engine, false);
    // Closing waits for the driver's thread: never under the stream lock.
    if (AudioDeviceState.load() == kAudioDeviceStopped && IsAsioDriverOpen()) AsioCloseDriver();
    {
        StreamLockGuard streamLock;
        // Tested again under the lock: StopAsio can refuse because of the run mode, and then the
        // state is not stopped and nothing may be opened on top.
        if (AudioDeviceState.load() == kAudioDeviceStopped) OpenAsioDevice(engine, preferInput);
        // Without an output component the scheduler is not told that audio runs, even though the
        // driver does.
        if (IsAsioRunning() && engine.m_asioOut != nullptr) engine.GetScheduler()->SetAudioRunning(true);
    }
    ShowAsioErrors();
}

// The driver is closed between two holds of the stream lock: its thread may
// be inside a block, which only ever tries the lock.
void StopAsio(CSynth& engine, bool tellSelectors) {
    if (!DevicesMayStop() || !IsAsioRunning()) return;
    // The change lock comes before the stream lock in the order, so it is left out when this
    // thread already holds a later one. The flag makes the unlock at the end match.
    const bool takeChangeLock = !HoldsLockAfter(LockRank::Change);
    if (takeChangeLock) engine.m_changeLock.Lock();
    {
        StreamLockGuard streamLock;
        // Pointers, state and scheduler change in one hold of the lock. A block that gets the lock
        // afterwards sees a stopped device and writes silence while the driver is being closed.
        CurrentAsioInput.store(nullptr);
        CurrentAsioOutput.store(nullptr);
        AudioDeviceState.store(kAudioDeviceStopped);
        engine.GetScheduler()->SetAudioRunning(false);
    }
    AsioCloseDriver();
    {
        StreamLockGuard streamLock;
        // Callers that mean to start again pass false, as SetSampleRate does, since a cleared
        // selection would leave StartAsio without an index.
        if (tellSelectors) {
            if (engine.m_asioIn != nullptr) engine.m_asioIn->ClearSelection();
            if (engine.m_asioOut != nullptr) engine.m_asioOut->ClearSelection();
        }
        TellDeviceSelected(engine);
    }
    if (takeChangeLock) engine.m_changeLock.Unlock();
}

// On the driver's thread: one try of the stream lock per block. A busy lock
// means silence and an untouched engine; the block is logged as skipped.
void AsioBufferSwitch(CSynth& engine, float* const* inputs, float** outputs, int32_t frames, int32_t inputCount,
                      int32_t outputCount) {
    DeviceBlockLog& log = GetAsioBlockLog();
    // The number is drawn before the lock is tried, so that a skipped block also has one to be
    // logged under.
    const int64_t block = log.NextBlock();
    const auto started = std::chrono::steady_clock::now();
    int32_t rate = 0;
    {
        StreamTryLockGuard streamLock;
        if (!streamLock.OwnsLock()) {
            SilenceChannels(outputs, outputCount, frames);
            log.NoteSkipped(block);
            return;
        }
        // The device is stopping or has no output. This is silence too, but it does not count as a
        // skipped block.
        if (CurrentAsioOutput.load() == nullptr || !IsAsioRunning()) {
            SilenceChannels(outputs, outputCount, frames);
            return;
        }
        // Copied while the lock is held, because SetSampleRate writes the rate under it and the
        // load is worked out after the lock is gone.
        rate = engine.m_sampleRate;
        if (engine.m_bufferedInputs.HasEntries())
            engine.m_bufferedInputs.ForEach([frames](IBufferedInput* input) { input->OnBlockStart(frames); });
        // The driver's input is handed over before rendering, so that the same block can use it.
        // The end points are told last, when the output has been written.
        if (CInstStreamAsioIn* input = CurrentAsioInput.load()) input->SetInputBlock(inputs, frames, inputCount);
        RenderAsioBlock(engine, outputs, frames, outputCount);
        if (engine.m_streamEndPoints.HasEntries())
            engine.m_streamEndPoints.ForEach([frames](IStreamEndPoint* endPoint) { endPoint->OnBlockDone(frames); });
    }
    const double busy = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The load compares the time spent with the time the block lasts: 480 frames at 48000 last
    // 0.01 s. The test of the rate keeps the division from a zero.
    if (rate > 0) engine.m_cpuLoad.Update(busy, frames / static_cast<double>(rate));
}

void RenderAsioBlock(CSynth& engine, float** outputs, int32_t frames, int32_t channels) {
    CInstStreamAsioOut* output = CurrentAsioOutput.load();
    if (output == nullptr || engine.m_audioSuspended != 0 || !output->IsProgramReady()) {
        SilenceChannels(outputs, channels, frames);
        return;
    }
    // Stored before rendering, so that code running inside RenderBlock can ask for the channel
    // count of this block. Relaxed order is enough, as no other data is published through it.
    AsioRenderChannels.store(channels, std::memory_order_relaxed);
    // No target buffer is passed to the scheduler. The rendered block is fetched from the output
    // component, which copies it to the driver's channels.
    engine.GetScheduler()->RenderBlock(nullptr, 0, frames, true);
    output->CopyBlockToDriver(outputs, channels, frames);
}

int32_t GetAsioRenderChannels() { return AsioRenderChannels.load(std::memory_order_relaxed); }

// Takes over the rate of the device that is running and keeps the engine's own when none is. A
// device rate of 0, which DirectSound gives without a stream, becomes the default rate. The result
// is that of SetSampleRate, so it is false when nothing changed and force is not set.
bool SyncSampleRate(CSynth& engine, bool force) {
    int32_t rate = engine.m_sampleRate;
    if (IsAsioRunning()) rate = static_cast<int32_t>(AsioGetSampleRate());
    if (AudioDeviceState.load() == kAudioDeviceDirectSound) rate = static_cast<int32_t>(DirectSoundGetSampleRate());
    if (rate == 0) rate = CSynth::kDefaultSampleRate;
    return engine.SetSampleRate(rate, force);
}

// A rate the driver refuses is undone, and the device starts again.
bool CSynth::SetSampleRate(int32_t rate, bool force) {
    if (!force && rate == m_sampleRate) return false;
    const int32_t previous = m_sampleRate;
    // The device thread reads the rate inside the stream lock.
    {
        StreamLockGuard streamLock;
        m_sampleRate = rate;
    }
    bool result = true;
    if (IsAsioRunning()) {
        // The engine already holds the new rate when the driver is asked. On a refusal the device
        // is stopped with its selection kept, the old rate is put back under the lock, and the
        // device starts again from that selection.
        result = AsioSyncSampleRate(rate);
        if (!result) {
            StopAsio(*this, false);
            {
                StreamLockGuard streamLock;
                m_sampleRate = previous;
            }
            StartAsio(*this, true);
        }
    } else if (AudioDeviceState.load() == kAudioDeviceDirectSound) {
        // Stopping without telling the selectors opens the stream again at the new rate.
        StopDirectSound(*this, false);
    }
    {
        StreamLockGuard streamLock;
        // Runs once the rate is final, so after a refusal the lanes are tuned to the old rate
        // again. The listeners below are called then as well, outside the lock.
        for (IPolyStreamEndPoint* endPoint : m_polyEndPoints) endPoint->RetuneVoiceLanes();
    }
    for (ISampleRateListener* listener : m_sampleRateListeners) listener->OnSampleRateChanged();
    return result;
}

void PauseAudioDevices() {
    // For DirectSound this sets a flag and no more: the stream keeps running and its blocks are
    // filled with zeros until the resume.
    DirectSoundPause();
    AsioPause();
}

void ResumeAudioDevices() {
    DirectSoundResume();
    AsioResume();
}

void SetAudioDeviceOwner(CSynth* engine) {
    SetDirectSoundOwnerSynth(engine);
    SetAsioOwnerSynth(engine);
}

IAudioOutputProcessing* GetActiveDeviceOutputProcessing(const CSynth& engine) {
    // The order of the two tests does not matter for the result, since both depend on the one
    // device state and cannot hold together.
    if (IsAsioOutputActive(engine)) return engine.m_asioOut;
    if (IsDirectSoundOutputActive(engine)) return engine.m_dsOut;
    return nullptr;
}

CInst* GetActiveDeviceOutput(const CSynth& engine) {
    if (IsAsioOutputActive(engine)) return engine.m_asioOut;
    if (IsDirectSoundOutputActive(engine)) return engine.m_dsOut;
    return nullptr;
}

void StopDevicesAfterCrash(CSynth& engine) {
    // Passing true clears the selections and, for DirectSound, avoids the restart that false would
    // bring. Each call returns at once if its own device is not streaming.
    StopDirectSound(engine, true);
    StopAsio(engine, true);
}

void TellDevicesOfCrash(CSynth& engine) {
    CInstStreamDirectSoundOut* soundOutput = engine.m_dsOut;
    if (soundOutput != nullptr && soundOutput->GetOutputCount() > 0)
        soundOutput->m_outputs[0]->SendTrigger(++engine.m_triggerId);
    CInstStreamAsioOut* output = engine.m_asioOut;
    if (output != nullptr && output->GetOutputCount() > 0) output->m_outputs[0]->SendTrigger(++engine.m_triggerId);
}

void ReleaseAsioDevice(CSynth& engine) {
    // An engine that does not own the device returns here, so that its release cannot stop the
    // device of another. The pointers are cleared before the driver layer lets go, and a late
    // block then finds no output.
    if (GetAsioOwnerSynth() != &engine) return;
    {
        StreamLockGuard streamLock;
        CurrentAsioInput.store(nullptr);
        CurrentAsioOutput.store(nullptr);
        AudioDeviceState.store(kAudioDeviceStopped);
    }
    AsioReleaseSynth(&engine);
}

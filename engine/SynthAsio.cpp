// The engine's side of the ASIO device: starting and stopping it, its blocks,
// the buffer figures and the sample rate it imposes.
#include <algorithm>
#include <chrono>

#include "asm/listing/StreamCrashRecord.h"
#include "core/ConnectorOut.h"
#include "engine/AudioDevices.h"
#include "engine/RunMode.h"
#include "engine/Synth.h"
#include "stream/InstStreamAsio.h"
#include "stream/devices/AsioDriverLayer.h"

// Opens, runs and closes the ASIO device for the engine and moves its blocks between driver and
// components. StartAsio and StopAsio switch the shared state and the two current component
// pointers under the stream lock, while AsioBufferSwitch reads them on the driver's thread, also
// under that lock. A block runs from the buffered inputs through the scheduler, with
// BeginAsioRender and EndAsioRender around the device render, to the end points. A refused sample
// rate goes back through stop and start. Closing the driver has to happen outside the stream lock.
std::atomic<int32_t> AudioDeviceState{kAudioDeviceStopped};
std::atomic<CInstStreamAsioIn*> CurrentAsioInput{nullptr};
std::atomic<CInstStreamAsioOut*> CurrentAsioOutput{nullptr};

DeviceBlockLog& GetAsioBlockLog() {
    static DeviceBlockLog log;
    return log;
}

namespace {

// Starting runs in run modes 0 and 1 only, unless overridden.
bool DevicesMayStart() {
    // The mode is read once, so that the three comparisons judge the same value even if it changes
    // meanwhile.
    const int32_t mode = RunMode.load();
    return (mode != 2 && mode != 3 && mode != 4) || RunModeOverride.load();
}

// Only mode 2 forbids stopping, so a device already running can still be stopped in modes 3 and 4,
// where none may be started.
bool DevicesMayStop() { return RunMode.load() != 2 || RunModeOverride.load(); }

void WriteSilence(float** outputs, int32_t channels, int32_t frames) {
    for (int32_t channel = 0; channel < channels; ++channel) std::fill_n(outputs[channel], frames, 0.0f);
}

}  // namespace

bool CSynth::IsAsioDeviceSelected() const {
    if (m_asioOut != nullptr) return m_asioOut->GetSelectedIndex() != -1;
    if (m_asioIn != nullptr) return m_asioIn->GetSelectedIndex() != -1;
    return false;
}

// The output's choice comes first and the input's fills in when the output has none: output at -1
// and input at 3 gives 3. The result is -1 when neither has a device.
int32_t CSynth::GetAsioDeviceIndex() const {
    if (m_asioOut != nullptr && m_asioOut->GetSelectedIndex() != -1) return m_asioOut->GetSelectedIndex();
    if (m_asioIn != nullptr) return m_asioIn->GetSelectedIndex();
    return -1;
}

// The driver's figures count only while the state is ASIO; 0 stands for no running device, here
// and in the three getters below.
int32_t CSynth::GetAsioBufferSize() const {
    return AudioDeviceState.load() == kAudioDeviceAsio ? AsioGetBufferFigures().preferred : 0;
}

int32_t CSynth::GetAsioMinBufferSize() const {
    return AudioDeviceState.load() == kAudioDeviceAsio ? AsioGetBufferFigures().minimum : 0;
}

int32_t CSynth::GetAsioMaxBufferSize() const {
    return AudioDeviceState.load() == kAudioDeviceAsio ? AsioGetBufferFigures().maximum : 0;
}

int32_t CSynth::GetAsioBufferGranularity() const {
    return AudioDeviceState.load() == kAudioDeviceAsio ? AsioGetBufferFigures().granularity : 0;
}

void CSynth::NotifyAudioDevicesChanged() {
    // Walks a copy, so a listener may add or remove entries in the list during its call without
    // upsetting the loop.
    for (IAudioDeviceListener* listener : std::vector<IAudioDeviceListener*>(m_audioDeviceListeners))
        listener->OnDevicesChanged();
}

void CSynth::TellDeviceSelected() {
    for (IAudioDeviceListener* listener : std::vector<IAudioDeviceListener*>(m_audioDeviceListeners))
        listener->OnDeviceSelected();
}

// The device opens under the stream lock, and its state becomes ASIO only
// when it opened and started; its texts are shown once the lock is let go.
void CSynth::StartAsio(bool preferInput) {
    if (!DevicesMayStart() || (m_asioIn == nullptr && m_asioOut == nullptr)) return;
    ClearStreamCrashRecord();
    m_deviceError.Empty();
    const int32_t state = AudioDeviceState.load();
    if (state == kAudioDeviceStopped) RegenerateStreams(true);
    // The selectors keep their choice here, because OpenAsioDevice reads the index to reopen from
    // them.
    if (state == kAudioDeviceAsio) StopAsio(false);
    // Closing waits for the driver's thread: never under the stream lock.
    if (AudioDeviceState.load() == kAudioDeviceStopped && IsAsioDriverOpen()) AsioCloseDriver();
    {
        StreamLockGuard streamLock;
        // The state is read afresh, since StopAsio may have changed it after the copy above was
        // taken.
        if (AudioDeviceState.load() == kAudioDeviceStopped) OpenAsioDevice(preferInput);
        // With an input component alone the device still runs, but no rendering is switched on and
        // AsioBufferSwitch answers its blocks with silence.
        if (AudioDeviceState.load() == kAudioDeviceAsio && m_asioOut != nullptr) m_scheduler->SetAudioRunning(true);
    }
    ShowAsioErrors();
}

void CSynth::OpenAsioDevice(bool preferInput) {
    CInstOptionSelector* chosen = preferInput && m_asioIn != nullptr ? static_cast<CInstOptionSelector*>(m_asioIn)
                                                                      : static_cast<CInstOptionSelector*>(m_asioOut);
    // Without preferInput only the output is considered, so an engine that has just an input opens
    // nothing on that path.
    if (chosen == nullptr) return;
    const int32_t index = chosen->GetSelectedIndex();
    if (index < 0) return;
    // Owner and components are in place before the driver starts, as its thread may ask for a
    // block at once. Such early blocks are silent: the caller holds the stream lock, and the state
    // is not ASIO yet.
    SetAsioOwner(this);
    CurrentAsioInput.store(m_asioIn);
    CurrentAsioOutput.store(m_asioOut);
    const bool running = AsioOpenDriver(index, m_schematicWindow) && AsioStart();
    if (running) {
        AudioDeviceState.store(kAudioDeviceAsio);
    } else {
        // A driver that opened but did not start is left open here; the next StartAsio finds it
        // open in the stopped state and closes it first.
        CurrentAsioInput.store(nullptr);
        CurrentAsioOutput.store(nullptr);
    }
    // The selection stays when the driver failed, so that a save keeps it.
    if (preferInput && m_asioOut != nullptr) m_asioOut->SyncSelection(index);
    // Both selectors end on the same index: opening through the output at index 2 puts the input
    // at 2 as well.
    if (!preferInput && m_asioIn != nullptr) m_asioIn->SyncSelection(index);
    TellDeviceSelected();
}

// The driver is closed between two holds of the stream lock: its thread may
// be inside a block, which only ever tries the lock.
void CSynth::StopAsio(bool tellSelectors) {
    if (!DevicesMayStop() || AudioDeviceState.load() != kAudioDeviceAsio) return;
    // The change lock ranks before the stream lock, so a thread already holding a later lock must
    // go on without it rather than wait in the wrong order.
    const bool takeChangeLock = !HoldsLockAfter(LockRank::Change);
    if (takeChangeLock) m_changeLock.Lock();
    {
        StreamLockGuard streamLock;
        // Once these are cleared under the lock, a block arriving before the driver is closed
        // finds no output and writes silence instead of touching the engine.
        CurrentAsioInput.store(nullptr);
        CurrentAsioOutput.store(nullptr);
        AudioDeviceState.store(kAudioDeviceStopped);
        m_scheduler->SetAudioRunning(false);
    }
    AsioCloseDriver();
    {
        StreamLockGuard streamLock;
        if (tellSelectors) {
            if (m_asioIn != nullptr) m_asioIn->ClearSelection();
            if (m_asioOut != nullptr) m_asioOut->ClearSelection();
        }
        TellDeviceSelected();
    }
    if (takeChangeLock) m_changeLock.Unlock();
}

// On the driver's thread: one try of the stream lock per block. A busy lock
// means silence and an untouched engine; the block is logged as skipped.
void CSynth::AsioBufferSwitch(float* const* inputs, float** outputs, int32_t frames, int32_t inputCount,
                              int32_t outputCount) {
    DeviceBlockLog& log = GetAsioBlockLog();
    const int64_t block = log.NextBlock();
    // The clock starts before the lock is tried, but blocks that return early never reach the load
    // figure.
    const auto started = std::chrono::steady_clock::now();
    {
        StreamTryLockGuard streamLock;
        if (!streamLock.OwnsLock()) {
            WriteSilence(outputs, outputCount, frames);
            log.NoteSkipped(block);
            return;
        }
        CInstStreamAsioOut* output = CurrentAsioOutput.load();
        if (output == nullptr || AudioDeviceState.load() != kAudioDeviceAsio) {
            WriteSilence(outputs, outputCount, frames);
            return;
        }
        if (m_bufferedInputs.HasEntries())
            m_bufferedInputs.ForEach([frames](IBufferedInput* input) { input->OnBlockStart(frames); });
        // The driver's input buffers are handed over before the render, so the program sees this
        // block's input and not the previous one's.
        if (CInstStreamAsioIn* input = CurrentAsioInput.load()) input->SetInputBlock(inputs, frames, inputCount);
        m_scheduler->RenderAsioBlock(outputs, frames, outputCount);
        if (m_streamEndPoints.HasEntries())
            m_streamEndPoints.ForEach([frames](IStreamEndPoint* endPoint) { endPoint->OnBlockDone(frames); });
    }
    const double busy = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Compares the time spent with the time the block lasts: 480 frames at 48000 Hz allow 0.01
    // seconds.
    m_cpuLoad.Update(busy, frames / static_cast<double>(m_sampleRate));
}

// Under the stream lock, from the scheduler's device render.
bool CSynth::BeginAsioRender(int32_t channels) {
    CInstStreamAsioOut* output = CurrentAsioOutput.load();
    if (output == nullptr || m_audioSuspended != 0 || !output->IsProgramReady()) return false;
    // Kept for EndAsioRender, which has no channel argument of its own; a refused render leaves
    // the old count in place.
    m_deviceChannels = channels;
    return true;
}

void CSynth::EndAsioRender(float** outputs, int32_t frames) {
    if (CInstStreamAsioOut* output = CurrentAsioOutput.load())
        output->CopyBlockToDriver(outputs, m_deviceChannels, frames);
}

bool CSynth::SyncSampleRate(bool force) {
    int32_t rate = m_sampleRate;
    // The running driver's rate wins over the engine's, with any fraction cut off; a rate of 0
    // from either source becomes the default.
    if (AudioDeviceState.load() == kAudioDeviceAsio) rate = static_cast<int32_t>(AsioGetSampleRate());
    if (rate == 0) rate = kDefaultSampleRate;
    return SetSampleRate(rate, force);
}

bool CSynth::SetSampleRate(int32_t rate, bool force) {
    // False means either that nothing changed or, further down, that the driver refused the rate.
    if (!force && rate == m_sampleRate) return false;
    const int32_t previous = m_sampleRate;
    m_sampleRate = rate;
    bool result = true;
    if (AudioDeviceState.load() == kAudioDeviceAsio) {
        result = AsioSyncSampleRate(rate);
        if (!result) {
            StopAsio(false);
            // The old rate is back before the restart, because StartAsio regenerates the streams
            // from the stopped state. The listeners below are called after a refusal too.
            m_sampleRate = previous;
            StartAsio(true);
        }
    }
    for (ISampleRateListener* listener : m_sampleRateListeners) listener->OnSampleRateChanged();
    return result;
}

bool CSynth::IsAudioActive(int32_t* deviceIndex) const {
    if (AudioDeviceState.load() == kAudioDeviceAsio && m_asioOut != nullptr && m_asioOut->GetSelectedIndex() >= 0) {
        // The index is written in the ASIO case only; the other true results leave the caller's
        // variable as it was.
        if (deviceIndex != nullptr) *deviceIndex = m_asioOut->GetSelectedIndex();
        return true;
    }
    if (m_fpOut != nullptr) return true;
    const int32_t runMode = RunMode.load();
    return runMode == 1 || runMode == 2;
}

void CSynth::StopDevicesAfterCrash() {
    // Passing true also clears both selections, unlike the stops made for a restart.
    StopAsio(true);
}

void CSynth::TellDevicesOfCrash() {
    if (m_asioOut != nullptr && m_asioOut->GetOutputCount() > 0) m_asioOut->m_outputs[0]->SendTrigger(++m_triggerId);
}

void CSynth::SetAsioInput(CInstStreamAsioIn* component) {
    StreamLockGuard streamLock;
    // Only the engine's own pointer changes; the blocks use the new component once OpenAsioDevice
    // stores it as the current one.
    m_asioIn = component;
}

void CSynth::SetAsioOutput(CInstStreamAsioOut* component) {
    StreamLockGuard streamLock;
    m_asioOut = component;
}

// The device thread reads the current components under the lock: they are
// cleared under it too.
void CSynth::ClearAsioInput(CInstStreamAsioIn* component) {
    StreamLockGuard streamLock;
    if (m_asioIn == component) m_asioIn = nullptr;
    // The exchange overwrites its expected value when it fails, hence the local copy. A component
    // that has already been replaced leaves its successor in place.
    CInstStreamAsioIn* current = component;
    CurrentAsioInput.compare_exchange_strong(current, nullptr);
}

void CSynth::ClearAsioOutput(CInstStreamAsioOut* component) {
    StreamLockGuard streamLock;
    if (m_asioOut == component) m_asioOut = nullptr;
    CInstStreamAsioOut* current = component;
    CurrentAsioOutput.compare_exchange_strong(current, nullptr);
}

// The engine goes: the device it owns is closed before anything it renders.
void CSynth::ReleaseAsioDevice() {
    // Another engine may own the device, and its blocks must go on undisturbed.
    if (GetAsioOwnerSynth() != this) return;
    {
        StreamLockGuard streamLock;
        CurrentAsioInput.store(nullptr);
        CurrentAsioOutput.store(nullptr);
        AudioDeviceState.store(kAudioDeviceStopped);
    }
    // Called after the lock is released, as in StopAsio, because closing waits for a driver thread
    // that may be inside a block.
    AsioReleaseSynth(this);
}

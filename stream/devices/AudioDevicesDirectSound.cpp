// The engine's side of the looping-ring sound device: starting and stopping
// it, and its blocks.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "asm/listing/StreamCrashRecord.h"
#include "base/RunMode.h"
#include "engine/AudioDevices.h"
#include "engine/Synth.h"
#include "engine/TimedEventScheduler.h"
#include "stream/InstStreamDirectSound.h"
#include "stream/devices/DirectSoundLayer.h"

DeviceBlockLog& GetDirectSoundBlockLog() {
    static DeviceBlockLog log;
    return log;
}

namespace {

bool DirectSoundMayStart() {
    const int32_t mode = RunMode.load();
    return (mode != 2 && mode != 3 && mode != 4) || RunModeOverride.load();
}

// Modes 3 and 4 forbid a start but allow a stop; only mode 2 without the override refuses.
bool DirectSoundMayStop() { return RunMode.load() != 2 || RunModeOverride.load(); }

bool IsDirectSoundStreaming() { return AudioDeviceState.load() == kAudioDeviceDirectSound; }

void Silence(int16_t* samples, int32_t frames) {
    // A frame is two 16-bit samples, so 256 frames clear 1024 bytes. Null is accepted because a
    // stream without an output has no output buffer.
    if (samples != nullptr && frames > 0) std::memset(samples, 0, static_cast<size_t>(frames) * 2 * sizeof(int16_t));
}

// Under the global stream lock: one block rendered through the output
// component and converted into the 16-bit buffer. False, with the buffer
// zeroed, while the engine is muted or the output's program is not ready.
bool RenderDirectSoundBlock(CSynth& engine, int16_t* samples, int32_t count) {
    CInstStreamDirectSoundOut* output = engine.m_dsOut;
    if (output == nullptr || engine.m_audioSuspended != 0 || !output->IsProgramReady()) {
        if (count > 0) std::fill_n(samples, 2 * count, int16_t{0});
        return false;
    }
    // The scheduler gets no target buffer. The output component holds the rendered block and
    // writes it out as 16-bit samples in the next step.
    engine.GetScheduler()->RenderBlock(nullptr, 0, count, true);
    output->ConvertBlockToSamples(samples, count);
    return true;
}

void TellDirectSoundSelected(CSynth& engine) {
    for (IAudioDeviceListener* listener : std::vector<IAudioDeviceListener*>(engine.m_audioDeviceListeners))
        listener->OnDeviceSelected();
}

}  // namespace

void SetDirectSoundInput(CSynth& engine, CInstStreamDirectSoundIn* component) {
    StreamLockGuard streamLock;
    // Device blocks read this pointer inside the stream lock, so it may change only under it.
    engine.m_dsIn = component;
}

void SetDirectSoundOutput(CSynth& engine, CInstStreamDirectSoundOut* component) {
    StreamLockGuard streamLock;
    engine.m_dsOut = component;
}

void ClearDirectSoundInput(CSynth& engine, CInstStreamDirectSoundIn* component) {
    StreamLockGuard streamLock;
    // A component that has already been replaced leaves its successor in place.
    if (engine.m_dsIn == component) engine.m_dsIn = nullptr;
}

void ClearDirectSoundOutput(CSynth& engine, CInstStreamDirectSoundOut* component) {
    StreamLockGuard streamLock;
    if (engine.m_dsOut == component) engine.m_dsOut = nullptr;
}

bool IsDirectSoundDeviceSelected(const CSynth& engine) {
    // An output component decides alone; the input's selection counts only when there is no
    // output.
    if (engine.m_dsOut != nullptr) return engine.m_dsOut->GetSelectedIndex() >= 0;
    if (engine.m_dsIn != nullptr) return engine.m_dsIn->GetSelectedIndex() >= 0;
    return false;
}

int32_t GetDirectSoundInIndex(const CSynth& engine) {
    return engine.m_dsIn != nullptr ? engine.m_dsIn->GetSelectedIndex() : -1;
}

int32_t GetDirectSoundOutIndex(const CSynth& engine) {
    return engine.m_dsOut != nullptr ? engine.m_dsOut->GetSelectedIndex() : -1;
}

bool IsDirectSoundOutputActive(const CSynth& engine) {
    return engine.m_vstOutput == nullptr && engine.m_dsOut != nullptr && IsDirectSoundStreaming();
}

// The stream opens under the stream lock; its messages wait until the lock
// is let go.
void StartDirectSound(CSynth& engine) {
    if (!DirectSoundMayStart() || (engine.m_dsIn == nullptr && engine.m_dsOut == nullptr)) return;
    ClearStreamCrashRecord();
    engine.m_deviceError.Empty();
    const int32_t state = AudioDeviceState.load();
    if (state == kAudioDeviceStopped) engine.RegenerateStreams(true);
    // Passing true clears the ASIO selections, so that the two kinds of device are not both left
    // selected.
    if (state == kAudioDeviceAsio) StopAsio(engine, true);
    if (state == kAudioDeviceDirectSound) {
        // With false, StopDirectSound calls this method again by itself once the state is stopped.
        // If that inner call opened the stream there is nothing left to do, and the next line
        // returns.
        StopDirectSound(engine, false);
        if (AudioDeviceState.load() != kAudioDeviceStopped) return;
    }
    {
        StreamLockGuard streamLock;
        if (AudioDeviceState.load() == kAudioDeviceStopped) {
            // One selected side is enough to open the stream.
            const bool chosen = GetDirectSoundInIndex(engine) >= 0 || GetDirectSoundOutIndex(engine) >= 0;
            // A missing component gives -1, which DirectSoundOpen replaces by the default device.
            // A stream chosen for its output alone can therefore open a default capture device
            // too.
            const int32_t input = engine.m_dsIn != nullptr ? engine.m_dsIn->GetSelectedDeviceId() : -1;
            const int32_t output = engine.m_dsOut != nullptr ? engine.m_dsOut->GetSelectedDeviceId() : -1;
            if (chosen) {
                // The owner must be known before the open, because the timer thread may deliver
                // blocks as soon as the stream starts.
                SetDirectSoundOwner(&engine);
                if (DirectSoundOpen(input, output, engine.m_sampleRate))
                    AudioDeviceState.store(kAudioDeviceDirectSound);
            }
        }
        TellDirectSoundSelected(engine);
        // The scheduler is told that audio runs only when an output is selected; a stream opened
        // for an input alone does not count.
        if (IsDirectSoundStreaming() && GetDirectSoundOutIndex(engine) >= 0)
            engine.GetScheduler()->SetAudioRunning(true);
    }
    ShowDirectSoundErrors();
}

// The state is marked under the lock; the timer thread is stopped and the
// rings drained and freed without it (a block in flight only ever tries the
// lock), and the lock is taken again for the selectors.
void StopDirectSound(CSynth& engine, bool tellSelectors) {
    if (!DirectSoundMayStop() || !IsDirectSoundStreaming()) return;
    {
        StreamLockGuard streamLock;
        // Set before the stream is stopped, so that a block which still gets the lock during the
        // draining sees the change and stays silent.
        AudioDeviceState.store(kAudioDeviceStopped);
        engine.GetScheduler()->SetAudioRunning(false);
    }
    DirectSoundStop();
    if (tellSelectors) {
        StreamLockGuard streamLock;
        if (engine.m_dsOut != nullptr) engine.m_dsOut->ClearSelection();
        if (engine.m_dsIn != nullptr) engine.m_dsIn->ClearSelection();
    } else {
        // This is the restart: the selections are kept and the stream opens again, with the
        // engine's present rate. SetSampleRate relies on it. The stream lock is not held at this
        // point, since StartDirectSound takes it itself.
        StartDirectSound(engine);
    }
    StreamLockGuard streamLock;
    TellDirectSoundSelected(engine);
}

void ReleaseDirectSoundDevice(CSynth& engine) {
    // An engine that does not own the device changes nothing. Unlike StopDirectSound, this path
    // asks for no run mode, leaves the selections alone and starts nothing again.
    if (GetDirectSoundOwnerSynth() != &engine) return;
    {
        StreamLockGuard streamLock;
        // The state may belong to ASIO by now, and then it must not be touched.
        if (IsDirectSoundStreaming()) AudioDeviceState.store(kAudioDeviceStopped);
    }
    DirectSoundReleaseSynth(&engine);
}

void DirectSoundBlock(CSynth& engine, int16_t* input, int16_t* output, int32_t frames) {
    DeviceBlockLog& log = GetDirectSoundBlockLog();
    const int64_t block = log.NextBlock();
    const auto started = std::chrono::steady_clock::now();
    int32_t rate = 0;
    {
        StreamTryLockGuard streamLock;
        // The lock is tried once and not waited for. The zeroing matters: input and output can
        // share one buffer, which would otherwise play the captured sound back.
        if (!streamLock.OwnsLock()) {
            Silence(output, frames);
            log.NoteSkipped(block);
            return;
        }
        if (!IsDirectSoundStreaming()) {
            Silence(output, frames);
            return;
        }
        // Copied under the lock for the load figure, which is worked out after the lock is
        // released.
        rate = engine.m_sampleRate;
        // The input and output share one buffer: the input is taken first.
        if (input != nullptr) DirectSoundInputBlock(engine, input, frames);
        if (output != nullptr) DirectSoundOutputBlock(engine, output, frames);
    }
    const double busy = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Blocks without an output do not count towards the load.
    if (rate > 0 && output != nullptr) engine.m_cpuLoad.Update(busy, frames / static_cast<double>(rate));
}

void DirectSoundInputBlock(CSynth& engine, const int16_t* samples, int32_t frames) {
    CInstStreamDirectSoundIn* input = engine.m_dsIn;
    // A capture device that was opened only as the default, with no input selected, is ignored
    // here.
    if (input == nullptr || !IsDirectSoundStreaming() || input->GetSelectedIndex() < 0) return;
    input->SetInputBlock(samples, frames);
}

void DirectSoundOutputBlock(CSynth& engine, int16_t* samples, int32_t frames) {
    CInstStreamDirectSoundOut* output = engine.m_dsOut;
    // This return comes before OnBlockStart, so a muted block tells neither the buffered inputs
    // nor the end points.
    if (engine.m_audioSuspended != 0 || output == nullptr || output->GetSelectedIndex() < 0) {
        Silence(samples, frames);
        return;
    }
    if (engine.m_bufferedInputs.HasEntries())
        engine.m_bufferedInputs.ForEach([frames](IBufferedInput* buffered) { buffered->OnBlockStart(frames); });
    const bool rendered = RenderDirectSoundBlock(engine, samples, frames);
    // The engine can become suspended while the block is being rendered, so the flag is tested
    // again and the finished block is thrown away.
    if (!rendered || engine.m_audioSuspended != 0) Silence(samples, frames);
    // The end points are told even if the program was not ready, which keeps the call paired with
    // OnBlockStart above.
    if (engine.m_streamEndPoints.HasEntries())
        engine.m_streamEndPoints.ForEach([frames](IStreamEndPoint* endPoint) { endPoint->OnBlockDone(frames); });
}

// The engine's side of the audio devices: which device streams, the ASIO
// components that the device's blocks feed and render, starting and stopping
// the device, its blocks and the figures it imposes. The process-wide values
// are written under the global stream lock; the device thread reads them
// once it holds the lock. The operations take the engine they act for.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class CInst;
class CInstStreamAsioIn;
class CInstStreamAsioOut;
class CInstStreamDirectSoundIn;
class CInstStreamDirectSoundOut;
class CSynth;
class IAudioOutputProcessing;

constexpr int32_t kAudioDeviceStopped = 0;
constexpr int32_t kAudioDeviceDirectSound = 1;
constexpr int32_t kAudioDeviceAsio = 2;

extern std::atomic<int32_t> AudioDeviceState;
extern std::atomic<CInstStreamAsioIn*> CurrentAsioInput;
extern std::atomic<CInstStreamAsioOut*> CurrentAsioOutput;

// The components register themselves, under the stream lock.
void SetAsioInput(CSynth& engine, CInstStreamAsioIn* component);
void SetAsioOutput(CSynth& engine, CInstStreamAsioOut* component);
// Clears the engine's reference and the current component when they are this one.
void ClearAsioInput(CSynth& engine, CInstStreamAsioIn* component);
void ClearAsioOutput(CSynth& engine, CInstStreamAsioOut* component);

bool IsAsioDeviceSelected(const CSynth& engine);
int32_t GetAsioDeviceIndex(const CSynth& engine);
// Whether the ASIO output is the engine's active output.
bool IsAsioOutputActive(const CSynth& engine);
// CSynth::IsAudioActive with the device index while ASIO streams.
bool IsAudioActive(const CSynth& engine, int32_t* deviceIndex);
// The driver's buffer figures while ASIO streams, else 0.
int32_t GetAsioBufferSize(const CSynth& engine);
int32_t GetAsioMinBufferSize(const CSynth& engine);
int32_t GetAsioMaxBufferSize(const CSynth& engine);
int32_t GetAsioBufferGranularity(const CSynth& engine);

void StartAsio(CSynth& engine, bool preferInput);
void StopAsio(CSynth& engine, bool tellSelectors);
// One device block, on the driver's thread.
void AsioBufferSwitch(CSynth& engine, float* const* inputs, float** outputs, int32_t frames, int32_t inputCount,
                      int32_t outputCount);
// Under the stream lock: the scheduler renders one device block through the
// ASIO output and leaves it in the driver's outputs; silence while the engine
// is muted or the output's program is not ready.
void RenderAsioBlock(CSynth& engine, float** outputs, int32_t frames, int32_t channels);
// The output channel count of the device block being rendered.
int32_t GetAsioRenderChannels();
void NotifyAudioDevicesChanged(CSynth& engine);
// Applies the running device's rate (44100 when none is known).
bool SyncSampleRate(CSynth& engine, bool force);
// The engine goes: the device it owns is closed before anything it renders.
void ReleaseAsioDevice(CSynth& engine);
// Both devices hold their blocks during a change bracket.
void PauseAudioDevices();
void ResumeAudioDevices();
// The engine whose window last took the focus owns the devices.
void SetAudioDeviceOwner(CSynth* engine);
// The device output that streams for the engine (ASIO before the looping
// ring), as processing and as component; null when none does.
IAudioOutputProcessing* GetActiveDeviceOutputProcessing(const CSynth& engine);
CInst* GetActiveDeviceOutput(const CSynth& engine);
// A crash in generated stream code: the devices stop, telling their components.
void StopDevicesAfterCrash(CSynth& engine);
// The output components show the report.
void TellDevicesOfCrash(CSynth& engine);

// Every device block gets an index; the blocks that found the stream lock
// busy (and played silence) are counted and their first indexes kept.
class DeviceBlockLog {
public:
    static constexpr size_t kKeptIndexes = 65536;

    int64_t NextBlock() { return m_blocks.fetch_add(1, std::memory_order_relaxed); }
    void NoteSkipped(int64_t block) {
        const size_t slot = m_skipped.fetch_add(1, std::memory_order_relaxed);
        if (slot < kKeptIndexes) m_indexes[slot].store(block, std::memory_order_relaxed);
    }
    int64_t GetBlockCount() const { return m_blocks.load(); }
    size_t GetSkippedCount() const { return m_skipped.load(); }
    // The kept indexes, at most kKeptIndexes.
    int64_t GetSkipped(size_t slot) const { return m_indexes[slot].load(std::memory_order_relaxed); }
    void Reset() {
        m_blocks = 0;
        m_skipped = 0;
    }

private:
    std::atomic<int64_t> m_blocks{0};
    std::atomic<size_t> m_skipped{0};
    std::array<std::atomic<int64_t>, kKeptIndexes> m_indexes{};
};

DeviceBlockLog& GetAsioBlockLog();

// The looping-ring device. The components register under the stream lock,
// and the device blocks read them only inside their locked section.
void SetDirectSoundInput(CSynth& engine, CInstStreamDirectSoundIn* component);
void SetDirectSoundOutput(CSynth& engine, CInstStreamDirectSoundOut* component);
void ClearDirectSoundInput(CSynth& engine, CInstStreamDirectSoundIn* component);
void ClearDirectSoundOutput(CSynth& engine, CInstStreamDirectSoundOut* component);
bool IsDirectSoundDeviceSelected(const CSynth& engine);
int32_t GetDirectSoundInIndex(const CSynth& engine);
int32_t GetDirectSoundOutIndex(const CSynth& engine);
// Whether the device's output is the engine's active output.
bool IsDirectSoundOutputActive(const CSynth& engine);
void StartDirectSound(CSynth& engine);
void StopDirectSound(CSynth& engine, bool tellSelectors);
// One device block on the timer thread: a single try of the stream lock for
// the input hand-over, the render and the conversion. A busy lock gives
// silence and an untouched engine; the block is logged as skipped.
void DirectSoundBlock(CSynth& engine, int16_t* input, int16_t* output, int32_t frames);
// Inside the block's locked section.
void DirectSoundInputBlock(CSynth& engine, const int16_t* samples, int32_t frames);
void DirectSoundOutputBlock(CSynth& engine, int16_t* samples, int32_t frames);
DeviceBlockLog& GetDirectSoundBlockLog();
// The engine goes: the stream it owns stops (its timer thread joined) before
// anything it renders goes.
void ReleaseDirectSoundDevice(CSynth& engine);

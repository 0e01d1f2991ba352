// A driver behind the audio driver interface that needs no hardware: blocks
// run when a test asks (RunBlocks) or on the driver's own thread after Start,
// with input signals given in advance and the outputs captured as floats.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioDriver.h"
#include "platform/win/OwnedThread.h"

class FakeAudioDriver : public IAudioDriver {
public:
    // The step at which the driver answers with a failure.
    enum class FailStep { None,
                          Init,
                          GetChannels,
                          GetBufferSize,
                          GetSampleRate,
                          CreateBuffers,
                          GetChannelInfo,
                          Start };

    struct Config {
        int32_t inputs = 2;
        int32_t outputs = 2;
        int32_t frames = 256;
        double sampleRate = 44100.0;
        int32_t sampleType = AudioSampleType::kFloat32LSB;
        FailStep failAt = FailStep::None;
        // After Start, blocks run on the driver's thread: paced at the sample
        // rate when realTime is set, else back to back.
        bool threaded = false;
        bool realTime = false;
        // The thread waits for Release before its first block. A render from
        // a schematic releases it once the engine's programs are in place:
        // the device starts before they are rebuilt for its channels, and
        // blocks back to back would otherwise run on the old ones.
        bool held = false;
        // The thread stops producing after this many blocks (0: no limit).
        int64_t blockLimit = 0;
        // Frames of output captured per channel, allocated before the start.
        int64_t captureFrames = 0;
        // Looped input per channel (floats, converted to the sample type).
        std::vector<std::vector<float>> inputSignals;
        // Called before each block with the block's first frame and its
        // length, on the thread that runs it: a render feeds its MIDI here.
        std::function<void(int64_t firstFrame, int32_t frames)> beforeBlock;
    };

    explicit FakeAudioDriver(Config config);
    ~FakeAudioDriver() override;
    FakeAudioDriver(const FakeAudioDriver&) = delete;
    FakeAudioDriver& operator=(const FakeAudioDriver&) = delete;

    // The configuration the next created fake driver takes.
    static void SetNextConfig(const Config& config);
    static Config GetNextConfig();
    static std::unique_ptr<IAudioDriver> Create(std::string& problem);
    // The fake driver that lives now, if any.
    static FakeAudioDriver* Current();

    bool Init(void* window) override;
    std::string GetDriverName() override { return "Fake Driver"; }
    std::string GetErrorMessage() override;
    int32_t Start() override;
    int32_t Stop() override;
    int32_t GetChannels(int32_t* inputs, int32_t* outputs) override;
    int32_t GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override;
    int32_t GetSampleRate(double* rate) override;
    int32_t SetSampleRate(double rate) override;
    int32_t GetChannelInfo(AudioChannelInfo* info) override;
    int32_t CreateBuffers(AudioBufferInfo* infos, int32_t count, int32_t frames,
                          const AudioDriverCallbacks* callbacks) override;
    int32_t DisposeBuffers() override;
    int32_t ControlPanel() override;
    int32_t OutputReady() override;
    bool HasShutDown() override { return m_shutDown.load(); }

    // Runs blocks on the calling thread (the driver must not be started).
    void RunBlocks(int64_t count);
    // Calls the message callback as a driver does from its own thread.
    intptr_t SendMessage(int32_t selector, int32_t value);
    // As if the driver's server went away: the thread stops producing.
    void SimulateShutdown();

    void* GetInitWindow() const { return m_window; }
    int32_t GetBufferRecordCount() const { return m_recordCount; }
    int64_t GetBlocksRun() const { return m_blocksRun.load(); }
    bool IsRunning() const { return m_running.load(); }
    // The raw bytes of one buffer half of record `record`.
    uint8_t* GetBuffer(int32_t record, int32_t half) const;
    // Captured output of one channel, as floats, up to the frames captured.
    std::vector<float> GetCapture(int32_t channel) const;
    int64_t GetCapturedFrames() const { return m_captured.load(); }
    // Whether the thread has run all its blocks.
    bool HasFinished() const { return m_finished.load(); }
    // Lets a held thread run its blocks.
    void Release() { m_released = true; }

private:
    void RunOneBlock();
    void FillInputs(int32_t half);
    void CaptureOutputs(int32_t half);
    void ThreadMain();

    Config m_config;
    void* m_window = nullptr;
    double m_rate;
    AudioDriverCallbacks m_callbacks{};
    bool m_buffersCreated = false;
    int32_t m_recordCount = 0;
    std::vector<AudioBufferInfo> m_records;
    std::vector<std::vector<uint8_t>> m_storage;
    std::vector<std::vector<float>> m_capture;
    int32_t m_half = 0;
    int64_t m_inputPosition = 0;
    std::atomic<int64_t> m_blocksRun{0};
    std::atomic<int64_t> m_captured{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopThread{false};
    std::atomic<bool> m_shutDown{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_released{false};
    OwnedThread m_thread;
    std::string m_error;
};

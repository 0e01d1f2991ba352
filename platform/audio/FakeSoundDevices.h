// Sound devices that need no hardware: their cursors move with the
// millisecond clock (a ManualClock in tests), so every cursor, wrap and
// underflow happens exactly when a test moves the clock. An output records
// the frames that pass its play cursor; a capture device records a looped
// signal given in advance.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/SoundBuffers.h"

class FakeSoundDevices : public ISoundDevices {
public:
    struct Device {
        std::string id;
        std::string description;
        // Output: stereo or mono and its rates; capture: channels and rates.
        SoundOutputCaps output{true, 100, 200000, true};
        SoundCaptureCaps capture{2, 7};
        // A failure code for the step, 0 when it succeeds.
        int32_t probeResult = 0;
        int32_t createResult = 0;
    };

    struct Config {
        std::vector<Device> outputs;
        std::vector<Device> captures;
        // How far the write cursor runs ahead of the play cursor.
        uint32_t writeGapFrames = 64;
        // Frames of output recorded at most (per stream; interleaved stereo).
        size_t recordFrames = 1 << 20;
        // Looped capture signal, interleaved 16-bit frames of the capture's channels.
        std::vector<int16_t> captureSignal;
        // From the nth Lock on (counted from 1), Lock answers this code.
        int32_t lockFailure = 0;
        int64_t failLockFrom = 0;
    };

    explicit FakeSoundDevices(Config config);

    std::vector<SoundDeviceEntry> ListOutputs() override;
    std::vector<SoundDeviceEntry> ListCaptures() override;
    int32_t ProbeOutput(const std::string& id, SoundOutputCaps* caps) override;
    int32_t ProbeCapture(const std::string& id, SoundCaptureCaps* caps) override;
    int32_t CreateOutput(const std::string& id, uint32_t rate, int32_t channels, uint32_t ringBytes,
                         std::unique_ptr<ISoundOutputBuffer>* buffer) override;
    int32_t CreateCapture(const std::string& id, uint32_t rate, int32_t channels, uint32_t ringBytes,
                          std::unique_ptr<ISoundCaptureBuffer>* buffer) override;

    // Everything that passed the play cursor of the outputs made so far.
    std::vector<int16_t> GetRecorded() const;
    void ClearRecorded();
    // The id the last output (capture) was created on.
    std::string GetLastOutputId() const;
    std::string GetLastCaptureId() const;
    int32_t GetLiveOutputs() const { return m_liveOutputs.load(); }
    int32_t GetLiveCaptures() const { return m_liveCaptures.load(); }
    // Counts a Lock; answers the failure code when it is due.
    int32_t CountLock();

    // For the buffers.
    void Record(const int16_t* samples, size_t count);
    const Config& GetConfig() const { return m_config; }
    std::atomic<int32_t> m_liveOutputs{0};
    std::atomic<int32_t> m_liveCaptures{0};

private:
    const Device* Find(const std::vector<Device>& devices, const std::string& id) const;

    Config m_config;
    mutable std::mutex m_lock;
    std::vector<int16_t> m_recorded;
    std::string m_lastOutput;
    std::string m_lastCapture;
    std::atomic<int64_t> m_locks{0};
};

// Plays WAV files for scripts: once in the background, looped, or while the
// caller waits; a new sound or a stop ends the one playing. Playback runs on
// the player's own thread, which it owns and joins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Where the samples go: interleaved float frames.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    // False when no device can be had.
    virtual bool Open(uint32_t sampleRate, int channels) = 0;
    // Paced by the device; false when it failed.
    virtual bool Write(const float* frames, size_t count) = 0;
    virtual void Close() = 0;
};

// ALSA's default PCM device, libasound opened on first use.
std::unique_ptr<SoundSink> MakeAlsaSoundSink();

class SoundPlayer {
public:
    enum class Mode { Sync,
                      Async,
                      Loop };

    static SoundPlayer& Instance();
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Tests hand in their own sinks; null goes back to ALSA.
    void SetSinkFactory(std::function<std::unique_ptr<SoundSink>()> factory);

    // Stops what plays, then starts the file. False when it cannot be read.
    // Without a device nothing is heard: said once in the log, and true.
    bool Play(const std::string& path, Mode mode);
    // Sync plays: waits until the sound ends or Stop is called.
    void WaitUntilDone();
    void Stop();
    // Asks the playing sound to end without waiting for it (any thread).
    void RequestStop();
    bool IsPlaying() const;

private:
    void Run(std::shared_ptr<struct SoundJob> job);

    std::function<std::unique_ptr<SoundSink>()> m_factory;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::thread m_thread;
    std::shared_ptr<struct SoundJob> m_job;
    std::atomic<bool> m_saidNoDevice{false};
};

/*
 * Plays a WAV file on a thread of its own through a SoundSink, by default ALSA bound at run time.
 * Play stops the previous job, loads the file on the caller's thread and starts Run, which feeds
 * interleaved blocks to the sink until the data ends or the stop flag is set. Player and thread
 * share the SoundJob; m_mutex guards the current job, the thread, the factory and the finished
 * flag. Stop joins only after releasing that mutex, because Run needs it to finish.
 */
#include "platform/audio/SoundPlayer.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "platform/audio/WavFile.h"
#include "platform/win/Diagnostics.h"

struct SoundJob {
    WavAudio audio;
    bool loop = false;
    // Atomic because Run polls it between blocks without the mutex.
    std::atomic<bool> stop{false};
    bool finished = false;  // under the player's mutex
};

namespace {

// The few ALSA calls playback needs, resolved from libasound.so.2.
struct Alsa {
    // Signatures are written by hand, with void* for the PCM handle, so they must match
    // libasound's own.
    int (*open)(void**, const char*, int, int) = nullptr;
    int (*setParams)(void*, int, int, unsigned, unsigned, int, unsigned) = nullptr;
    long (*writei)(void*, const void*, unsigned long) = nullptr;
    int (*recover)(void*, int, int) = nullptr;
    int (*drain)(void*) = nullptr;
    int (*close)(void*) = nullptr;
    bool loaded = false;
};

const Alsa& LoadAlsa() {
    // Initialized once, even with several threads; a failed load is also kept for the rest of the
    // process. The library stays open because the pointers remain in use.
    static const Alsa alsa = [] {
        Alsa a;
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return a;
        }
        a.open = reinterpret_cast<decltype(a.open)>(dlsym(library, "snd_pcm_open"));
        a.setParams = reinterpret_cast<decltype(a.setParams)>(dlsym(library, "snd_pcm_set_params"));
        a.writei = reinterpret_cast<decltype(a.writei)>(dlsym(library, "snd_pcm_writei"));
        a.recover = reinterpret_cast<decltype(a.recover)>(dlsym(library, "snd_pcm_recover"));
        a.drain = reinterpret_cast<decltype(a.drain)>(dlsym(library, "snd_pcm_drain"));
        a.close = reinterpret_cast<decltype(a.close)>(dlsym(library, "snd_pcm_close"));
        a.loaded = a.open && a.setParams && a.writei && a.recover && a.drain && a.close;
        return a;
    }();
    return alsa;
}

class AlsaSink : public SoundSink {
public:
    ~AlsaSink() override { Close(); }
    bool Open(uint32_t sampleRate, int channels) override {
        const Alsa& alsa = LoadAlsa();
        if (!alsa.loaded) {
            return false;
        }
        // ALSA's enum values, spelled out because its header is not included.
        constexpr int kPlayback = 0;
        constexpr int kFloatLittleEndian = 14;
        constexpr int kInterleaved = 3;
        if (alsa.open(&m_pcm, "default", kPlayback, 0) < 0) {
            m_pcm = nullptr;
            return false;
        }
        m_channels = channels;
        // The last two arguments allow software resampling and ask for a latency of 100000
        // microseconds, 0.1 s.
        if (alsa.setParams(m_pcm, kFloatLittleEndian, kInterleaved, static_cast<unsigned>(channels), sampleRate, 1,
                           100000) < 0) {
            Close();
            return false;
        }
        return true;
    }
    bool Write(const float* frames, size_t count) override {
        const Alsa& alsa = LoadAlsa();
        while (count > 0 && m_pcm != nullptr) {
            long written = alsa.writei(m_pcm, frames, count);
            if (written < 0) {
                // Recovers from an underrun or a suspend, after which the same frames are offered
                // again.
                if (alsa.recover(m_pcm, static_cast<int>(written), 1) < 0) {
                    return false;
                }
                continue;
            }
            // A write may take only part of the block. If 300 of 1024 stereo frames are taken, the
            // pointer moves by 600 floats and 724 frames remain.
            frames += static_cast<size_t>(written) * static_cast<size_t>(m_channels);
            count -= static_cast<size_t>(written);
        }
        return m_pcm != nullptr;
    }
    void Close() override {
        if (m_pcm != nullptr) {
            const Alsa& alsa = LoadAlsa();
            // Lets queued frames play out before closing, so a stopped job also waits for them
            // here.
            alsa.drain(m_pcm);
            alsa.close(m_pcm);
            m_pcm = nullptr;
        }
    }

private:
    void* m_pcm = nullptr;
    int m_channels = 1;
};

// Also the interval at which Run looks at the stop flag: about 21 ms of sound at 48000 Hz.
constexpr size_t kBlockFrames = 1024;

}  // namespace

std::unique_ptr<SoundSink> MakeAlsaSoundSink() { return std::make_unique<AlsaSink>(); }

SoundPlayer& SoundPlayer::Instance() {
    static SoundPlayer player;
    return player;
}

SoundPlayer::SoundPlayer() = default;

SoundPlayer::~SoundPlayer() { Stop(); }

void SoundPlayer::SetSinkFactory(std::function<std::unique_ptr<SoundSink>()> factory) {
    Stop();
    std::lock_guard lock(m_mutex);
    m_factory = std::move(factory);
}

bool SoundPlayer::Play(const std::string& path, Mode mode) {
    // Comes before reading, so the earlier sound ends even if the new file cannot be read.
    Stop();
    auto job = std::make_shared<SoundJob>();
    try {
        job->audio = ReadWavFile(path);
    } catch (const std::exception&) {
        return false;
    }
    // An empty file counts as played: no job or thread is started.
    if (job->audio.FrameCount() == 0) {
        return true;
    }
    job->loop = mode == Mode::Loop;
    std::lock_guard lock(m_mutex);
    m_job = job;
    // The captured pointer keeps the job alive after Stop clears m_job. Run waits at its first
    // lock until this function returns.
    m_thread = std::thread([this, job] { Run(job); });
    return true;
}

void SoundPlayer::Run(std::shared_ptr<SoundJob> job) {
    std::unique_ptr<SoundSink> sink;
    {
        std::lock_guard lock(m_mutex);
        // The factory runs under the mutex, so it must not call back into the player.
        sink = m_factory ? m_factory() : MakeAlsaSoundSink();
    }
    const WavAudio& audio = job->audio;
    const int channels = static_cast<int>(audio.channels.size());
    if (sink == nullptr || !sink->Open(audio.sampleRate, channels)) {
        if (!m_saidNoDevice.exchange(true)) {
            OutputDebugStringA("Sounds cannot be played: no sound device could be opened\n");
        }
    } else {
        std::vector<float> block;
        const size_t frames = audio.FrameCount();
        do {
            // The last block may be short: 2500 frames go out as 1024, 1024 and 452.
            for (size_t first = 0; first < frames && !job->stop; first += kBlockFrames) {
                const size_t count = std::min(kBlockFrames, frames - first);
                block.resize(count * static_cast<size_t>(channels));
                for (size_t i = 0; i < count; ++i) {
                    for (int c = 0; c < channels; ++c) {
                        block[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                            audio.channels[static_cast<size_t>(c)][first + i];
                    }
                }
                if (!sink->Write(block.data(), count)) {
                    // Ends both loops, so a looping sound does not go on with a failed sink.
                    job->stop = true;
                }
            }
        } while (job->loop && !job->stop);
        sink->Close();
    }
    std::lock_guard lock(m_mutex);
    // Reached also when no device opened, so that WaitUntilDone does not hang.
    job->finished = true;
    m_done.notify_all();
}

void SoundPlayer::WaitUntilDone() {
    std::unique_lock lock(m_mutex);
    // A reference of its own, since Stop may clear m_job during the wait. A looping job finishes
    // only after a stop or a failed write.
    const std::shared_ptr<SoundJob> job = m_job;
    if (job != nullptr) {
        m_done.wait(lock, [&] { return job->finished; });
    }
}

void SoundPlayer::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        if (m_job != nullptr) {
            m_job->stop = true;
        }
        // Moved out under the lock, so that of two concurrent callers only one gets the thread to
        // join.
        thread = std::move(m_thread);
        m_job = nullptr;
    }
    if (thread.joinable()) {
        thread.join();
    }
}

void SoundPlayer::RequestStop() {
    std::lock_guard lock(m_mutex);
    // Returns without joining and leaves m_job set, so WaitUntilDone can still wait for the end.
    if (m_job != nullptr) {
        m_job->stop = true;
    }
}

bool SoundPlayer::IsPlaying() const {
    std::lock_guard lock(m_mutex);
    return m_job != nullptr && !m_job->finished;
}

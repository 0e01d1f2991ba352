// A video file played through libvlc into images. libvlc's decoder threads
// write into two 32-bit frame buffers; a frame that reaches the front buffer
// is announced by a posted event and taken over on the GUI thread. The size
// comes from a probe on a worker thread that the component owns; the open
// goes on when its result arrives.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/x86only/vision/OpenCVBase.h"
#include "engine/SyncEvent.h"
#include "platform/win/OwnedThread.h"

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_event_t;

// A lock that one thread may take and another release, as libvlc's lock and
// unlock callbacks may run on different threads.
class HandOverLock {
public:
    void lock() {
        std::unique_lock guard(m_mutex);
        m_free.wait(guard, [this] { return !m_held; });
        m_held = true;
    }
    void unlock() {
        {
            std::lock_guard guard(m_mutex);
            m_held = false;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_held = false;
};

// Decoder threads write here. The lock is held from the lock callback to the
// unlock callback, so a frame is never copied while it is written.
struct VideoFrameBuffers {
    VideoFrameBuffers(int frameWidth, int frameHeight, class CInstVlcVideoStreamIn* component);

    int width;
    int height;
    std::vector<uint8_t> front;
    std::vector<uint8_t> back;
    HandOverLock mutex;
    class CInstVlcVideoStreamIn* owner;
    bool writingFront = false;  // under the mutex
};

// The video size of a location, found on a thread of its own: a short-lived
// libvlc instance plays the media until its video output starts, or an error
// or the end comes, bounded by 30 s; waiting is on a condition variable.
class VideoSizeProbe {
public:
    static constexpr int kBoundSeconds = 30;
    // The largest frame lent while probing (256 MiB of four-byte pixels).
    static constexpr uint64_t kMaxProbePixels = uint64_t{8192} * 8192;

    VideoSizeProbe() = default;
    ~VideoSizeProbe() { Cancel(); }
    VideoSizeProbe(const VideoSizeProbe&) = delete;
    VideoSizeProbe& operator=(const VideoSizeProbe&) = delete;

    // Starts probing; done(width, height) runs on the worker when it ends
    // (0 x 0 when it failed or was cancelled).
    void Start(const std::string& location, std::function<void(int, int)> done);
    // The bound of later starts (tests).
    void SetBound(std::chrono::milliseconds bound) { m_bound = bound; }
    // Ends a pending probe and joins its thread.
    void Cancel();
    bool IsRunning() const { return m_thread.IsStarted(); }

    // libvlc's format and lock callbacks of the probe (decoder threads).
    static unsigned FormatSetup(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                                unsigned* lines);
    static void* LendFrame(void* opaque, void** planes);
    size_t LentBytes() const { return m_frame.size(); }

private:
    void Run(std::string location, std::function<void(int, int)> done);
    static void OnPlayerEvent(const libvlc_event_t* event, void* data);

    OwnedThread m_thread;
    std::vector<uint8_t> m_frame;  // the worker's, lent to the video output
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::milliseconds m_bound{std::chrono::seconds(kBoundSeconds)};
    bool m_cancelled = false;
    bool m_ended = false;
    bool m_videoOut = false;
    int m_width = 0;
    int m_height = 0;
};

class CInstVlcVideoStreamIn : public CSyncInst, public IImageProducer {
public:
    static constexpr int kMaxWidth = 1600;
    static constexpr int kMaxHeight = 1200;
    static constexpr int kMaxProbedSide = 16384;

    enum Input { kLocation,
                 kUnused1,
                 kUnused2,
                 kOpen,
                 kNextFrame,
                 kPause,
                 kStop,
                 kStepMode,
                 kStep,
                 kMute };
    enum Output { kImage,
                  kState,
                  kPosition };
    enum EventCode { kFrameEvent,
                     kProbeEvent,
                     kStateEvent };

    CInstVlcVideoStreamIn(int16_t typeId, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y);
    // Inline: the placeholder of the 64-bit plug-in has a destructor of the same name.
    ~CInstVlcVideoStreamIn() override { Close(); }

    CString GetTitle() override;
    CString GetHelpText() override;
    int GetDeviceCategory() override { return 8; }
    bool TriggerOnLink(int) override { return false; }
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    CvImage* R2L_GetCvImage(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

    // The buffer size for a video size: one factor for both sides, so that
    // it fits kMaxWidth x kMaxHeight; each side at least 1.
    static void ScaledSize(int width, int height, int& bufferWidth, int& bufferHeight);
    // Whether probed sizes may be used at all.
    static bool IsAcceptedProbeSize(int width, int height);

    // libvlc's video callbacks (decoder threads).
    static void* VideoLock(void* opaque, void** planes);
    static void VideoUnlock(void* opaque, void* picture, void* const* planes);

    int32_t GetState() const { return m_state; }
    float GetPosition() const { return m_position; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool HasPlayer() const { return m_player != nullptr; }
    bool IsProbing() const { return m_probe.IsRunning(); }
    int GetProbeCount() const { return m_probeCount; }
    VideoFrameBuffers* GetBuffers() const { return m_buffers.get(); }
    bool IsStepRequested() const { return m_stepRequested.load(); }
    VideoSizeProbe& Probe() { return m_probe; }

private:
    void Close();
    void Open(const std::string& location);
    void ContinueOpen(int width, int height);
    void DeletePlayer();
    bool SetupBuffers();
    void StopPlaying();
    void UpdateOutputs();
    void UpdateStateAndPosition();
    void UpdateState();
    bool PlayerIs(int vlcState) const;
    static void OnPlayerEvent(const libvlc_event_t* event, void* data);

    std::unique_ptr<VideoFrameBuffers> m_buffers;
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
    std::unique_ptr<CvImage> m_image;
    libvlc_instance_t* m_instance = nullptr;
    libvlc_media_player_t* m_player = nullptr;
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_stepMode{false};
    std::atomic<bool> m_stepRequested{false};
    bool m_mute = false;
    int m_width = 0;
    int m_height = 0;
    std::string m_lastLocation;
    std::string m_pendingLocation;
    int32_t m_state = 0;
    float m_position = 0.0f;
    int m_probeCount = 0;
    // The probe's result, written by its worker before it posts.
    std::atomic<int> m_probedWidth{0};
    std::atomic<int> m_probedHeight{0};
    std::atomic<intptr_t> m_probeGeneration{0};
    VideoSizeProbe m_probe;
};

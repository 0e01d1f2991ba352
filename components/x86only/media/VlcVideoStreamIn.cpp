/*
 * Plays a video through libvlc and turns its frames into an image and a bitmap. A location of
 * unknown size first goes to a worker thread, which starts a muted player just to learn the size
 * and posts it back; only then is the real player built, with buffers scaled to fit. Decoder
 * threads fill a front or a back buffer under a shared lock, and a front frame is announced by an
 * event that the component copies out in OnSyncEvent. The player must be stopped before its
 * buffers go, as its callbacks hold a raw pointer to them.
 */
#include "components/x86only/media/VlcVideoStreamIn.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "components/x86only/media/VlcLibrary.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/vision/ImageBitmaps.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/StringTable.h"

// Both buffers hold four bytes per pixel, so 1600 x 1200 takes 7,680,000 bytes each, and start
// zeroed. The size of back is read from front, which works because the struct declares front
// first.
VideoFrameBuffers::VideoFrameBuffers(int frameWidth, int frameHeight, CInstVlcVideoStreamIn* component)
    : width(frameWidth),
      height(frameHeight),
      front(static_cast<size_t>(frameWidth) * static_cast<size_t>(frameHeight) * 4),
      back(front.size()),
      owner(component) {}

// ---- size probe

void VideoSizeProbe::Start(const std::string& location, std::function<void(int, int)> done) {
    // Joins an earlier worker first, so that no old Run still touches the flags reset below. A
    // leftover m_cancelled would end the new wait at once.
    Cancel();
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = false;
        m_ended = false;
        m_videoOut = false;
        m_width = 0;
        m_height = 0;
    }
    m_thread.Start([this, location, done = std::move(done)]() mutable { Run(location, std::move(done)); });
}

// Wakes the wait in Run through m_cancelled, then blocks until Run has released its player and
// instance. It joins the worker, so the done callback, which runs on that worker, must not call
// it.
void VideoSizeProbe::Cancel() {
    if (!m_thread.IsStarted())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
    m_thread.Join();
}

TK_OUTSIDE_ENTRY unsigned VideoSizeProbe::FormatSetup(void** opaque, char* chroma, unsigned* width,
                                                      unsigned* height, unsigned* pitches, unsigned* lines) {
    auto* probe = static_cast<VideoSizeProbe*>(*opaque);
    // The decoder's padded size, libvlc's word: refused beyond the bound of
    // probed frames, else one frame is lent so that the video output starts.
    // Nothing may throw from here into libvlc's C frames.
    if (*width == 0 || *height == 0 || *width > 16384 || *height > 16384 ||
        uint64_t{*width} * *height > kMaxProbePixels) {
        OutputDebugStringA("video size probe: the frame is too large to lend\n");
        return 0;
    }
    const size_t bytes = size_t{*width} * 4 * *height;
    try {
        probe->m_frame.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        probe->m_frame = std::vector<uint8_t>();
        OutputDebugStringA("video size probe: no memory for a frame\n");
        return 0;
    }
    // RV32 has four bytes per pixel, which the pitch and the allocation above both assume. The
    // returned 1 tells libvlc that there is one picture buffer.
    std::memcpy(chroma, "RV32", 4);
    pitches[0] = *width * 4;
    lines[0] = *height;
    return 1;
}

// Every picture is decoded into the same memory, because only the size matters and the pixels are
// never read. A null picture handle is enough, as no unlock or display callback is registered.
TK_OUTSIDE_ENTRY void* VideoSizeProbe::LendFrame(void* opaque, void** planes) {
    planes[0] = static_cast<VideoSizeProbe*>(opaque)->m_frame.data();
    return nullptr;
}

// Runs on a libvlc thread. Anything but the start of the video output counts as the end, so an
// error stops the wait in Run as well. The flag changes under the lock, so the waiting worker
// cannot miss it.
TK_OUTSIDE_ENTRY void VideoSizeProbe::OnPlayerEvent(const libvlc_event_t* event, void* data) {
    auto* probe = static_cast<VideoSizeProbe*>(data);
    {
        std::lock_guard lock(probe->m_mutex);
        if (event->type == libvlc_MediaPlayerVout)
            probe->m_videoOut = true;
        else
            probe->m_ended = true;
    }
    probe->m_changed.notify_all();
}

namespace {

// The player's state changes reach the outputs without a frame, as in step
// mode or at the end.
const libvlc_event_type_t kPlayerStateEvents[] = {libvlc_MediaPlayerPlaying, libvlc_MediaPlayerPaused,
                                                  libvlc_MediaPlayerStopped, libvlc_MediaPlayerEndReached,
                                                  libvlc_MediaPlayerEncounteredError};

const libvlc_event_type_t kProbeEvents[] = {libvlc_MediaPlayerVout, libvlc_MediaPlayerEncounteredError,
                                            libvlc_MediaPlayerEndReached};

}  // namespace

// Each step depends on the one before, so a failure leaves the later pointers null and falls
// through to the releases at the end, with 0 x 0 as the result.
void VideoSizeProbe::Run(std::string location, std::function<void(int, int)> done) {
    const VlcApi* api = GetVlcApi();
    libvlc_instance_t* instance = api != nullptr ? NewVlcInstance(*api) : nullptr;
    libvlc_media_t* media = instance != nullptr ? NewVlcMedia(*api, instance, location) : nullptr;
    libvlc_media_player_t* player = media != nullptr ? api->playerNewFromMedia(media) : nullptr;
    if (player != nullptr) {
        api->videoSetCallbacks(player, LendFrame, nullptr, nullptr, this);
        api->videoSetFormatCallbacks(player, FormatSetup, nullptr);
        libvlc_event_manager_t* events = api->eventManager(player);
        for (libvlc_event_type_t type : kProbeEvents)
            api->eventAttach(events, type, OnPlayerEvent, this);
        api->setMute(player, 1);
        api->play(player);
        bool started = false;
        {
            std::unique_lock lock(m_mutex);
            // When the bound passes with no flag set, started stays false and the size stays 0 x
            // 0, the same result as a media without video.
            m_changed.wait_for(lock, m_bound, [this] { return m_cancelled || m_ended || m_videoOut; });
            started = !m_cancelled && m_videoOut;
        }
        unsigned width = 0;
        unsigned height = 0;
        if (started && api->videoGetSize(player, 0, &width, &height) == 0) {
            std::lock_guard lock(m_mutex);
            // The cap keeps the conversion from unsigned to int from turning a huge value
            // negative. Whether the size is usable is decided later by IsAcceptedProbeSize.
            m_width = static_cast<int>(std::min(width, 1u << 30));
            m_height = static_cast<int>(std::min(height, 1u << 30));
        }
        // The lock is not held here, since a handler running on a libvlc thread needs it to
        // finish. Stopping also ends the use of m_frame before a later probe resizes it.
        api->stop(player);
        for (libvlc_event_type_t type : kProbeEvents)
            api->eventDetach(events, type, OnPlayerEvent, this);
        api->playerRelease(player);
    }
    if (media != nullptr)
        api->mediaRelease(media);
    if (instance != nullptr)
        api->release(instance);
    int width = 0;
    int height = 0;
    {
        std::lock_guard lock(m_mutex);
        // A cancelled probe leaves without calling done. If the cancel comes just after this
        // check, done still runs, but before Cancel returns from its join.
        if (m_cancelled)
            return;
        width = m_width;
        height = m_height;
    }
    done(width, height);
}

// ---- component

CInstVlcVideoStreamIn::CInstVlcVideoStreamIn(int16_t typeId, CSynth* engine, CInstCustom* parent, int16_t x,
                                             int16_t y)
    : CSyncInst(typeId, engine, parent, x, y) {}

// The probe goes first, so that its worker can no longer post to this component. The buffers go
// last, after the player that writes into them.
void CInstVlcVideoStreamIn::Close() {
    m_probe.Cancel();
    if (m_player != nullptr)
        StopPlaying();
    DeletePlayer();
    m_bitmap.reset();
    m_image.reset();
    m_buffers.reset();
}

CString CInstVlcVideoStreamIn::GetTitle() {
    return LoadResourceString(25900);
}

CString CInstVlcVideoStreamIn::GetHelpText() {
    return LoadResourceString(25901);
}

// A 3840 x 2160 video gets the factor min(1, 0.4167, 0.5556) = 0.4167 and becomes 1600 x 900.
// Smaller videos are never enlarged. For 16384 x 1 the height rounds to 0 and is raised to 1.
void CInstVlcVideoStreamIn::ScaledSize(int width, int height, int& bufferWidth, int& bufferHeight) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    const double factor =
        std::min({1.0, static_cast<double>(kMaxWidth) / width, static_cast<double>(kMaxHeight) / height});
    bufferWidth = std::clamp(static_cast<int>(width * factor + 0.5), 1, kMaxWidth);
    bufferHeight = std::clamp(static_cast<int>(height * factor + 0.5), 1, kMaxHeight);
}

bool CInstVlcVideoStreamIn::IsAcceptedProbeSize(int width, int height) {
    return width >= 1 && height >= 1 && width <= kMaxProbedSide && height <= kMaxProbedSide;
}

void CInstVlcVideoStreamIn::L2R_TriggerId(uint32_t id, int pin) {
    if (!EnsureVlcVideoDlls(true, true))
        return;
    // Opening is handled before the player check because it creates the player. A new location
    // alone changes nothing: it is read here, at the next open.
    if (pin == kOpen) {
        m_stepMode.store(m_inputs[kStepMode]->GetBoolean(id));
        m_mute = m_inputs[kMute]->GetBoolean(id);
        Open(std::string(m_inputs[kLocation]->GetString(id).GetString()));
        UpdateState();
        return;
    }
    if (m_player == nullptr)
        return;
    const VlcApi* api = GetVlcApi();
    switch (pin) {
        case kNextFrame:
            api->nextFrame(m_player);
            // Outside step mode the request lets the frame pass UpdateOutputs although the player
            // is not in the playing state. In step mode it directs the frame to the front buffer.
            if (m_playing.load())
                m_stepRequested.store(true);
            UpdateState();
            break;
        case kPause:
            api->setPause(m_player, PlayerIs(libvlc_Paused) ? 0 : 1);
            UpdateState();
            break;
        case kStop:
            StopPlaying();
            UpdateState();
            break;
        case kStepMode:
            m_stepMode.store(m_inputs[kStepMode]->GetBoolean(id));
            break;
        case kStep:
            if (m_playing.load() && m_stepMode.load())
                m_stepRequested.store(true);
            break;
        case kMute:
            m_mute = m_inputs[kMute]->GetBoolean(id);
            api->setMute(m_player, m_mute ? 1 : 0);
            break;
        default:
            break;
    }
}

void CInstVlcVideoStreamIn::Open(const std::string& location) {
    if (GetSynth() == nullptr || !EnsureVlcVideoDlls(true, true))
        return;
    // A pending probe of another location is dropped.
    m_probe.Cancel();
    if (m_playing.load())
        StopPlaying();
    DeletePlayer();
    m_pendingLocation = location;
    // The stored size is already scaled, and scaling it again changes nothing: 1600 x 900 gives
    // the factor 1. The probe can therefore be skipped.
    if (location == m_lastLocation && m_width > 0 && m_height > 0) {
        ContinueOpen(m_width, m_height);
        return;
    }
    ++m_probeCount;
    // The number travels with the posted event, so a result already queued by an earlier probe is
    // recognised in OnSyncEvent and dropped.
    const intptr_t generation = ++m_probeGeneration;
    m_probe.Start(location, [this, generation](int width, int height) {
        m_probedWidth.store(width);
        m_probedHeight.store(height);
        PostSyncEvent(new SyncEventInt(generation, kProbeEvent));
    });
}

void CInstVlcVideoStreamIn::ContinueOpen(int width, int height) {
    if (!IsAcceptedProbeSize(width, height)) {
        // A failed probe reports 0 x 0 and ends quietly; a real but excessive size such as 20000 x
        // 10 is shown to the user.
        if (width != 0 || height != 0)
            ShowMessageBox(("The video " + m_pendingLocation + " reports a size of " + std::to_string(width) + " x " +
                            std::to_string(height) + ", which is not played.")
                               .c_str(),
                           "", MB_OK | MB_ICONWARNING);
        UpdateState();
        return;
    }
    const VlcApi* api = GetVlcApi();
    m_instance = NewVlcInstance(*api, {"--no-video-title-show"});
    libvlc_media_t* media = m_instance != nullptr ? NewVlcMedia(*api, m_instance, m_pendingLocation) : nullptr;
    if (media != nullptr) {
        m_player = api->playerNewFromMedia(media);
        // The player keeps its own reference to the media, so this one can be given up at once.
        api->mediaRelease(media);
    }
    if (m_player == nullptr) {
        DeletePlayer();
        m_bitmap.reset();
        m_image.reset();
        m_buffers.reset();
        UpdateState();
        return;
    }
    ScaledSize(width, height, m_width, m_height);
    if (!SetupBuffers()) {
        DeletePlayer();
        UpdateState();
        return;
    }
    m_lastLocation = m_pendingLocation;
    libvlc_event_manager_t* events = api->eventManager(m_player);
    for (libvlc_event_type_t type : kPlayerStateEvents)
        api->eventAttach(events, type, OnPlayerEvent, this);
    api->setMute(m_player, m_mute ? 1 : 0);
    // Set before play, because VideoLock sends frames to the back buffer while this is false and
    // the first ones would be lost.
    m_playing.store(true);
    api->play(m_player);
    UpdateState();
}

// Needs a player that has not started yet, with the previous one already deleted, since replacing
// m_buffers frees the memory its callbacks used. The pitch of width times four matches the row
// length copied in OnSyncEvent.
bool CInstVlcVideoStreamIn::SetupBuffers() {
    m_bitmap.reset();
    m_image = CvImage::Create(static_cast<uint64_t>(m_height), static_cast<uint64_t>(m_width), 4);
    if (!m_image)
        return false;
    m_buffers = std::make_unique<VideoFrameBuffers>(m_width, m_height, this);
    const VlcApi* api = GetVlcApi();
    api->videoSetCallbacks(m_player, VideoLock, VideoUnlock, nullptr, m_buffers.get());
    api->videoSetFormat(m_player, "RV32", static_cast<unsigned>(m_width), static_cast<unsigned>(m_height),
                        static_cast<unsigned>(m_width) * 4);
    return true;
}

void CInstVlcVideoStreamIn::DeletePlayer() {
    const VlcApi* api = GetVlcApi();
    if (m_player != nullptr) {
        // Stopping joins the decoder threads: no callback runs after it.
        api->stop(m_player);
        api->playerRelease(m_player);
        m_player = nullptr;
    }
    if (m_instance != nullptr) {
        api->release(m_instance);
        m_instance = nullptr;
    }
}

void CInstVlcVideoStreamIn::StopPlaying() {
    if (!m_playing.load())
        return;
    if (m_buffers) {
        // Waits for a frame being written to finish; later ones go to the back buffer and are not
        // announced.
        std::lock_guard lock(m_buffers->mutex);
        m_playing.store(false);
    }
    m_playing.store(false);
    // The buffer lock must be free by now: stop waits for the decoder threads, and one of them may
    // be waiting in VideoLock.
    GetVlcApi()->stop(m_player);
}

TK_OUTSIDE_ENTRY void* CInstVlcVideoStreamIn::VideoLock(void* opaque, void** planes) {
    auto* buffers = static_cast<VideoFrameBuffers*>(opaque);
    // Held until VideoUnlock: the GUI thread copies only whole frames.
    buffers->mutex.lock();
    CInstVlcVideoStreamIn* owner = buffers->owner;
    bool front = owner->m_playing.load();
    // The exchange uses up a request with a single frame. If a step arrives between the first and
    // second of three frames, they go to back, front and back, and only the second is announced.
    if (front && owner->m_stepMode.load())
        front = owner->m_stepRequested.exchange(false);
    buffers->writingFront = front;
    planes[0] = front ? buffers->front.data() : buffers->back.data();
    return nullptr;
}

TK_OUTSIDE_ENTRY void CInstVlcVideoStreamIn::VideoUnlock(void* opaque, void*, void* const*) {
    auto* buffers = static_cast<VideoFrameBuffers*>(opaque);
    // Read before the unlock, because another VideoLock may overwrite it as soon as the lock is
    // free.
    const bool announce = buffers->writingFront;
    buffers->mutex.unlock();
    if (announce)
        buffers->owner->PostSyncEvent(new SyncEventBool(true, kFrameEvent));
}

// Runs on a libvlc thread and only posts, so the player is queried later, in OnSyncEvent, and not
// from inside the callback.
TK_OUTSIDE_ENTRY void CInstVlcVideoStreamIn::OnPlayerEvent(const libvlc_event_t*, void* data) {
    static_cast<CInstVlcVideoStreamIn*>(data)->PostSyncEvent(new SyncEventBool(true, kStateEvent));
}

void CInstVlcVideoStreamIn::OnSyncEvent(SyncEvent* event) {
    if (event == nullptr)
        return;
    if (event->GetCode() == kProbeEvent) {
        const intptr_t* generation = event->AsInt();
        if (generation != nullptr && *generation == m_probeGeneration.load()) {
            m_probe.Cancel();  // the worker has ended; this joins it
            ContinueOpen(m_probedWidth.load(), m_probedHeight.load());
        }
        return;
    }
    if (event->GetCode() == kFrameEvent && m_image && m_buffers && m_image->Cols() == m_buffers->width &&
        m_image->Rows() == m_buffers->height) {
        {
            std::lock_guard lock(m_buffers->mutex);
            const size_t row = static_cast<size_t>(m_buffers->width) * 4;
            for (int y = 0; y < m_buffers->height; ++y)
                std::memcpy(m_image->Row(y), m_buffers->front.data() + row * static_cast<size_t>(y), row);
        }
        m_bitmap = BitmapFromImage(*m_image);
    }
    if (event->GetCode() == kFrameEvent)
        UpdateOutputs();
    else
        UpdateStateAndPosition();
}

bool CInstVlcVideoStreamIn::PlayerIs(int vlcState) const {
    return m_player != nullptr && GetVlcApi()->getState(m_player) == vlcState;
}

void CInstVlcVideoStreamIn::UpdateOutputs() {
    // A frame event still queued when the player pauses or stops is not passed on, unless step
    // mode or a request asks for it.
    if (m_stepMode.load() || PlayerIs(libvlc_Playing) || m_stepRequested.load()) {
        m_stepRequested.store(false);
        m_outputs[kImage]->SendTrigger(NewTriggerId());
    }
    UpdateStateAndPosition();
}

// The state is refreshed first because the position depends on it. A fraction of 0.25 gives 25.
// Once the video has run to its end, m_playing is still true and the position reads 100; after
// StopPlaying it reads 0.
void CInstVlcVideoStreamIn::UpdateStateAndPosition() {
    UpdateState();
    float x = 0.0f;
    if (m_state > 0 && m_player != nullptr)
        x = GetVlcApi()->getPosition(m_player) * 100.0f;
    else
        x = m_playing.load() ? 100.0f : 0.0f;
    if (x != m_position) {
        m_position = x;
        m_outputs[kPosition]->SendTrigger(NewTriggerId());
    }
}

void CInstVlcVideoStreamIn::UpdateState() {
    int32_t state = 0;
    if (m_player != nullptr)
        state = PlayerIs(libvlc_Paused) ? 2 : PlayerIs(libvlc_Playing) ? 1
                                                                       : 0;
    // Triggers go out only on a change, and the member is set first, so a receiver that reads it
    // back during the trigger gets the new value.
    if (state != m_state) {
        m_state = state;
        m_outputs[kState]->SendTrigger(NewTriggerId());
    }
}

Gdiplus::Bitmap* CInstVlcVideoStreamIn::R2L_GetBitmap(uint32_t, int pin, int) {
    return pin == kImage ? m_bitmap.get() : nullptr;
}

CvImage* CInstVlcVideoStreamIn::R2L_GetCvImage(uint32_t, int pin) {
    return pin == kImage ? m_image.get() : nullptr;
}

int32_t CInstVlcVideoStreamIn::R2L_GetInt(uint32_t, int pin) {
    return pin == kState ? m_state : 0;
}

float CInstVlcVideoStreamIn::R2L_GetFloat(uint32_t, int pin) {
    return pin == kPosition ? m_position : 0.0f;
}

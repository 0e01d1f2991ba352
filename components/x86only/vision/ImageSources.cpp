/*
 * Brings in camera or video file frames and delays a stream of images. The camera component opens
 * its capture on one trigger, closes it on another and grabs a frame on a third; its output image
 * borrows the pixels of the capture, so it has to be let go before the capture is read again or
 * closed. The delay component copies incoming frames into a bounded queue and lets its output
 * borrow the oldest one, which likewise has to be let go before that frame leaves the queue.
 */
#include "components/x86only/vision/ImageSources.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/Registry.h"
#include "platform/win/StringTable.h"

namespace {

constexpr const char* kCamerasKey = "Software\\Kelvrin\\Tessark\\Devices\\Cameras\\";
// The capture properties the camera sets: colour conversion and frame size.
constexpr int kConvertRgb = 16;
constexpr int kFrameWidth = 3;
constexpr int kFrameHeight = 4;

// A copy with its own pixels; null when refused.
std::unique_ptr<CvImage> CopyImage(const CvImage& image) {
    std::unique_ptr<CvImage> copy = CvImage::Create(image.Rows(), image.Cols(), image.Channels());
    if (copy)
        for (int y = 0; y < image.Rows(); ++y)
            std::memcpy(copy->Row(y), image.Row(y), static_cast<size_t>(image.Cols()) * image.Channels());
    return copy;
}

}  // namespace

// The index is the last part of the key, so index 0 reads the key ending in Cameras\0. The
// fallback is empty text, which Open turns into a null file name.
std::string CameraFileSetting(int index) {
    return RegistryQueryText(HKEY_CURRENT_USER, kCamerasKey + std::to_string(index), "");
}

CInstWebCam::~CInstWebCam() {
    // The base class owns this image and is destroyed after m_capture, so without this line the
    // view would outlast the pixels it borrows.
    m_outputImage.reset();
}

CString CInstWebCam::GetTitle() {
    return LoadResourceString(20667);
}

CString CInstWebCam::GetHelpText() {
    return LoadResourceString(20668);
}

// Opens the capture for an index, or the file set for it, and hands it to m_capture together with
// its release function. On failure m_capture is left as it was.
bool CInstWebCam::Open(int index) {
    const VisionApi* api = GetVisionApi();
    if (api == nullptr)
        return false;
    const std::string file = CameraFileSetting(index);
    TkvCapture* capture = api->captureOpen(index, file.empty() ? nullptr : file.c_str());
    if (capture == nullptr) {
        OutputDebugStringA((std::string("Camera: ") + api->lastError() + "\n").c_str());
        return false;
    }
    m_capture.Reset(capture, api->captureClose);
    api->captureSet(capture, kConvertRgb, 1.0);
    return true;
}

void CInstWebCam::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < 1 || pin > 3 || DeferredToGuiThread(pin))
        return;
    switch (pin) {
        case 1:
            // A capture that is already open is kept, so a changed index takes effect only after a
            // close on pin 2.
            if (m_capture.handle == nullptr && EnsureOpenCVDlls(true, true))
                Open(m_inputs[0]->GetInt(id));
            break;
        case 2:
            // The output image is a view of the capture's frame: it goes first.
            m_outputImage.reset();
            UpdateBitmap();
            m_capture.Reset();
            break;
        case 3:
            Process(id);
            // Process may end without a frame or a capture, and then nothing is sent.
            if (m_outputImage && m_capture.handle != nullptr)
                m_outputs[0]->SendTrigger(id);
            break;
        default:
            break;
    }
}

void CInstWebCam::Process(uint32_t id) {
    if (!EnsureOpenCVDlls(true, true) || m_capture.handle == nullptr || GetSynth() == nullptr)
        return;
    const VisionApi* api = GetVisionApi();
    // The last frame belongs to the capture, which the read below reuses.
    m_outputImage.reset();
    TkvImage frame{};
    if (!Check(*api, api->captureRead(m_capture.handle, &frame)))
        frame = TkvImage{};
    if (frame.rows == 0 || frame.cols == 0) {
        // No frame came, as happens at the end of a video file or when a device is gone. The old
        // capture is released first, then index -1 is opened, whose file setting is looked up like
        // that of any other index.
        m_capture.Reset();
        if (!Open(-1)) {
            UpdateBitmap();
            return;
        }
        api->captureSet(m_capture.handle, kFrameWidth, 640.0);
        api->captureSet(m_capture.handle, kFrameHeight, 480.0);
        if (!Check(*api, api->captureRead(m_capture.handle, &frame)))
            frame = TkvImage{};
        if (frame.rows == 0 || frame.cols == 0) {
            // The reopened capture stays open, so the next grab reads from it again; the flag
            // keeps repeated failures from filling the log.
            if (!m_noFrameLogged)
                OutputDebugStringA("Camera: the reopened camera gives no frame\n");
            m_noFrameLogged = true;
            UpdateBitmap();
            return;
        }
    }
    // The frame's size comes from the device or the file: checked before use.
    m_outputImage = CvImage::Borrow(static_cast<uint64_t>(frame.rows), static_cast<uint64_t>(frame.cols),
                                    static_cast<uint64_t>(frame.channels), static_cast<uint64_t>(frame.stride),
                                    frame.pixels);
    if (!m_outputImage) {
        if (!m_oversizeLogged)
            OutputDebugStringA(("Camera: a frame of " + std::to_string(frame.cols) + " x " +
                                std::to_string(frame.rows) + " pixels is past the image bounds and dropped\n")
                                   .c_str());
        m_oversizeLogged = true;
        UpdateBitmap();
        return;
    }
    if (m_inputs[4]->GetBoolean(id)) {
        // The flip works in place on the borrowed frame, so it must come before the bitmap is
        // updated.
        TkvImage view = m_outputImage->View();
        Check(*api, api->flipHorizontal(&view));
    }
    UpdateBitmap();
}

CString CInstVideoDelay::GetTitle() {
    return LoadResourceString(25873);
}

CString CInstVideoDelay::GetHelpText() {
    return LoadResourceString(25874);
}

// Returns the input itself for a delay of 0 or less, else the oldest of at most n queued frames.
// The queue includes the current frame, so n = 3 turns A, B, C, D into A, A, A, B: two frames
// behind once it is full, and n = 1 gives no delay.
void CInstVideoDelay::ProcessImage(uint32_t, const CvImage& input) {
    const int32_t n = m_inputs[1]->GetInt(NewTriggerId());
    if (n <= 0) {
        // The input image may be gone or replaced before a consumer reads
        // this output, so the output is a copy rather than a view. A view of
        // a queued frame is let go first, or the copy would overwrite it.
        if (m_outputImage && !m_outputImage->IsOwned())
            m_outputImage.reset();
        if (!EnsureOutput(input.Rows(), input.Cols(), input.Channels()))
            return;
        for (int y = 0; y < input.Rows(); ++y)
            std::memcpy(m_outputImage->Row(y), input.Row(y), static_cast<size_t>(input.Cols()) * input.Channels());
        return;
    }
    std::unique_ptr<CvImage> copy = CopyImage(input);
    // The output may be a view of the front frame, which the loops below can free.
    m_outputImage.reset();
    if (!copy)
        return;
    const uint64_t bytes = static_cast<uint64_t>(copy->Rows()) * copy->Stride();
    // n is above 0 here, so the cast keeps its value and the length is at least 1.
    const size_t length = std::min(static_cast<size_t>(n), kMaxFrames);
    // The byte count is lowered before the pop, while the frame can still be measured; it has to
    // match what was added when the frame was queued.
    auto dropOldest = [&] {
        m_queuedBytes -= static_cast<uint64_t>(m_queue.front()->Rows()) * m_queue.front()->Stride();
        m_queue.pop_front();
    };
    bool capped = static_cast<size_t>(n) > kMaxFrames;
    // Makes room for the new frame, and drops several at once when n has been lowered.
    while (!m_queue.empty() && m_queue.size() >= length)
        dropOldest();
    // Rows of 5760 bytes and 1080 lines make 6220800 bytes a frame, so 43 frames fit into the 256
    // MiB. A single frame above the limit is still queued, since the loop ends once the queue is
    // empty.
    while (!m_queue.empty() && m_queuedBytes + bytes > kMaxBytes) {
        dropOldest();
        capped = true;
    }
    if (capped && !m_capLogged) {
        OutputDebugStringA(("Video delay: " + std::to_string(n) + " frames do not fit; the queue keeps at most " +
                            std::to_string(kMaxFrames) + " frames and " + std::to_string(kMaxBytes >> 20) +
                            " MiB\n")
                               .c_str());
        m_capLogged = true;
    }
    m_queuedBytes += bytes;
    m_queue.push_back(std::move(copy));
    const CvImage& oldest = *m_queue.front();
    // Only a view: the queue keeps the pixels, and moving a unique_ptr within it leaves them in
    // place.
    m_outputImage = CvImage::Borrow(oldest.Rows(), oldest.Cols(), oldest.Channels(), oldest.Stride(), oldest.Row(0));
}
